// rtree_gen's work: command line, input reading, insertion with progress marks, saving.
#include "tools/lib/tree_builder.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <unordered_map>

#include "common/errors.h"
#include "index/rtree.h"
#include "tools/lib/raw_points.h"

namespace rknn::tools {

namespace {

void printUsage(const std::string& program, std::ostream& err) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute("Raw_files", ec);
  err << "rtree data generator\n";
  err << "Usage: " << program << "\n";
  err << "1.  Input File name: (The file must be in " << folder.string() << " folder) \n";
  err << "2.  Node size (in K)\n";
  err << "\n";
}

long parseNodeSize(const std::string& text) {
  // Base-10 strtol semantics: leading digits count, text that is no number gives 0.
  errno = 0;
  const long size = std::strtol(text.c_str(), nullptr, 10);
  // The block length is stored in 32 bits.
  if (errno == ERANGE || size < 0 || size > INT32_MAX / 1024) {
    throw UsageError("node size '" + text + "' is out of range (0 to " +
                     std::to_string(INT32_MAX / 1024) + " K)");
  }
  return size;
}

// The shortest text that reads back as the same double, so that the message shows the very value.
std::string shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Every algorithm relies on the data space being the unit square (the reflections of q across its
// sides bound every influence zone), so a point outside it would silently lose answers.
void requireInsideUnitSquare(const std::string& rawName, long line, const char* axis,
                             double value) {
  if (value >= 0.0 && value <= 1.0) return;
  throw InputError(rawName + ": line " + std::to_string(line) + ": the " + axis +
                   " coordinate " + shortest(value) +
                   " lies outside the unit square [0, 1] (rknn_datagen import scales real data "
                   "into the unit square)");
}

int build(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 3) {
    printUsage(args.empty() ? "rtree_gen" : args[0], err);
    return kExitUsage;
  }
  const std::string& inputName = args[1];
  const long nodeSize = parseNodeSize(args[2]);
  const std::string treeName = treeFileName(nodeSize, inputName);
  auto tree = std::make_unique<CRTree>(treeName, nodeSize * 1024, kBuilderFillFactor,
                                       kBuilderNearMinimumOverlapFactor, kBuilderSplitFactor,
                                       kBuilderReinsertFactor);
  tree->initRoot();
  out << treeName << "\n";

  const std::string rawName = "./Raw_files/" + inputName;
  std::ifstream raw;
  // A folder opens like a file but cannot be read: it is no object file either.
  if (!std::filesystem::is_directory(rawName)) {
    raw.open(rawName);
  }
  if (!raw.is_open()) {
    err << " Unable to open object file " << rawName << "\n";
    return kExitInput;
  }
  RawPointReader reader(raw, rawName);
  // The query program finds a facility by its identifier: two points under one identifier would
  // leave one of them out of the facility table while the tree still holds both.
  std::unordered_map<long, long> lineOfId;
  RawPoint p{};
  while (reader.next(p)) {
    if (p.id % 10000 == 0) {
      out << "*" << std::flush;
    }
    if (p.id <= 0) {
      throw InputError(rawName + ": line " + std::to_string(p.line) + ": object identifier " +
                       std::to_string(p.id) + " violates objID>0");
    }
    requireInsideUnitSquare(rawName, p.xLine, "x", p.x);
    requireInsideUnitSquare(rawName, p.yLine, "y", p.y);
    const auto [first, inserted] = lineOfId.emplace(p.id, p.line);
    if (!inserted) {
      throw InputError(rawName + ": line " + std::to_string(p.line) + ": identifier " +
                       std::to_string(p.id) + " repeats the identifier of line " +
                       std::to_string(first->second) + " (identifiers must be unique)");
    }
    double xy[2] = {p.x, p.y};
    tree->insertData(p.id, xy, 1.0);
  }
  if (raw.bad()) {
    throw InputError(rawName + ": cannot read the file");
  }
  out << "\n";
  std::error_code ec;
  std::filesystem::create_directories("./RTrees", ec);
  if (ec) {
    throw InputError("./RTrees: cannot create the folder: " + ec.message());
  }
  tree->saveTree();
  return kExitOk;
}

}  // namespace

std::string treeFileName(long nodeSizeK, const std::string& inputName) {
  return "./RTrees/" + std::to_string(nodeSizeK) + "K_" + inputName;
}

int runTreeBuilder(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    return build(args, out, err);
  } catch (const UsageError& e) {
    out << std::flush;
    err << e.what() << "\n";
    return kExitUsage;
  } catch (const InputError& e) {
    out << std::flush;
    err << e.what() << "\n";
    return kExitInput;
  } catch (const std::bad_alloc&) {
    // A node size far beyond the machine's memory, or an input too large for it.
    out << std::flush;
    err << "rtree_gen: out of memory\n";
    return kExitInput;
  }
}

}  // namespace rknn::tools
