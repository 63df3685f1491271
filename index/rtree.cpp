// The tree object: construction, the header block, loading a tree file into memory with every
// stored value checked, breadth-first numbering and saving, and the validate walk.
#include "index/rtree.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "common/check.h"
#include "common/errors.h"
#include "geometry/rectangle.h"
#include "index/atomic_file.h"
#include "index/coding.h"
#include "index/overlap_scratch.h"

long CRTree::calNodeCapacity(long& blockLength) {
  if (blockLength == 0) {
    // Room for capacity + 1 entries of either kind: max(20 + 3 * 36, 16 + 3 * 44).
    blockLength = 148;
    return 2;
  }
  // Each quotient in floating point, truncated toward zero; the leaf term decides for all usual
  // block lengths (1024 -> 22, 4096 -> 92).
  const long index = static_cast<long>((blockLength - 20) / 36.0);
  const long leaf = static_cast<long>((blockLength - 16) / 44.0);
  return index < leaf ? index : leaf;
}

CRTree::CRTree(const std::string& fileName, long blockLength, double fillFactor,
               double nearMinimumOverlapFactor, double splitFactor, double reinsertFactor)
    : m_fillFactor(fillFactor),
      m_nearMinimumOverlapFactor(nearMinimumOverlapFactor),
      m_splitFactor(splitFactor),
      m_reinsertFactor(reinsertFactor),
      m_blockLength(blockLength) {
  m_nodeCapacity = calNodeCapacity(m_blockLength);
  // A new root takes two entries, and the block length is stored as a 32-bit integer.
  RKNN_CHECK(m_nodeCapacity >= 2);
  RKNN_CHECK(m_blockLength <= INT32_MAX);
  // Insertion needs at least one near-minimum-overlap candidate.
  RKNN_CHECK(m_nearMinimumOverlapFactor >= 1);
  m_file = std::make_unique<CDiskFile>(fileName, m_blockLength);
}

CRTree::CRTree(const std::string& fileName) {
  m_file = std::make_unique<CDiskFile>(fileName);
  m_file->open(false);
  readHeader();
  // Room for every leaf full, which the address space can afford; only what is used is backed.
  const std::size_t entryBytes = static_cast<std::size_t>(m_numBlocks - 1) *
                                 static_cast<std::size_t>(m_nodeCapacity) * sizeof(CEntry);
  if (entryBytes >= CEntryArena::s_worthwhileBytes) {
    m_entryArena = std::make_unique<CEntryArena>(entryBytes);
  }
  loadRoot();
  m_file->close();
}

CRTree::~CRTree() { m_root.reset(); }

void CRTree::damaged(const std::string& problem) const {
  throw rknn::InputError(getFileName() + ": " + problem);
}

void CRTree::ensureOpen() {
  if (!m_file->m_dataFile.is_open()) {
    m_file->open(false);
  }
}

void CRTree::initRoot() { m_root = std::make_unique<CLeafNode>(this); }

void CRTree::writeHeader() { writeHeader(*m_file); }

void CRTree::writeHeader(CDiskFile& file) const {
  char header[40];
  rknn::ByteWriter out(header, sizeof header);
  out.putFixed32(static_cast<int32_t>(m_blockLength));
  out.putFixed32(static_cast<int32_t>(m_nodeCapacity));
  out.putDouble(m_fillFactor);
  out.putDouble(m_nearMinimumOverlapFactor);
  out.putDouble(m_splitFactor);
  out.putDouble(m_reinsertFactor);
  file.writeEntry(0, getHeaderSize(), header);
}

void CRTree::readHeader() {
  const long long fileSize = m_file->getFileSize();
  const long blockLength = m_file->getBlockLength();
  if (fileSize < getHeaderSize()) {
    damaged("the file has " + std::to_string(fileSize) + " bytes, shorter than its " +
            std::to_string(getHeaderSize()) + "-byte header");
  }
  if (blockLength < getHeaderSize() || blockLength > fileSize) {
    damaged("block length " + std::to_string(blockLength) + " is impossible for a " +
            std::to_string(fileSize) + "-byte file with a " + std::to_string(getHeaderSize()) +
            "-byte header");
  }
  // Every block is written whole, so a sound file is a whole number of blocks.
  if (fileSize % blockLength != 0) {
    damaged("the file size " + std::to_string(fileSize) + " is not a whole number of " +
            std::to_string(blockLength) + "-byte blocks");
  }
  if (fileSize / blockLength < 2) {
    damaged("the file holds no root block");
  }
  const std::vector<char> block = m_file->readBlock(0);
  rknn::ByteReader in(block.data(), block.size());
  m_blockLength = in.getFixed32();
  m_nodeCapacity = in.getFixed32();
  m_fillFactor = in.getDouble();
  m_nearMinimumOverlapFactor = in.getDouble();
  m_splitFactor = in.getDouble();
  m_reinsertFactor = in.getDouble();
  RKNN_CHECK(m_blockLength == blockLength);
  if (m_nodeCapacity < 2) {
    damaged("node capacity " + std::to_string(m_nodeCapacity) + " is below 2");
  }
  // Both node layouts must fit a block at the stored capacity.
  if (20 + 36 * m_nodeCapacity > m_blockLength || 16 + 44 * m_nodeCapacity > m_blockLength) {
    damaged("block length " + std::to_string(m_blockLength) + " does not fit the node capacity " +
            std::to_string(m_nodeCapacity));
  }
  m_numBlocks = static_cast<long>(fileSize / blockLength);
}

