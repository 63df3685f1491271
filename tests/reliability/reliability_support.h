// Shared pieces of the whole-program reliability tests: the algorithm numbers that have a driver
// today, a workspace with a facility and a user tree built by the real rtree_gen, the query
// program's arguments, and reports compared without their times.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "driver/dispatch.h"
#include "tests/reliability/child_process.h"
#include "tests/support/point_sets.h"
#include "tests/support/program_runner.h"

namespace rknn::testing {

// Every registered algorithm number, so that a family that lands later is covered without
// touching the tests.
inline std::vector<int> algorithmsWithDrivers() { return registeredNumbers(); }

// A workspace holding <size>K_<facilities>_2d_uniform and <size>K_<users>_2d_clustered.
struct QueryData {
  int facilities = 2000;
  int users = 2000;
  int nodeSizeK = 1;
};

inline void buildQueryTrees(const Workspace& ws, const QueryData& data) {
  ws.writeAndBuild(RTREE_GEN_BIN, data.nodeSizeK, "uniform", uniformPoints(data.facilities, 21),
                   data.facilities);
  ws.writeAndBuild(RTREE_GEN_BIN, data.nodeSizeK, "clustered",
                   clusteredPoints(data.users, 22), data.users);
}

inline std::vector<std::string> queryArgs(const QueryData& data, int numQ, int k, int algo,
                                          int bufferSize = 1, int pNum = 6) {
  const std::string size = std::to_string(data.nodeSizeK);
  return {std::to_string(data.facilities), "uniform", size, std::to_string(numQ),
          std::to_string(k), std::to_string(data.users), "clustered", size,
          std::to_string(bufferSize), std::to_string(algo), std::to_string(pNum)};
}

// Every entry of a folder, hidden ones included, sorted.
inline std::vector<std::string> allEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::vector<std::string> hiddenEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : allEntries(folder)) {
    if (!name.empty() && name[0] == '.') names.push_back(name);
  }
  return names;
}

// The report with the values of the given lines blanked out: lines are "label:  value".
inline std::string maskedReport(const std::string& report,
                                const std::vector<std::string>& maskedLabels) {
  std::string masked;
  for (const std::string& line : linesOf(report)) {
    bool mask = false;
    for (const std::string& label : maskedLabels) {
      if (line.rfind(label, 0) == 0) mask = true;
    }
    masked += (mask ? line.substr(0, line.find(':') + 1) + " *" : line) + "\n";
  }
  return masked;
}

// The lines that differ between runs of one experiment: the times, and whether this run made
// RdNN's precomputation or found it made (by another run at the same time, say).
inline const std::vector<std::string>& timeLabels() {
  static const std::vector<std::string> labels = {"Phase 1 time",
                                                  "Phase 2 time",
                                                  "Verification time",
                                                  "Total time",
                                                  "Precomputation time",
                                                  "Precomputation load time",
                                                  "Precomputation made in this run",
                                                  "Voronoi file build time",
                                                  "Voronoi file load time",
                                                  "Voronoi file made in this run"};
  return labels;
}

// A complete report ends with this line.
inline bool isCompleteReport(const std::string& report) {
  const std::vector<std::string> lines = linesOf(report);
  return !report.empty() && report.back() == '\n' && !lines.empty() &&
         lines.back().rfind("Entry Prune Point User: ", 0) == 0 &&
         lines.front().rfind("Phase 1 time", 0) == 0;
}

}  // namespace rknn::testing
