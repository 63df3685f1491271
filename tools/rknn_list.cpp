// rknn_list: the registered algorithm numbers, one per line, so that the demo and the sweep
// scripts pick up every number that is registered without being edited.
//   rknn_list          every registered number
//   rknn_list --all    the same (every registered number runs an algorithm)
//   rknn_list --kernels  which width of the zone engine's kernels this processor runs
// Columns (tab-separated, after a "#" header line): number, name, kind, driver, prefix of
// rknn_query, prefix of rknn_query_plain, family.
#include <iostream>
#include <string>
#include <vector>

#include "algorithms/infzone/zone_kernels.h"
#include "common/cli_options.h"
#include "common/errors.h"
#include "common/version.h"
#include "driver/registry.h"

int main(int argc, char** argv) {
  const char* usage = "usage: rknn_list [--all | --kernels | --help | --version]";
  bool help = false, version = false, all = false, kernels = false;
  CLI::App app;
  rknn::prepareApp(app, nullptr);
  app.add_flag("--help,-h", help);
  app.add_flag("--version", version);
  app.add_flag("--all", all);
  app.add_flag("--kernels", kernels);
  try {
    rknn::parseOptions(app, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const rknn::UsageError& e) {
    std::cerr << "rknn_list: " << e.what() << "\n" << usage << std::endl;
    return 2;
  }
  if (help) {
    std::cout << usage << "\n"
              << "Prints the registered algorithm numbers, one per line after a header: number,\n"
              << "name, kind (mono, bi, bound), driver, result prefix of rknn_query and of\n"
              << "rknn_query_plain, family. --kernels: the width of the zone engine's kernels\n"
              << "on this processor.\n";
    return 0;
  }
  if (version) {
    std::cout << rknn::versionLine("rknn_list") << "\n";
    return 0;
  }
  if (argc > 2) {
    std::cerr << usage << std::endl;
    return 2;
  }
  if (kernels) {
    // The same choice the zone engine makes at start-up; every width gives the same results.
    std::cout << (zone_kernels::widestAvailable() ? "zone kernels eight lanes wide (AVX-512)"
                  : zone_kernels::wideAvailable() ? "zone kernels four lanes wide (AVX2)"
                                                  : "zone kernels two lanes wide (SSE2)")
              << '\n';
    return 0;
  }
  std::cout << "# number\tname\tkind\tdriver\tprefix\tplain_prefix\tfamily\n";
  for (const rknn::AlgorithmRow& row : rknn::algorithmRegistry()) {
    std::cout << row.number << '\t' << row.name << '\t' << rknn::kindName(row.kind) << '\t'
              << (row.driver != nullptr ? "yes" : "no") << '\t' << row.prefix << '\t'
              << row.plainPrefix << '\t' << row.family << '\n';
  }
  return 0;
}