void CRTree::loadRoot() {
  const std::vector<char> block = m_file->readBlock(1);
  const long level = rknn::DecodeFixed32(block.data());
  // Every level below the root holds at least one node of its own block.
  if (level < 0 || level > m_numBlocks - 2) {
    damaged("block 1: root level " + std::to_string(level) + " is impossible in a file of " +
            std::to_string(m_numBlocks) + " blocks");
  }
  if (level != 0) {
    m_root = std::make_unique<CIndexNode>(level, this);
  } else {
    m_root = std::make_unique<CLeafNode>(this);
  }
  m_root->fromBytes(block.data(), static_cast<long>(block.size()), 1);
  m_root->m_tree = this;
}

// The object ids met while a tree loads, to find an id that occurs twice. Ids up to a limit that
// keeps it at about a byte per entry the file can hold go into a bitmap as they come; an id beyond
// it marks the set sparse, and the ids are then sorted once loading is done.
class CRTree::ObjectIds {
 public:
  explicit ObjectIds(long limit) : m_limit(limit) {}

  void add(long id) {
    if (id < 1 || id > m_limit) {
      m_sparse = true;
      return;
    }
    const auto word = static_cast<std::size_t>(id / 64);
    if (word >= m_seen.size()) {
      const std::size_t cap = static_cast<std::size_t>(m_limit / 64 + 1);
      m_seen.resize(std::min(cap, std::max(word + 1, 2 * m_seen.size())), 0);
    }
    const uint64_t bit = uint64_t{1} << (id % 64);
    if ((m_seen[word] & bit) != 0 && (m_repeated == 0 || id < m_repeated)) {
      m_repeated = id;
    }
    m_seen[word] |= bit;
  }
  bool sparse() const { return m_sparse; }
  // The smallest id added twice, or 0; meaningful only when the set is not sparse.
  long repeated() const { return m_repeated; }

 private:
  long m_limit;
  bool m_sparse = false;
  long m_repeated = 0;
  std::vector<uint64_t> m_seen;
};

void CRTree::takeLeaf(const CLeafNode& leaf, ObjectIds* ids, LoadSummary& summary) {
  const long block = &leaf == m_root.get() ? 1 : static_cast<long>(leaf.m_id);
  for (const CEntry& e : leaf.m_entries) {
    const long id = -e.m_id;
    if (ids != nullptr) ids->add(id);
    if (id > m_largestObjectId) {
      m_largestObjectId = id;
      m_largestObjectBlock = block;
    }
  }
  summary.dataEntries += static_cast<long>(leaf.m_entries.size());
}

void CRTree::loadChildren(CNode* node, std::vector<CEntry*>& out) {
  loadBelow(node, &out, nullptr, nullptr);
}

CRTree::LoadSummary CRTree::loadBelow(CNode* node, std::vector<CEntry*>* out, ObjectIds* ids,
                                      std::vector<LeafScan>* scans) {
  ensureOpen();
  LoadSummary summary;
  // Each block may be reached once: a second visit means the file's links form no tree. The
  // root's block is 1, so a walk that starts there marks it at once.
  std::vector<bool> visited(static_cast<std::size_t>(m_numBlocks), false);
  if (node == m_root.get()) {
    visited[1] = true;
  }
  // The children of a node are consecutive blocks in a sound file (the blocks are numbered
  // breadth-first), so they are read with one call per run of consecutive numbers instead of
  // one per block. The checks below still see each child in entry order, exactly as if it had
  // been read on its own.
  std::vector<char> run;
  long runFirst = 0;
  long runCount = 0;
  const long maxRun = std::max(1L, (1L << 20) / std::max(1L, m_blockLength));
  std::vector<CNode*> stack{node};
  while (!stack.empty()) {
    CNode* current = stack.back();
    stack.pop_back();
    if (current->isLeaf()) {
      CLeafNode& leaf = current->asLeaf();
      if (out != nullptr) {
        for (CEntry& e : leaf.m_entries) out->push_back(&e);
      }
      takeLeaf(leaf, ids, summary);
      continue;
    }
    CIndexNode& index = current->asIndex();
    const long n = static_cast<long>(index.m_entries.size());
    for (long i = 0; i < n; ++i) {
      CNode* child = index.getChild(i);
      if (child->isStub()) {
        const auto block = static_cast<std::size_t>(child->m_id);
        if (visited[block]) {
          damaged("block " + std::to_string(child->m_id) + " is reached twice");
        }
        visited[block] = true;
        if (child->m_id < runFirst || child->m_id >= runFirst + runCount) {
          // A new run: this child and the stubs after it whose blocks follow on.
          runFirst = child->m_id;
          runCount = 1;
          while (i + runCount < n && runCount < maxRun) {
            const CNode* next = index.getChild(i + runCount);
            if (!next->isStub() || next->m_id != runFirst + runCount) break;
            ++runCount;
          }
          if (!m_file->readBlocks(runFirst, runCount, run)) {
            runCount = 0;  // read block by block, so that a failure names its block
          }
        }
        if (runCount > 0) {
          child->fromBytes(run.data() + (child->m_id - runFirst) * m_blockLength, m_blockLength,
                           child->m_id);
        } else {
          child->load();
        }
        if (scans != nullptr && child->isLeaf()) {
          (*scans)[block] = scanLeaf(child->asLeaf());
        }
      }
      if (child->m_level != current->m_level - 1) {
        damaged("block " + std::to_string(child->m_id) + " has level " +
                std::to_string(child->m_level) + " below a node of level " +
                std::to_string(current->m_level));
      }
      if (child->m_numEntries == 0) {
        damaged("block " + std::to_string(child->m_id) + " is an empty node below the root");
      }
      if (out == nullptr && child->isLeaf()) {
        // Nothing below a leaf can fail, and no caller sees the order in which leaves are
        // visited unless it asked for the entries: the leaf's ids are taken now, while the
        // entries just decoded are still in the cache, instead of after all its siblings.
        takeLeaf(child->asLeaf(), ids, summary);
        continue;
      }
      stack.push_back(child);
    }
  }
  return summary;
}

