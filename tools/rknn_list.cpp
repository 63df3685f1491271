// rknn_list: the registered algorithm numbers, one per line, so that the demo and the sweep
// scripts pick up every number that is registered without being edited.
//   rknn_list          every registered number
//   rknn_list --all    the same (every registered number runs an algorithm)
// Columns (tab-separated, after a "#" header line): number, name, kind, driver, prefix of
// rknn_query, prefix of rknn_query_plain, family.
#include <iostream>
#include <string>

#include "driver/registry.h"

int main(int argc, char** argv) {
  const std::string option = argc == 2 ? argv[1] : "";
  if (argc > 2 || (argc == 2 && option != "--all")) {
    std::cerr << "usage: rknn_list [--all]" << std::endl;
    return 2;
  }
  std::cout << "# number\tname\tkind\tdriver\tprefix\tplain_prefix\tfamily\n";
  for (const rknn::AlgorithmRow& row : rknn::algorithmRegistry()) {
    std::cout << row.number << '\t' << row.name << '\t' << rknn::kindName(row.kind) << '\t'
              << (row.driver != nullptr ? "yes" : "no") << '\t' << row.prefix << '\t'
              << row.plainPrefix << '\t' << row.family << '\n';
  }
  return 0;
}
