// Tree opening for the query program: the whole tree in memory, and its data inside the unit
// square that every algorithm takes for the data space.
#include "driver/tree_loading.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "common/check.h"
#include "common/errors.h"
#include "driver/tree_advice.h"
#include "geometry/rectangle.h"
#include "index/diskfile.h"
#include "index/node.h"
#include "index/rtree.h"

namespace rknn {

namespace {

std::string shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

CRectangle dataExtent(const CRTree& tree) {
  // The root's own rectangle is not stored in the file; the loader has checked that every node's
  // rectangle is the union of its entries, so the root's entries bound all of the data.
  CRectangle extent;
  CNode* root = tree.getRoot();
  for (long i = 0; i < root->m_numEntries; ++i) extent.combine(root->getEntry(i)->m_mbr);
  return extent;
}

void requireInsideUnitSquare(const CRTree& tree, const std::string& fileName) {
  const CRectangle extent = dataExtent(tree);
  const double lowX = extent.getLow(0), lowY = extent.getLow(1);
  const double highX = extent.getHigh(0), highY = extent.getHigh(1);
  if (lowX > highX) return;  // an empty tree
  // The reflections of q across the four sides of the square bound every influence zone and the
  // partitions' corner distances; a point outside would silently lose answers.
  if (lowX >= 0.0 && lowY >= 0.0 && highX <= 1.0 && highY <= 1.0) return;
  throw InputError(fileName + ": the points span [" + shortest(lowX) + ", " + shortest(highX) +
                   "] x [" + shortest(lowY) + ", " + shortest(highY) +
                   "], not inside the unit square [0, 1] x [0, 1] that the algorithms assume "
                   "(rknn_datagen import scales real data into the unit square)");
}

bool nodeSizeInName(const std::string& fileName, long& nodeSizeK) {
  const std::size_t slash = fileName.rfind('/');
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t k = base.find("K_");
  if (k == std::string::npos || k == 0 || k > 9) return false;
  long size = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (base[i] < '0' || base[i] > '9') return false;
    size = size * 10 + (base[i] - '0');
  }
  nodeSizeK = size;
  return true;
}

void requireNamedNodeSize(const CRTree& tree, const std::string& fileName) {
  long nodeSizeK = 0;
  if (!nodeSizeInName(fileName, nodeSizeK)) return;
  // rtree_gen writes <size>K_ trees with blocks of size * 1024 bytes; size 0 stands for the
  // smallest block it can write.
  long expected = nodeSizeK * 1024;
  CRTree::calNodeCapacity(expected);
  if (tree.getBlockLength() == expected) return;
  const long actual = tree.getBlockLength();
  const std::string actualSize =
      actual % 1024 == 0 ? std::to_string(actual / 1024) + " K" : std::to_string(actual) + " bytes";
  // Every node read is counted per block, so a tree of another node size would be reported under
  // a name that says what it is not.
  throw InputError(fileName + ": the tree's nodes are " + std::to_string(actual) + " bytes (" +
                   actualSize + "), not the " + std::to_string(nodeSizeK) +
                   " K its name says (rebuild it with rtree_gen <raw file> " +
                   std::to_string(nodeSizeK) + ")");
}

void requireRunnableIds(const CRTree& tree, const std::string& fileName) {
  // The file can hold object id 2^31, but rtree_gen writes ids up to 2^31 - 1 only, and the run
  // keeps ids in ints (the facility table, the answer sets): a larger id is a damaged file.
  if (tree.getLargestObjectId() <= INT32_MAX) return;
  throw InputError(fileName + ": block " + std::to_string(tree.getLargestObjectBlock()) +
                   ": object id " + std::to_string(tree.getLargestObjectId()) +
                   " is beyond the largest id " + std::to_string(INT32_MAX) +
                   " a tree may hold");
}

std::unique_ptr<CRTree> openLoadedTree(const std::string& fileName) {
  // Checked here so that a missing tree is a one-line message naming the file. A FIFO in the
  // tree's place would block the probe below forever, so it is refused first.
  refuseSpecialFile(fileName);
  if (!std::ifstream(fileName, std::ios::binary)) {
    std::error_code error;
    if (!std::filesystem::exists(fileName, error) && !error) {
      throw InputError(missingTreeMessage(fileName));
    }
    throw InputError(fileName + ": cannot open tree file");
  }
  std::vector<char> name(fileName.begin(), fileName.end());
  name.push_back('\0');
  auto tree = std::make_unique<CRTree>(name.data());
  tree->m_file->open(false);
  requireNamedNodeSize(*tree, fileName);
  tree->loadTree();
  requireRunnableIds(*tree, fileName);
  requireInsideUnitSquare(*tree, fileName);
  // Every walk takes the root for the whole plane; made so here, the walks only read it.
  tree->getRoot()->m_mbr->blowHuge();
  return tree;
}

struct TreeLoadAhead::State {
  std::string fileName;
  std::thread thread;  // not joinable when none could be started
  std::unique_ptr<CRTree> tree;
  std::exception_ptr error;
  bool taken = false;
};

TreeLoadAhead::TreeLoadAhead(const std::string& fileName) : m_state(std::make_unique<State>()) {
  State& state = *m_state;
  state.fileName = fileName;
  // The thread is left to the scheduler: holding it to a core of its own was faster for one run
  // alone, but a sweep runs as many experiments as there are cores, and their loading threads
  // would all have been held to the same few cores.
  try {
    state.thread = std::thread([&state] {
      try {
        state.tree = openLoadedTree(state.fileName);
      } catch (...) {
        state.error = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had (a process or address-space limit): take() opens the tree.
  }
}

TreeLoadAhead::~TreeLoadAhead() { finish(); }

void TreeLoadAhead::finish() {
  State& state = *m_state;
  if (state.thread.joinable()) state.thread.join();
}

std::unique_ptr<CRTree> TreeLoadAhead::take() {
  State& state = *m_state;
  RKNN_CHECK(!state.taken);
  state.taken = true;
  const bool loaded = state.thread.joinable();
  finish();
  if (!loaded) return openLoadedTree(state.fileName);
  if (state.error) std::rethrow_exception(state.error);
  return std::move(state.tree);
}

}  // namespace rknn
