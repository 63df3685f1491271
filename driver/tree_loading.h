// Opening a tree file the way the query program needs it: whole tree in memory, file open for
// reading for the rest of the run, and the data inside the unit square.
#pragma once

#include <memory>
#include <string>

class CRTree;
class CRectangle;

namespace rknn {

// The smallest rectangle around every data entry of a loaded tree (an empty rectangle for an
// empty tree).
CRectangle dataExtent(const CRTree& tree);

// Throws rknn::InputError naming `fileName` when the tree's data reaches outside [0, 1] x [0, 1].
void requireInsideUnitSquare(const CRTree& tree, const std::string& fileName);

// The node size (in K) that a tree file name of the form <size>K_<...> gives; false for another
// name.
bool nodeSizeInName(const std::string& fileName, long& nodeSizeK);

// Throws rknn::InputError when the file cannot be opened, is damaged, holds an object id above
// 2^31 - 1 or points outside the unit square, or when its name's <size>K_ prefix is not the
// node size of its blocks.
std::unique_ptr<CRTree> openLoadedTree(const std::string& fileName);

// openLoadedTree on a thread of its own, started at construction, so that a run's two trees load
// at the same time on two cores. take() hands over the tree, or throws what openLoadedTree threw,
// at the point where the caller would have opened the tree itself: what a run prints, and which
// of its errors it reports first, stay as they were. Where no thread can be started the tree is
// opened by take().
class TreeLoadAhead {
 public:
  explicit TreeLoadAhead(const std::string& fileName);
  // Waits for a load still running; its tree or error is dropped (an earlier error is reported).
  ~TreeLoadAhead();

  TreeLoadAhead(const TreeLoadAhead&) = delete;
  TreeLoadAhead& operator=(const TreeLoadAhead&) = delete;

  // Only once.
  std::unique_ptr<CRTree> take();

 private:
  struct State;
  // Waits for the thread.
  void finish();

  std::unique_ptr<State> m_state;
};

}  // namespace rknn
