// rtree_gen: builds a tree file from a raw point file.
//   rtree_gen [--pack] <input name in ./Raw_files> <node size in K>
#include <iostream>
#include <string>
#include <vector>

#include "tools/lib/tree_builder.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return rknn::tools::runTreeBuilder(args, std::cout, std::cerr);
}
