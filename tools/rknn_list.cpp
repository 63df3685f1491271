// rknn_list: the algorithm numbers of the query program's dispatch table, one per line, so that the
// demo and the sweep scripts pick up every number that gains a driver without being edited.
//   rknn_list          numbers that run an algorithm
//   rknn_list --all    every number of the table, also those that run nothing yet
// Columns (tab-separated, after a "#" header line): number, name, kind, driver, prefix of
// rknn_query, prefix of rknn_query_plain.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>

#include "algorithms/bounds/bounds_mode.h"
#include "driver/dispatch.h"
#include "run/experiment.h"

namespace {

// Far above any number in use; the table is only reachable one number at a time.
constexpr int kHighestNumber = 10000;

// "../results/SIX_MONO_" -> "SIX_MONO".
std::string stem(const char* prefix) {
  std::string s = prefix;
  const size_t slash = s.rfind('/');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  while (!s.empty() && s.back() == '_') s.pop_back();
  return s;
}

// The part both programs' prefixes share, so that algorithm 8 is "TPL_BRNN" in either program.
std::string algorithmName(const AlgorithmEntry& entry) {
  std::string name = stem(entry.prefix);
  if (entry.prefixWithoutCompare == nullptr) return name;
  const std::string other = stem(entry.prefixWithoutCompare);
  size_t common = 0;
  while (common < name.size() && common < other.size() && name[common] == other[common]) ++common;
  name.resize(common);
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

bool hasToken(const std::string& name, std::string_view token) {
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('_', start), name.size());
    if (std::string_view(name).substr(start, end - start) == token) return true;
    start = end + 1;
  }
  return false;
}

// mono: the answers are facilities; bi: they are users; bound: the lower-bound mode, whose answers
// are the bichromatic ones and whose pruning count is the lower bound.
const char* kind(const AlgorithmEntry& entry, const std::string& name) {
  if (entry.driver == THEORETICAL_BOUNDS) return "bound";
  if (hasToken(name, "MONO")) return "mono";
  if (hasToken(name, "BRNN")) return "bi";
  return "other";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc == 2 ? argv[1] : "";
  if (argc > 2 || (argc == 2 && option != "--all")) {
    std::cerr << "usage: rknn_list [--all]" << std::endl;
    return 2;
  }
  const bool all = option == "--all";

  std::cout << "# number\tname\tkind\tdriver\tprefix\tplain_prefix\n";
  for (int algo = 0; algo <= kHighestNumber; ++algo) {
    const AlgorithmEntry* entry = findAlgorithm(algo);
    if (entry == nullptr || (!all && entry->driver == nullptr)) continue;
    const std::string name = algorithmName(*entry);
    ex().TPL_COMPARE = true;
    const std::string prefix = resultPrefix(algo);
    ex().TPL_COMPARE = false;
    const std::string plainPrefix = resultPrefix(algo);
    std::cout << algo << '\t' << name << '\t' << kind(*entry, name) << '\t'
              << (entry->driver != nullptr ? "yes" : "no") << '\t' << prefix << '\t'
              << plainPrefix << '\n';
  }
  return 0;
}
