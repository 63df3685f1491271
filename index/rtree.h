// CRTree: the aggregate R*-tree. A tree is either built in memory (building constructor,
// initRoot, insertData, saveTree) or opened from its file (reading constructor, loadTree). The
// file holds a header block and one node per block in breadth-first order; see index/coding.h.
#pragma once

#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "index/diskfile.h"
#include "index/entry_arena.h"
#include "index/node.h"

class CRectangle;
struct OverlapScratch;

namespace rknn {
// The R*-tree tuning values of every tree the tree builder writes; tests build their trees with
// them too, so that a tree built in-process has the shape rtree_gen would give it.
inline constexpr double kBuilderFillFactor = 0.5;
inline constexpr double kBuilderNearMinimumOverlapFactor = 32;
inline constexpr double kBuilderSplitFactor = 0.4;
inline constexpr double kBuilderReinsertFactor = 0.3;
}  // namespace rknn

class CRTree {
 public:
  // A new, empty tree to be built and saved to fileName. Block length 0 stands for the smallest
  // usable block: capacity 2 in 148 bytes.
  CRTree(const std::string& fileName, long blockLength, double fillFactor,
         double nearMinimumOverlapFactor, double splitFactor, double reinsertFactor);
  CRTree(char* fileName, long blockLength, double fillFactor, double nearMinimumOverlapFactor,
         double splitFactor, double reinsertFactor)
      : CRTree(std::string(fileName), blockLength, fillFactor, nearMinimumOverlapFactor,
               splitFactor, reinsertFactor) {}
  // An existing tree: reads and checks the header and the root, then closes the file. A missing
  // or damaged file throws rknn::InputError naming the file and the problem.
  explicit CRTree(const std::string& fileName);
  explicit CRTree(char* fileName) : CRTree(std::string(fileName)) {}
  virtual ~CRTree();

  CRTree(const CRTree&) = delete;
  CRTree& operator=(const CRTree&) = delete;

  // The root becomes a new empty leaf.
  void initRoot();
  CNode* getRoot() const { return m_root.get(); }

  long getNodeCapacity() const { return m_nodeCapacity; }
  long getBlockLength() const { return m_blockLength; }
  double getFillFactor() const { return m_fillFactor; }
  double getNearMinimumOverlapFactor() const { return m_nearMinimumOverlapFactor; }
  double getSplitFactor() const { return m_splitFactor; }
  double getReinsertFactor() const { return m_reinsertFactor; }
  const std::string& getFileName() const { return m_file->getFileName(); }
  // Number of blocks of the opened file (header included); 0 for a tree built in memory.
  long getNumBlocks() const { return m_numBlocks; }
  // After loadTree: the largest object id of the tree (0 when it is empty) and the block of the
  // leaf that holds it.
  long getLargestObjectId() const { return m_largestObjectId; }
  long getLargestObjectBlock() const { return m_largestObjectBlock; }

  static long getHeaderSize() { return 40; }
  // Capacity for a block length; block length 0 becomes 148 (capacity 2).
  static long calNodeCapacity(long& blockLength);

  void writeHeader();
  // The header block (block 0) into `out`, at its current write position: the packing builder
  // writes its trees with the header an inserted tree of the same block length has.
  void writeHeader(CDiskFile& out) const;
  void readHeader();
  void loadRoot();
  // Reads every node below node into memory and appends every data entry below it to out, from
  // the rightmost subtree to the leftmost, each leaf's entries in order.
  void loadChildren(CNode* node, std::vector<CEntry*>& out);
  // Brings the whole tree into memory and checks it (validate(), and every object id once);
  // afterwards no load() reads the file. A damaged tree throws rknn::InputError.
  void loadTree();

  // Numbers the nodes breadth-first from 1 (the root).
  void allocateNodeId();
  // Writes the tree: header, then the nodes breadth-first, node k in block k. The bytes go to a
  // temporary file in the same folder that replaces the tree file only once complete.
  void saveTree();

