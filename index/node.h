// The entries and nodes of the aggregate R*-tree. Every entry carries a rectangle, an identifier,
// the number of data objects below it and the sum of their values. A node is itself an entry (of
// its parent); an index node's entries are its child nodes, a leaf's entries are data entries.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <type_traits>
#include <vector>

#include "common/check.h"
#include "geometry/rectangle.h"
#include "index/stack.h"

class CRTree;

// The rectangle of an entry, stored inside the entry instead of in an allocation of its own. It
// reads like the pointer it replaces: entry->m_mbr->getLow(0), a CRectangle* argument, *m_mbr.
// Like that pointer it stays writable through a const entry (the algorithms widen the root's
// rectangle through the node they hold).
class CEntryRect {
 public:
  CEntryRect() = default;  // the empty rectangle
  explicit CEntryRect(const CRectangle& r) : m_rect(r) {}

  CRectangle* operator->() const { return &m_rect; }
  CRectangle& operator*() const { return m_rect; }
  operator CRectangle*() const { return &m_rect; }
  CRectangle* get() const { return &m_rect; }

 private:
  mutable CRectangle m_rect;
};

// A node number, object id or object count of an entry, kept in 32 bits (the width the tree file
// stores them in) and read and written like the long it replaces: e->m_id < 0, -e->m_id (a long,
// so that object 2^31 negates without overflow), m_aggCount += n. A value outside 32 bits is a
// programming error, never a silent wrap.
class CEntryNumber {
 public:
  CEntryNumber() = default;
  // Explicit, so that c ? -e->m_id : e->m_id is a long rather than ambiguous.
  explicit CEntryNumber(long value) : m_value(narrow(value)) {}
  CEntryNumber& operator=(long value) {
    m_value = narrow(value);
    return *this;
  }

  operator long() const { return m_value; }  // NOLINT: implicit like the long

  CEntryNumber& operator+=(long by) { return *this = static_cast<long>(m_value) + by; }
  CEntryNumber& operator-=(long by) { return *this = static_cast<long>(m_value) - by; }
  CEntryNumber& operator++() { return *this += 1; }
  CEntryNumber& operator--() { return *this -= 1; }

 private:
  static int32_t narrow(long value) {
    RKNN_CHECK(value >= INT32_MIN && value <= INT32_MAX);
    return static_cast<int32_t>(value);
  }
  int32_t m_value = 0;
};

// A tree entry: a data entry of a leaf, or the CEntry part of a node. It has no virtual function,
// so a data entry is the 48 bytes of its fields and nothing more (a loaded tree of a million
// points holds a million of them; every byte is memory to fetch, and fresh memory is slow to
// come by). Nodes are polymorphic through CNode: turn an entry that is a node into one with
// static_cast<CNode*>, and delete nodes only as CNode (std::unique_ptr<CNode>), never as CEntry.
class CEntry {
 public:
  CEntry() = default;
  CEntry(long id, const CRectangle& mbr, long aggCount, double aggValue)
      : m_id(id), m_aggCount(aggCount), m_mbr(mbr), m_aggValue(aggValue) {}
  // Copies *mbr into the entry and deletes it (the form of callers that allocate the rectangle).
  CEntry(long id, CRectangle* mbr, long aggCount, double aggValue);

  // A node's number (its block in the tree file), or minus the object id in a data entry:
  // m_id < 0 marks a data entry.
  CEntryNumber m_id;
  CEntryNumber m_aggCount;  // data objects below this entry (1 for a data entry)
  CEntryRect m_mbr;         // the entry's rectangle, part of the entry
  double m_aggValue = 0.0;  // sum of their values
};

static_assert(sizeof(CEntry) == 48);

// A leaf's data entry: a CEntry and nothing more, trivially destroyed, so that a leaf's vector
// lets go of its entries without touching them.
class CDataEntry final : public CEntry {
 public:
  using CEntry::CEntry;
  CDataEntry() = default;
  explicit CDataEntry(const CEntry& e) : CEntry(e) {}
};

static_assert(std::is_trivially_destructible_v<CDataEntry>);

// Which levels have had their one forced reinsertion during the current top-level insertion. It
// covers the levels below the root level as it was when that insertion began. A level outside
// that range (the old root level once the root has split, and any level added since) counts as
// already reinserted, so an overflow there splits: the root never reinserts, and a level that
// was the root a moment ago behaves as it would have a moment ago.
class ReinsertFlags {
 public:
  explicit ReinsertFlags(long levels);
  bool isSet(long level) const {
    return level < 0 || level >= m_size || (level < kInline ? m_inline[level] : m_more[level - kInline]);
  }
  void set(long level);

