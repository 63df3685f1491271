// The advice of a missing tree file.
#include "driver/tree_advice.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace rknn {

namespace {

namespace fs = std::filesystem;

// "<size>K_<count>_2d_<distribution>" as rtree_gen names its trees: size, count, distribution.
bool splitTreeName(const std::string& base, std::string& size, std::string& count,
                   std::string& distribution) {
  const std::size_t k = base.find("K_");
  if (k == std::string::npos || k == 0) return false;
  const std::size_t mark = base.find("_2d_", k + 2);
  if (mark == std::string::npos || mark == k + 2) return false;
  size = base.substr(0, k);
  count = base.substr(k + 2, mark - k - 2);
  distribution = base.substr(mark + 4);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  return digits(size) && digits(count) && !distribution.empty();
}

}  // namespace

std::string missingTreeMessage(const std::string& fileName) {
  std::string message = fileName + ": cannot open tree file";
  std::error_code error;
  const fs::path here = fs::current_path(error);
  message += " (working folder " + (error ? std::string("unknown") : here.string()) + ")";

  const fs::path path(fileName);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, error)) {
    return message + "; there is no folder " + folder.string() +
           ": the programs run from a folder beside Raw_files/, RTrees/ and results/ (a run/ "
           "folder next to them, for example)";
  }
  std::string size, count, distribution;
  const std::string base = path.filename().string();
  if (splitTreeName(base, size, count, distribution)) {
    const fs::path workspace = fs::weakly_canonical(fs::absolute(folder / "..", error), error);
    message += "; rtree_gen " + count + "_2d_" + distribution + " " + size + ", run in " +
               workspace.string() + ", makes it from Raw_files/" + count + "_2d_" + distribution;
    std::vector<std::string> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
      std::string s, c, d;
      const std::string name = entry.path().filename().string();
      if (name != base && splitTreeName(name, s, c, d) && c == count) others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    if (!others.empty()) {
      message += "; trees of " + count + " points there:";
      for (std::size_t i = 0; i < others.size() && i < 8; ++i) message += " " + others[i];
      if (others.size() > 8) message += " and " + std::to_string(others.size() - 8) + " more";
    }
  }
  return message;
}

}  // namespace rknn
