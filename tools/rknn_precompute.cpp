// rknn_precompute: makes the precomputed file of RdNN (numbers 21 and 22) for the trees and k of
// the eleven parameters of rknn_query, or the Voronoi file of the VoR-tree (23 and 24; it depends
// on the facility tree only), as the query program would make it on its first query, and prints
// the file's lines of the report. --threads N makes it on N threads
// (default: every processor the process may use; the Voronoi file is made on one), --force makes
// it anew even where a sound file
// is. Exit 0 when the file is there and sound, 1 for files, 2 for parameters.
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "algorithms/rdnn/rdnn.h"
#include "algorithms/voronoi/voronoi.h"
#include "common/cli_options.h"
#include "common/errors.h"
#include "common/version.h"
#include "driver/params.h"
#include "driver/program.h"
#include "driver/registry.h"
#include "driver/tree_loading.h"
#include "index/rtree.h"
#include "run/experiment.h"

namespace {

struct Options {
  int threads = 0;  // 0: every processor the process may use
  bool force = false;
};

constexpr const char* kUsage =
    "usage: rknn_precompute [--threads N] [--force] <the eleven parameters of rknn_query, "
    "algorithm 21, 22, 23 or 24>\n";

int precompute(const rknn::QueryParams& params, const Options& options) {
  const rknn::AlgorithmRow* row = rknn::findAlgorithm(params.algoNum);
  const bool voronoi = row != nullptr && std::string(row->family) == "Voronoi";
  if (row == nullptr || (std::string(row->family) != "RdNN" && !voronoi)) {
    throw rknn::UsageError("parameter 10 (Algo) " + params.text(10) +
                           " precomputes nothing (RdNN is 21 and 22, the VoR-tree 23 and 24)");
  }
  Experiment experiment;
  const ExperimentBinding binding(experiment);
  if (voronoi) {
    rknn::loadFacilitiesAndQueries(params);
    rknn::voronoi::prepare(options.force);
    std::cout << rknn::voronoi::voronoiRun().file << std::endl;
    std::cout.setf(std::ios::fixed);
    std::cout.precision(3);
    printVoronoiReport(std::cout);
    return rknn::kExitOk;
  }
  rknn::TreeLoadAhead userTreeLoad(rknn::userTreeName(params));
  rknn::loadFacilitiesAndQueries(params);
  rknn::announceUserTree(params);
  ex().Utree = userTreeLoad.take();
  rknn::rdnn::prepare(row->kind == rknn::AlgorithmKind::Mono, options.threads, options.force);
  std::cout << rknn::rdnn::rdnnRun().file << std::endl;
  std::cout.setf(std::ios::fixed);
  std::cout.precision(3);
  printRdnnReport(std::cout);
  return rknn::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const char* help =
      "Makes RdNN's precomputed file for the trees and k of the parameters (21, 22),\n"
      "or the VoR-tree's Voronoi file for the facility tree (23, 24), as the\n"
      "query program would on its first query, and prints its report lines.\n"
      "--threads N: on N threads (default: every processor the process may use);\n"
      "--force: anew even where a sound file is.\n";
  Options options;
  std::vector<std::string> positional;
  bool wantHelp = false, wantVersion = false;
  std::string threads;
  CLI::App app;
  rknn::prepareApp(app, &positional);
  app.add_flag("--help,-h", wantHelp);
  app.add_flag("--version", wantVersion);
  app.add_flag("--force", options.force);
  app.add_option("--threads", threads);
  try {
    rknn::parseOptions(app, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const rknn::UsageError& e) {
    std::cerr << "rknn_precompute: " << e.what() << "\n" << kUsage;
    return rknn::kExitUsage;
  }
  if (wantHelp) {
    std::cout << kUsage << help << rknn::usageText() << std::endl;
    return rknn::kExitOk;
  }
  if (wantVersion) {
    std::cout << rknn::versionLine("rknn_precompute") << std::endl;
    return rknn::kExitOk;
  }
  if (app.count("--threads") > 0) {
    char* end = nullptr;
    const long n = std::strtol(threads.c_str(), &end, 10);
    if (threads.empty() || *end != '\0' || n < 1 || n > 4096) {
      std::cerr << "rknn_precompute: --threads " << threads << ": not a number from 1 to 4096"
                << std::endl;
      return rknn::kExitUsage;
    }
    options.threads = static_cast<int>(n);
  }
  std::vector<char*> rest{argv[0]};
  for (std::string& p : positional) rest.push_back(p.data());
  if (rest.size() != static_cast<std::size_t>(rknn::kParameterCount) + 1) {
    std::cerr << kUsage << rknn::usageText() << std::endl;
    return rknn::kExitUsage;
  }
  rest.push_back(nullptr);
  // The same refusals, in the same words and with the same exit status, as rknn_query's.
  try {
    const rknn::QueryParams params =
        rknn::parseParams(static_cast<int>(rest.size()) - 1, rest.data());
    rknn::validateParams(params);
    return precompute(params, options);
  } catch (const rknn::UsageError& e) {
    std::cerr << "rknn_precompute: " << e.what() << std::endl;
    return rknn::kExitUsage;
  } catch (const rknn::InputError& e) {
    std::cerr << "rknn_precompute: " << e.what() << std::endl;
    return rknn::kExitInput;
  } catch (const std::bad_alloc&) {
    std::cerr << "rknn_precompute: out of memory" << std::endl;
    return rknn::kExitInput;
  }
}