  // Inserts a point (degenerate rectangle) or a rectangle as data object id (>= 1).
  void insertData(long id, double* point, double value);
  void insertData(long id, double* low, double* high, double value);
  // Takes ownership of mbr.
  void insertData(long id, CRectangle* mbr, double value);
  // Re-inserts an existing entry into a node of the given level (forced reinsertion): a data
  // entry into a leaf (level 0), a node into an index node of the level above its own.
  void insertData(CDataEntry entry, long level, ReinsertFlags& flags);
  void insertData(std::unique_ptr<CNode> entry, long level, ReinsertFlags& flags);

  // Checks the tree in memory: levels, entry counts within capacity, every index rectangle the
  // exact union of its child's entries, every count and value sum the total of the entries below,
  // data ids negative. Returns a description of the first defect, or "" for a sound tree. The
  // root's own rectangle is checked only when it is set (a loaded root has none, and a tree loaded
  // for queries has the whole plane there).
  std::string validate() const;

  // Where the tree's leaves take the memory of their data entries: the entry arena of a large
  // tree read from its file, the ordinary heap otherwise.
  std::pmr::memory_resource* entryResource() const {
    return m_entryArena != nullptr ? static_cast<std::pmr::memory_resource*>(m_entryArena.get())
                                   : std::pmr::new_delete_resource();
  }

  // Copies every index node's children into its m_childCopies and marks them valid.
  void copyChildren();

  // The working arrays of the insertion's least-overlap choice, made on first use.
  OverlapScratch& overlapScratch();

  // Makes a new index root above the current root and sibling (the root has split).
  void growRoot(std::unique_ptr<CNode> sibling);

  std::unique_ptr<CNode> m_root;
  // Whether every index node's m_childCopies matches its children (see CIndexNode).
  bool m_childCopiesValid = true;
  // Whether the tree holds only what insertion put there, from data values that are whole
  // numbers: then an insertion may bring a node whose child only grew up to date from that
  // child alone (see rstar_insert.cpp).
  bool m_wholeValues = true;
  double m_fillFactor = 0.0;
  double m_nearMinimumOverlapFactor = 0.0;
  double m_splitFactor = 0.0;
  double m_reinsertFactor = 0.0;
  std::unique_ptr<CDiskFile> m_file;
  long m_nodeCapacity = 0;
  long m_blockLength = 0;

 private:
  [[noreturn]] void damaged(const std::string& problem) const;
  struct LoadSummary {
    long dataEntries = 0;  // data entries reached
  };
  class ObjectIds;
  // What validate needs of a leaf's entries, gathered in one pass over them.
  struct LeafScan {
    CRectangle all;    // the union of every entry
    long count = 0;    // object counts and value sums, added in entry order
    double sum = 0.0;
    long bad = -1;     // the first entry with a non-negative id or a count other than 1
    bool badId = false;
    bool known = false;  // set by a scan
  };
  static LeafScan scanLeaf(const CLeafNode& leaf);
  // loadChildren's walk. It hands every object id to ids and, while a leaf just read is still
  // in the cache, puts its scan into scans at its block number; out, ids and scans may be null.
  LoadSummary loadBelow(CNode* node, std::vector<CEntry*>* out, ObjectIds* ids,
                        std::vector<LeafScan>* scans);
  // Hands every object id of leaf to ids (when not null), keeps the largest and counts the
  // entries into summary.
  void takeLeaf(const CLeafNode& leaf, ObjectIds* ids, LoadSummary& summary);
  // validate(), taking the scans of leaves from `known` (by block number) where it has them.
  std::string validate(const std::vector<LeafScan>* known) const;
  // The top-level insertion of a data entry.
  void insertObject(CDataEntry entry);
  void ensureOpen();

  long m_numBlocks = 0;
  long m_largestObjectId = 0;
  long m_largestObjectBlock = 0;
  std::unique_ptr<OverlapScratch> m_overlapScratch;
  // Outlives every node: the destructor releases the root first.
  std::unique_ptr<CEntryArena> m_entryArena;
};
