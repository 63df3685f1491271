// rknn_datagen: writes synthetic or imported point sets as raw point files for rtree_gen.
// Run it without arguments for the usage text.
#include <iostream>
#include <string>
#include <vector>

#include "tools/lib/datagen_cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return rknn::tools::runDatagen(args, std::cout, std::cerr);
}
