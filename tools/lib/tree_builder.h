// The tree builder behind rtree_gen: reads ./Raw_files/<name>, inserts every point into a new
// R*-tree (or, with --pack, packs them all at once: index/pack.h) and saves it as
// ./RTrees/<size>K_<name>.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rknn::tools {

// The tree file the builder writes for an input name and node size (in KB).
std::string treeFileName(long nodeSizeK, const std::string& inputName);

// Runs the builder with the program's arguments (args[0] is its invocation name), writing the
// progress to out and messages to err. Returns the exit status: 0 on success, 1 for a missing,
// malformed or unwritable file, 2 for a wrong command line.
int runTreeBuilder(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace rknn::tools
