// Small helpers for the index tests (header-only, as only *_test.cpp files are compiled): building
// a tree from point records, reading a file's bytes, collecting the data entries of a tree.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>

#include "geometry/rectangle.h"
#include "index/entry_arena.h"
#include "index/node.h"
#include "index/rtree.h"
#include "tests/support/point_records.h"

namespace rknn::testing {

// How often each object id occurs in the tree's leaves, with its location.
struct FoundPoint {
  int count = 0;
  double x = 0.0;
  double y = 0.0;
};


inline std::unique_ptr<CRTree> buildTree(const std::string& fileName, long blockLength,
                                  const std::vector<PointRecord>& points) {
  auto tree = std::make_unique<CRTree>(fileName, blockLength, 0.5, 32, 0.4, 0.3);
  tree->initRoot();
  for (const PointRecord& p : points) {
    double xy[2] = {p.x, p.y};
    tree->insertData(p.id, xy, 1.0);
  }
  return tree;
}

inline std::vector<char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::map<long, FoundPoint> collectPoints(CNode* root) {
  std::map<long, FoundPoint> found;
  std::vector<CNode*> stack{root};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* e = node->getEntry(i);
      if (node->isLeaf()) {
        FoundPoint& f = found[-e->m_id];
        ++f.count;
        f.x = e->m_mbr->getLow(0);
        f.y = e->m_mbr->getLow(1);
      } else {
        stack.push_back(static_cast<CNode*>(e));
      }
    }
  }
  return found;
}

// While it lives, every tree read from its file takes its entries from an entry arena, as large
// trees do, however small it is.
class EntriesFromArena {
 public:
  EntriesFromArena() : m_saved(CEntryArena::s_worthwhileBytes) { CEntryArena::s_worthwhileBytes = 0; }
  ~EntriesFromArena() { CEntryArena::s_worthwhileBytes = m_saved; }
  EntriesFromArena(const EntriesFromArena&) = delete;
  EntriesFromArena& operator=(const EntriesFromArena&) = delete;

 private:
  std::size_t m_saved;
};

inline std::unique_ptr<CRTree> loadTreeFile(const std::string& fileName) {
  auto tree = std::make_unique<CRTree>(fileName);
  tree->m_file->open(false);
  tree->loadTree();
  return tree;
}

}  // namespace rknn::testing
