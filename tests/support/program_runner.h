// End-to-end fixture: a working folder laid out as the programs expect it, raw point files, trees
// built by the real rtree_gen, and runs of the real query programs with their output captured.
#pragma once

#include <string>
#include <vector>

#include "tests/support/point_records.h"
#include "tests/support/temp_dir.h"

namespace rknn::testing {

struct ProgramResult {
  int exitStatus = -1;  // the exit status, or 128 + signal number when the program was killed
  std::string out;
  std::string err;
};

// Runs `program` with `args` (not including the program name) in `workDir`, without a shell.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workDir);

// <root>/Raw_files, <root>/RTrees, <root>/results and <root>/run: rtree_gen runs in <root>
// (reading ./Raw_files, writing ./RTrees), the query programs in <root>/run (reading ../RTrees,
// writing ../results).
class Workspace {
 public:
  Workspace();

  const std::string& root() const { return m_dir.path(); }
  std::string runDir() const { return root() + "/run"; }
  std::string resultsDir() const { return root() + "/results"; }

  // Writes ./Raw_files/<name> as "id x y" lines (17 significant digits, so the tree holds the
  // very same doubles).
  void writeRawFile(const std::string& name, const std::vector<PointRecord>& points) const;
  // Runs rtree_gen on ./Raw_files/<name> with node size `nodeSizeK`.
  ProgramResult buildTree(const std::string& rtreeGen, const std::string& name,
                          int nodeSizeK) const;
  // Writes the data set under the names the query program derives: <count>_2d_<distribution>.
  void writeAndBuild(const std::string& rtreeGen, int nodeSizeK, const std::string& distribution,
                     const std::vector<PointRecord>& points, int count) const;
  // Writes a file into the run folder (for example ./query).
  void writeRunFile(const std::string& name, const std::string& content) const;
  // Runs a query program in the run folder.
  ProgramResult runQuery(const std::string& program, const std::vector<std::string>& args) const;

 private:
  TempDir m_dir;
};

// The contents of a file, or an empty string with `exists` false.
std::string readFile(const std::string& path, bool* exists = nullptr);
// The names of the regular files in a folder, sorted.
std::vector<std::string> listFiles(const std::string& folder);

}  // namespace rknn::testing
