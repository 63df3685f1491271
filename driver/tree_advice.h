// What to say when a tree file is not there: the path tried, the folder the program runs from,
// and what would make the tree or what is there instead.
#pragma once

#include <string>

namespace rknn {

// One line for a tree file that does not exist, starting "<fileName>: cannot open tree file".
// It names the working folder; when the tree's folder is missing, it says where the programs
// run from; otherwise it gives the rtree_gen command that makes a tree of that name (when the
// name is one rtree_gen writes) and lists the trees of the same point count there.
std::string missingTreeMessage(const std::string& fileName);

}  // namespace rknn
