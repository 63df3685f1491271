// Node construction, the block layout of index and leaf nodes (see index/coding.h), and reading a
// node's block from the tree file with every stored count and number checked before it is used.
#include "index/node.h"

#include <climits>
#include <cmath>
#include <sstream>
#include <string>

#include "common/check.h"
#include "common/errors.h"
#include "geometry/rectangle.h"
#include "index/coding.h"
#include "index/rtree.h"

namespace {

bool finite(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

std::string corners(const double* low, const double* high) {
  std::ostringstream text;
  text.precision(17);
  text << "(" << low[0] << ", " << low[1] << ") - (" << high[0] << ", " << high[1] << ")";
  return text.str();
}

}  // namespace

CEntry::CEntry(long id, CRectangle* mbr, long aggCount, double aggValue)
    : m_id(id), m_aggCount(aggCount), m_aggValue(aggValue) {
  const std::unique_ptr<CRectangle> owned(mbr);
  if (owned != nullptr) {
    *m_mbr = *owned;
  }
}

ReinsertFlags::ReinsertFlags(long levels) : m_size(levels < 0 ? 0 : levels) {
  if (m_size > kInline) {
    m_more.assign(static_cast<std::size_t>(m_size - kInline), false);
  }
}

void ReinsertFlags::set(long level) {
  if (level < 0 || level >= m_size) {
    return;  // outside the covered levels: always counts as set
  }
  if (level < kInline) {
    m_inline[static_cast<std::size_t>(level)] = true;
  } else {
    m_more[static_cast<std::size_t>(level - kInline)] = true;
  }
}

CNode::CNode(long level, CRTree* tree) {
  m_id = 0;
  m_level = level;
  m_tree = tree;
  m_numEntries = 0;
  m_mbr->setEmpty();
}

CNode::CNode(long id) { m_id = id; }

// The entries go with the derived class's vector; the rectangle is part of the entry.
CNode::~CNode() = default;

void CNode::damaged(long block, const std::string& problem) const {
  throw rknn::InputError(m_tree->getFileName() + ": block " + std::to_string(block) + ": " +
                         problem);
}

void CNode::fromBytes(char* bytes) { fromBytes(bytes, m_tree->getBlockLength(), m_id); }

std::vector<char> CNode::toBlock() {
  long length = 0;
  char* bytes = nullptr;
  toBytes(length, &bytes);
  std::vector<char> block(bytes, bytes + length);
  delete[] bytes;
  return block;
}

void CNode::loadBlock() {
  RKNN_CHECK(m_tree != nullptr);
  CDiskFile& file = *m_tree->m_file;
  if (!file.m_dataFile.is_open()) {
    file.open(false);
  }
  const std::vector<char> block = file.readBlock(m_id);
  fromBytes(block.data(), static_cast<long>(block.size()), m_id);
}

// ---- Index node ----------------------------------------------------------------------------

CIndexNode::CIndexNode(long id) : CNode(id) {}

CIndexNode::CIndexNode(long level, CRTree* tree) : CNode(level, tree) {
  m_entries.reserve(static_cast<std::size_t>(tree->getNodeCapacity()));
}

long CIndexNode::getBytesLength() { return 20 + 36 * m_numEntries; }

void CIndexNode::toBytes(long& length, char** bytes) {
  length = getBytesLength();
  RKNN_CHECK(length <= m_tree->getBlockLength());
  RKNN_CHECK(m_aggCount <= INT32_MAX);
  *bytes = new char[static_cast<std::size_t>(length)];
  rknn::ByteWriter out(*bytes, static_cast<std::size_t>(length));
  out.putFixed32(static_cast<int32_t>(m_level));
  out.putFixed32(static_cast<int32_t>(m_numEntries));
  out.putFixed32(static_cast<int32_t>(m_aggCount));
  out.putDouble(m_aggValue);
  for (long i = 0; i < m_numEntries; ++i) {
    const CEntry* child = getEntry(i);
    out.putFixed32(static_cast<int32_t>(child->m_id));
    out.putDouble(child->m_mbr->getLow(0));
    out.putDouble(child->m_mbr->getLow(1));
    out.putDouble(child->m_mbr->getHigh(0));
    out.putDouble(child->m_mbr->getHigh(1));
  }
}

void CIndexNode::fromBytes(const char* bytes, long length, long block) {
  RKNN_CHECK(m_tree != nullptr && length >= 20);
  rknn::ByteReader in(bytes, static_cast<std::size_t>(length));
  const long level = in.getFixed32();
  const long numEntries = in.getFixed32();
  const long aggCount = in.getFixed32();
  const double aggValue = in.getDouble();
  if (level < 1) {
    damaged(block, "level " + std::to_string(level) + " where an index node is expected");
  }
  if (numEntries < 0) {
    damaged(block, "negative entry count " + std::to_string(numEntries));
  }
  if (numEntries > m_tree->getNodeCapacity()) {
    damaged(block, std::to_string(numEntries) + " entries exceed the node capacity " +
                       std::to_string(m_tree->getNodeCapacity()));
  }
  if (numEntries == 0) {
    damaged(block, "an index node without entries");
  }
  if (aggCount < 0) {
    damaged(block, "negative object count " + std::to_string(aggCount));
  }
  // The capacity was checked against the block length when the header was read.
  RKNN_CHECK(20 + 36 * numEntries <= length);
  m_level = level;
  m_aggCount = aggCount;
  m_aggValue = aggValue;
  // The children below are stubs whose aggregates arrive with their own blocks.
  m_tree->m_childCopiesValid = false;
  m_childCopies.clear();
  m_entries.clear();
  m_entries.reserve(static_cast<std::size_t>(numEntries));
  const long numBlocks = m_tree->getNumBlocks();
  for (long i = 0; i < numEntries; ++i) {
    const long childId = in.getFixed32();
    double low[2];
    double high[2];
    low[0] = in.getDouble();
    low[1] = in.getDouble();
    high[0] = in.getDouble();
    high[1] = in.getDouble();
    // Block 0 is the header and block 1 the root: a child lives in block 2 or later.
    if (childId < 2 || childId >= numBlocks) {
      damaged(block, "child block " + std::to_string(childId) + " lies outside the node blocks 2.." +
                         std::to_string(numBlocks - 1));
    }
    std::unique_ptr<CNode> child;
    if (level == 1) {
      child = std::make_unique<CLeafNode>(childId, m_tree);
    } else {
      child = std::make_unique<CIndexNode>(childId);
    }
    *child->m_mbr = CRectangle(low, high);
    child->m_tree = m_tree;
    m_entries.push_back(std::move(child));
  }
  m_numEntries = numEntries;
}

void CIndexNode::load() {
  if (!isStub()) {
    return;
  }
  loadBlock();
}

std::unique_ptr<CIndexNode> CIndexNode::makeSibling() {
  return std::make_unique<CIndexNode>(m_level, m_tree);
}

// ---- Leaf node -----------------------------------------------------------------------------

CLeafNode::CLeafNode(long id) : CNode(id), m_entries(std::pmr::new_delete_resource()) {}

CLeafNode::CLeafNode(long id, CRTree* tree) : CNode(id), m_entries(tree->entryResource()) {
  m_tree = tree;
}

CLeafNode::CLeafNode(CRTree* tree) : CNode(0, tree), m_entries(tree->entryResource()) {}

long CLeafNode::getBytesLength() { return 16 + 44 * m_numEntries; }

void CLeafNode::toBytes(long& length, char** bytes) {
  length = getBytesLength();
  RKNN_CHECK(length <= m_tree->getBlockLength());
  *bytes = new char[static_cast<std::size_t>(length)];
  rknn::ByteWriter out(*bytes, static_cast<std::size_t>(length));
  out.putFixed32(static_cast<int32_t>(m_level));
  out.putFixed32(static_cast<int32_t>(m_numEntries));
  out.putDouble(m_aggValue);
  for (long i = 0; i < m_numEntries; ++i) {
    const CEntry* e = getEntry(i);
    RKNN_CHECK(e->m_id >= INT32_MIN && e->m_id < 0);
    out.putFixed32(static_cast<int32_t>(e->m_id));
    out.putDouble(e->m_aggValue);
    out.putDouble(e->m_mbr->getLow(0));
    out.putDouble(e->m_mbr->getLow(1));
    out.putDouble(e->m_mbr->getHigh(0));
    out.putDouble(e->m_mbr->getHigh(1));
  }
}

void CLeafNode::fromBytes(const char* bytes, long length, long block) {
  RKNN_CHECK(m_tree != nullptr && length >= 16);
  rknn::ByteReader in(bytes, static_cast<std::size_t>(length));
  const long level = in.getFixed32();
  const long numEntries = in.getFixed32();
  const double aggValue = in.getDouble();
  if (level != 0) {
    damaged(block, "level " + std::to_string(level) + " where a leaf (level 0) is expected");
  }
  if (numEntries < 0) {
    damaged(block, "negative entry count " + std::to_string(numEntries));
  }
  if (numEntries > m_tree->getNodeCapacity()) {
    damaged(block, std::to_string(numEntries) + " entries exceed the node capacity " +
                       std::to_string(m_tree->getNodeCapacity()));
  }
  RKNN_CHECK(16 + 44 * numEntries <= length);
  m_level = 0;
  m_aggCount = numEntries;
  m_aggValue = aggValue;
  m_entries.clear();
  m_entries.reserve(static_cast<std::size_t>(numEntries));
  // The count was checked against the block above, so the entries are decoded in place.
  const char* at = bytes + in.position();
  for (long i = 0; i < numEntries; ++i, at += 44) {
    const long id = rknn::DecodeFixed32(at);
    const double value = rknn::DecodeDouble(at + 4);
    double low[2];
    double high[2];
    low[0] = rknn::DecodeDouble(at + 12);
    low[1] = rknn::DecodeDouble(at + 20);
    high[0] = rknn::DecodeDouble(at + 28);
    high[1] = rknn::DecodeDouble(at + 36);
    // Data entries store minus the object id, and object ids are 1 or greater.
    if (id >= 0) {
      damaged(block, "data entry " + std::to_string(i) + " has id " + std::to_string(id) +
                         ", which is not negative");
    }
    // A coordinate that is no number passes every rectangle comparison unnoticed (a union
    // simply drops it), and a query at such a facility stopped InfZone at a consistency check.
    if (!finite(low) || !finite(high)) {
      damaged(block, "data entry " + std::to_string(i) + " (object " + std::to_string(-id) +
                         ") has a coordinate that is not a finite number: " + corners(low, high));
    }
    // Objects are points (the builder inserts nothing else, and the query program takes an
    // object's location from its low corner); a wider rectangle stopped InfZone at a consistency
    // check, as the zone engine met a location that is not where the tree says it is.
    if (low[0] != high[0] || low[1] != high[1]) {
      damaged(block, "data entry " + std::to_string(i) + " (object " + std::to_string(-id) +
                         ") is not a point: " + corners(low, high));
    }
    m_entries.emplace_back(id, CRectangle(low, high), 1, value);
  }
  m_numEntries = numEntries;
}

void CLeafNode::load() {
  if (!isStub()) {
    return;
  }
  loadBlock();
}

CNode* CLeafNode::chooseSubtree(CRectangle* /*r*/, long /*level*/, CStack<CNode*>& /*path*/) {
  return this;
}

std::unique_ptr<CLeafNode> CLeafNode::makeSibling() { return std::make_unique<CLeafNode>(m_tree); }

std::size_t CLeafNode::roomFor(std::size_t count, long capacity) {
  // Two slots: leaves of a built tree are about three quarters full, and a full capacity of room
  // in each would cost a quarter more memory than the entries themselves. Growing two at a time
  // copies a leaf's entries every other insertion into it, which costs far less than choosing
  // the leaf.
  const auto full = static_cast<std::size_t>(capacity);
  const std::size_t room = count + 2;
  return count >= full ? count : (room < full ? room : full);
}