 private:
  static constexpr long kInline = 16;  // no heap allocation for trees of up to 16 levels
  long m_size;
  std::array<bool, kInline> m_inline{};
  std::vector<bool> m_more;
};

class CIndexNode;
class CLeafNode;

class CNode : public CEntry {
 public:
  virtual ~CNode();

  CNode(const CNode&) = delete;
  CNode& operator=(const CNode&) = delete;

  virtual CEntry* getEntry(long i) = 0;
  // Payload size of the node's block.
  virtual long getBytesLength() = 0;
  // Allocates an array of getBytesLength() bytes in the block layout; the caller deletes it.
  virtual void toBytes(long& length, char** bytes) = 0;
  // Fills the node from a block of `length` bytes read from block number `block` of the tree's
  // file. Every count and number is checked against the block and the file before it is used;
  // a damaged block throws rknn::InputError naming the file, the block and the problem.
  virtual void fromBytes(const char* bytes, long length, long block) = 0;
  // Reads this node's block (m_id) if the node is not in memory yet.
  virtual void load() = 0;
  // Descends from this node to the node of the given level that should receive r, pushing every
  // node passed on the way (not the returned one) on the path.
  virtual CNode* chooseSubtree(CRectangle* r, long level, CStack<CNode*>& path) = 0;

  // Fills the node from one whole block of its tree's file.
  void fromBytes(char* bytes);
  // The block in the layout of toBytes, owned by the vector.
  std::vector<char> toBlock();

  bool isLeaf() const { return m_level == 0; }
  // A stub stands for a child known by number and rectangle whose block has not been read.
  bool isStub() const { return m_numEntries < 0; }

  // ---- Insertion (rstar_insert.cpp) ----
  // Appends without a capacity check and grows the rectangle and the aggregates. A leaf takes a
  // data entry, owned as a CEntry and copied into the leaf; an index node a child node, owned as
  // a CNode.
  void insertEntry(std::unique_ptr<CEntry> entry);
  void insertEntry(std::unique_ptr<CNode> child);
  template <class T>
    requires(std::derived_from<T, CNode> && !std::same_as<T, CNode>)
  void insertEntry(std::unique_ptr<T> child) {
    insertEntry(std::unique_ptr<CNode>(std::move(child)));
  }
  // Recomputes rectangle and aggregates of every node on the path, nearest ancestor first, and
  // empties the path. recount false adds the entry's aggregates instead of summing all entries.
  void adjustTree(CStack<CNode*>& path, const CEntry* entry, bool recount);
  // Positions (0..C-1 for the entries, C for the new one) to reinsert, farthest from the node's
  // centre first, and to keep, also farthest first.
  void chooseReinsertNode(CRectangle* r, std::vector<long>& reinsertList,
                          std::vector<long>& keepList);
  // Rectangle and aggregates from the entries, in entry order.
  void recompute();

  long m_level = -1;          // 0 for a leaf; -1 in a stub
  CRTree* m_tree = nullptr;   // the tree the node belongs to; must outlive the node
  long m_numEntries = -1;     // entries in use; -1 in a stub

  // A reinsertion candidate: an entry's position and its squared centre distance.
  struct CReinsertEntry {
    long m_position;
    double m_distance;
    static int compare(const CReinsertEntry& a, const CReinsertEntry& b);
  };
  // A split item: an entry's position and its rectangle (not owned).
  struct CSplitEntry {
    long m_position;
    CRectangle* m_mbr;
  };

  // The node as the kind its level says it is (a leaf at level 0, an index node above).
  CLeafNode& asLeaf();
  CIndexNode& asIndex();

 protected:
  CNode() = default;
  // The empty in-memory node of a tree: empty rectangle, no entries.
  CNode(long level, CRTree* tree);
  // A stub for block id.
  explicit CNode(long id);
  // Reads block m_id of the tree's file and fills the node from it.
  void loadBlock();
  [[noreturn]] void damaged(long block, const std::string& problem) const;
};

class CIndexNode : public CNode {
 public:
  using Item = std::unique_ptr<CNode>;

  explicit CIndexNode(long id);
  CIndexNode(long level, CRTree* tree);

  CEntry* getEntry(long i) override { return m_entries[static_cast<std::size_t>(i)].get(); }
  long getBytesLength() override;
  void toBytes(long& length, char** bytes) override;
  using CNode::fromBytes;
  void fromBytes(const char* bytes, long length, long block) override;
  void load() override;
  CNode* chooseSubtree(CRectangle* r, long level, CStack<CNode*>& path) override;

