// Fuzz target: the tree file loader. The bytes become a tree file, which is opened, loaded whole
// and validated as the query program does; a damaged file must end in rknn::InputError, never in
// a crash, a consistency check, a hang or a sanitizer report. A tree that loads is walked once
// more the way the facility table is filled, so that every accepted link is used.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/errors.h"
#include "index/node.h"
#include "index/rtree.h"

namespace {

std::string treePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/fuzz_tree_file.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  RKNN_CHECK(mkdtemp(name.data()) != nullptr);
  treePath = std::string(name.data()) + "/tree";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(treePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    auto tree = std::make_unique<CRTree>(treePath);
    tree->m_file->open(false);
    tree->loadTree();
    long objects = 0;
    std::vector<CNode*> stack{tree->getRoot()};
    while (!stack.empty()) {
      CNode* node = stack.back();
      stack.pop_back();
      for (long i = 0; i < node->m_numEntries; ++i) {
        CEntry* entry = node->getEntry(i);
        if (node->isLeaf()) {
          RKNN_CHECK(entry->m_id < 0);
          ++objects;
        } else {
          auto* child = static_cast<CNode*>(entry);
          child->load();
          RKNN_CHECK(!child->isStub());
          stack.push_back(child);
        }
      }
    }
    RKNN_CHECK(objects == tree->getRoot()->m_aggCount);
  } catch (const rknn::InputError&) {
    // A refused file is the expected outcome for most inputs.
  }
  unlink(treePath.c_str());
  return 0;
}