namespace {

// Calls f(id) for the object id of every data entry below node.
template <class F>
void forEachObject(CNode* node, F f) {
  std::vector<CNode*> stack{node};
  while (!stack.empty()) {
    CNode* current = stack.back();
    stack.pop_back();
    if (current->isLeaf()) {
      for (const CEntry& e : current->asLeaf().m_entries) f(-e.m_id);
    } else {
      for (const std::unique_ptr<CNode>& child : current->asIndex().m_entries) {
        stack.push_back(child.get());
      }
    }
  }
}

// The smallest object id that occurs more than once below root, or 0 when every id is unique.
long smallestRepeatedId(CNode* root, long objects) {
  std::vector<uint32_t> ids;  // object ids are 1 .. 2^31
  ids.reserve(static_cast<std::size_t>(objects));
  forEachObject(root, [&](long id) { ids.push_back(static_cast<uint32_t>(id)); });
  std::sort(ids.begin(), ids.end());
  const auto twice = std::adjacent_find(ids.begin(), ids.end());
  return twice == ids.end() ? 0 : static_cast<long>(*twice);
}

}  // namespace

void CRTree::loadTree() {
  ObjectIds ids(8 * (m_numBlocks * m_nodeCapacity + 512));
  std::vector<LeafScan> scans(static_cast<std::size_t>(m_numBlocks));
  const LoadSummary summary = loadBelow(m_root.get(), nullptr, &ids, &scans);
  if (summary.dataEntries != m_root->m_aggCount) {
    damaged("the root counts " + std::to_string(m_root->m_aggCount) + " objects, the leaves hold " +
            std::to_string(summary.dataEntries));
  }
  // The facility table and the answer sets are keyed by object id: two objects sharing one would
  // overwrite each other there, and stopped the influence-zone engine at a consistency check.
  const long twice =
      ids.sparse() ? smallestRepeatedId(m_root.get(), summary.dataEntries) : ids.repeated();
  if (twice != 0) {
    damaged("object id " + std::to_string(twice) + " occurs more than once");
  }
  const std::string defect = validate(&scans);
  if (!defect.empty()) {
    damaged(defect);
  }
}

void CRTree::allocateNodeId() {
  std::deque<CNode*> queue{m_root.get()};
  long next = 1;
  while (!queue.empty()) {
    CNode* node = queue.front();
    queue.pop_front();
    node->m_id = next++;
    if (!node->isLeaf()) {
      for (long i = 0; i < node->m_numEntries; ++i) {
        queue.push_back(static_cast<CNode*>(node->getEntry(i)));
      }
    }
  }
}

void CRTree::saveTree() {
  RKNN_CHECK(m_root != nullptr);
  allocateNodeId();
  rknn::AtomicFile target(getFileName());
  try {
    // The bytes go to the temporary file; m_file keeps naming the final one.
    CDiskFile out(target.tempPath(), m_blockLength);
    out.open(true);
    writeHeader(out);
    std::deque<CNode*> queue{m_root.get()};
    while (!queue.empty()) {
      CNode* node = queue.front();
      queue.pop_front();
      const std::vector<char> bytes = node->toBlock();
      out.writeEntry(node->m_id, static_cast<long>(bytes.size()), bytes.data());
      if (!node->isLeaf()) {
        for (long i = 0; i < node->m_numEntries; ++i) {
          queue.push_back(static_cast<CNode*>(node->getEntry(i)));
        }
      }
    }
    out.closeWritten(target.tempPath());
  } catch (const rknn::InputError& e) {
    // The user knows the tree by its final name, not by the temporary one the message names.
    std::string message = e.what();
    if (message.rfind(target.tempPath(), 0) == 0) {
      message = getFileName() + message.substr(target.tempPath().size());
    }
    throw rknn::InputError(message);
  }
  target.commit();
}