  // The child whose rectangle grows least to take r (ties: the smaller area, then the earlier).
  CNode* findLeastEnlargement(CRectangle* r);
  // Near-minimum overlap among the children of a level-1 node.
  CNode* findLeastOverlap(CRectangle* r);
  CNode* getChild(long i) { return m_entries[static_cast<std::size_t>(i)].get(); }

  // Puts a child node into this node; a full node reinserts part of its entries or splits.
  void insertData(std::unique_ptr<CNode> child, CStack<CNode*>& path, ReinsertFlags& flags);
  // Called on the parent of a node that split: recomputes this node and inserts the sibling.
  void adjustTree(CNode* splitNode, std::unique_ptr<CNode> sibling, CStack<CNode*>& path,
                  ReinsertFlags& flags);
  using CNode::adjustTree;
  // Splits the full node plus child between this node and a new index node of the same level.
  std::unique_ptr<CIndexNode> split(std::unique_ptr<CNode> child);
  // The new node of the same kind and level (the other half of a split).
  std::unique_ptr<CIndexNode> makeSibling();

  static void getBytesLength(long& header, long& entry) {
    header = 20;
    entry = 36;
  }

  // The child nodes, owned; m_entries.size() == m_numEntries once the node is in memory.
  std::vector<std::unique_ptr<CNode>> m_entries;

  // A copy of each child's rectangle and aggregates, in entry order. Insertion keeps it up to
  // date and chooses subtrees from it instead of reading every child node (each an allocation of
  // its own, so each read a cache miss: most of the time of a build). Trusted only while the
  // tree's m_childCopiesValid holds; anything that changes a node from outside the insertion
  // clears that, and the next insertion copies afresh.
  struct ChildCopy {
    double lx, ly, hx, hy;
    long count;
    double value;
  };
  std::vector<ChildCopy> m_childCopies;
};

class CLeafNode : public CNode {
 public:
  using Item = CDataEntry;

  explicit CLeafNode(long id);
  // A stub of tree whose entries will take their memory where the tree's other entries do.
  CLeafNode(long id, CRTree* tree);
  explicit CLeafNode(CRTree* tree);

  CEntry* getEntry(long i) override { return &m_entries[static_cast<std::size_t>(i)]; }
  long getBytesLength() override;
  void toBytes(long& length, char** bytes) override;
  using CNode::fromBytes;
  void fromBytes(const char* bytes, long length, long block) override;
  void load() override;
  CNode* chooseSubtree(CRectangle* r, long level, CStack<CNode*>& path) override;

  // Puts a data entry into this leaf; a full leaf reinserts part of its entries or splits.
  void insertData(CDataEntry entry, CStack<CNode*>& path, ReinsertFlags& flags);
  // Splits the full leaf plus entry between this leaf and a new leaf.
  std::unique_ptr<CLeafNode> split(CDataEntry entry);
  std::unique_ptr<CLeafNode> makeSibling();
  // Slots to reserve for count entries while the tree is built: a little room to grow, never
  // more than the capacity, so that a leaf does not hold a full capacity of unused slots.
  static std::size_t roomFor(std::size_t count, long capacity);

  static void getBytesLength(long& header, long& entry) {
    header = 16;
    entry = 44;
  }

  // The data entries, held by value one after another; m_entries.size() == m_numEntries once
  // the leaf is in memory. Pointers to them (getEntry) stay valid until the leaf changes. A tree
  // read from its file gives them the memory of its entry arena (see index/entry_arena.h).
  std::pmr::vector<CDataEntry> m_entries;
};

inline CLeafNode& CNode::asLeaf() {
  RKNN_CHECK(m_level == 0);
  return static_cast<CLeafNode&>(*this);
}
inline CIndexNode& CNode::asIndex() {
  RKNN_CHECK(m_level > 0);
  return static_cast<CIndexNode&>(*this);
}

// Calls f with each entry of a loaded node in entry order, as getEntry(0), getEntry(1), ... give
// them, without a virtual call per entry.
template <class F>
void forEachEntry(CNode* node, F f) {
  const auto count = static_cast<std::size_t>(node->m_numEntries);
  if (node->isLeaf()) {
    CDataEntry* entries = node->asLeaf().m_entries.data();
    for (std::size_t i = 0; i < count; ++i) f(static_cast<CEntry*>(&entries[i]));
  } else {
    const std::unique_ptr<CNode>* children = node->asIndex().m_entries.data();
    for (std::size_t i = 0; i < count; ++i) f(static_cast<CEntry*>(children[i].get()));
  }
}
