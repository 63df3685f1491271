// rtree_gen's work: command line, input reading, insertion with progress marks, saving.
#include "tools/lib/tree_builder.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

#include "common/cli_options.h"
#include "common/errors.h"
#include "common/version.h"
#include "index/pack.h"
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
  err << "--pack: a packed tree (sort-tile-recursive) instead of one point inserted at a time\n";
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
  // A subnormal coordinate (a magnitude below 2^-1022, other than 0) is refused: squared
  // differences of such values underflow, and no data set of places holds one.
  if (std::fpclassify(value) == FP_SUBNORMAL) {
    throw InputError(rawName + ": line " + std::to_string(line) + ": the " + axis +
                     " coordinate " + shortest(value) +
                     " is subnormal (below 2^-1022 but not 0); use 0 or a larger value");
  }
  if (value >= 0.0 && value <= 1.0) return;
  throw InputError(rawName + ": line " + std::to_string(line) + ": the " + axis +
                   " coordinate " + shortest(value) +
                   " lies outside the unit square [0, 1] (rknn_datagen import scales real data "
                   "into the unit square)");
}

// The identifiers read so far, in about a bit each while they are dense (1..n, as rknn_datagen
// writes them) and in an open-addressing table of 32-bit keys otherwise: a million points cost
// a few hundred kilobytes here rather than the tens of megabytes of a node-based map.
class IdentifierSet {
 public:
  // False when id (1 .. 2^31 - 1) was added before.
  bool add(long id) {
    ++m_count;
    const auto key = static_cast<uint32_t>(id);
    if (m_table.empty()) {
      const std::size_t word = key / 64;
      if (word >= m_bits.size()) {
        // A bitmap while it takes no more than the table would (eight bytes per identifier).
        if (word >= m_count + 1024) {
          toTable();
          return addToTable(key);
        }
        m_bits.resize(std::max(word + 1, 2 * m_bits.size()), 0);
      }
      const uint64_t bit = uint64_t{1} << (key % 64);
      if ((m_bits[word] & bit) != 0) return false;
      m_bits[word] |= bit;
      return true;
    }
    return addToTable(key);
  }

 private:
  void toTable() {
    std::vector<uint64_t> bits;
    bits.swap(m_bits);
    m_table.assign(1024, 0);
    for (std::size_t w = 0; w < bits.size(); ++w) {
      for (uint64_t rest = bits[w]; rest != 0; rest &= rest - 1) {
        addToTable(static_cast<uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(rest))));
      }
    }
  }
  bool addToTable(uint32_t key) {
    if (2 * (m_used + 1) > m_table.size()) {
      std::vector<uint32_t> old;
      old.swap(m_table);
      m_table.assign(2 * old.size(), 0);
      m_used = 0;
      for (uint32_t k : old) {
        if (k != 0) addToTable(k);
      }
    }
    const std::size_t mask = m_table.size() - 1;
    for (std::size_t i = (key * std::size_t{0x9E3779B1}) & mask;; i = (i + 1) & mask) {
      if (m_table[i] == key) return false;
      if (m_table[i] == 0) {
        m_table[i] = key;  // identifiers are >= 1, so 0 marks a free slot
        ++m_used;
        return true;
      }
    }
  }

  std::size_t m_count = 0;
  std::vector<uint64_t> m_bits;
  std::vector<uint32_t> m_table;
  std::size_t m_used = 0;
};

// The line of the first triple with identifier id, read again from the start of the file: only
// a refused file pays for it, and no line number needs keeping for every identifier meanwhile.
long firstLineOf(const std::string& rawName, long id) {
  std::ifstream again(rawName);
  RawPointReader reader(again, rawName);
  RawPoint p{};
  while (reader.next(p)) {
    if (p.id == id) return p.line;
  }
  return 0;
}

int build(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string program = args.empty() ? "rtree_gen" : args[0];
  const std::vector<std::string> given(args.empty() ? args.begin() : args.begin() + 1, args.end());
  bool pack = false, wantHelp = false, wantVersion = false;
  CLI::App app;
  prepareApp(app, nullptr);
  app.add_flag("--pack", pack);
  app.add_flag("--help,-h", wantHelp);
  app.add_flag("--version", wantVersion);
  // Anything else is a parameter, as it has always been: an input may be named "-x".
  std::vector<std::string> positional;
  try {
    positional = parseKnownOptions(app, given);
  } catch (const UsageError& e) {
    err << "rtree_gen: " << e.what() << "\n";
    printUsage(program, err);
    return kExitUsage;
  }
  if (wantHelp) {
    printUsage(program, out);
    return kExitOk;
  }
  if (wantVersion) {
    out << versionLine("rtree_gen") << "\n";
    return kExitOk;
  }
  // "--pack" with a single other parameter has always been taken for the input's name, as
  // scripts that name their files so may rely on.
  if (pack && positional.size() == 1) {
    positional = given;
    pack = false;
  }
  if (positional.size() != 2) {
    printUsage(program, err);
    return kExitUsage;
  }
  const std::string& inputName = positional[0];
  const long nodeSize = parseNodeSize(positional[1]);
  const std::string treeName = treeFileName(nodeSize, inputName);
  std::unique_ptr<CRTree> tree;
  std::vector<PackPoint> packed;  // --pack: every point, packed once all are read
  if (!pack) {
    tree = std::make_unique<CRTree>(treeName, nodeSize * 1024, kBuilderFillFactor,
                                    kBuilderNearMinimumOverlapFactor, kBuilderSplitFactor,
                                    kBuilderReinsertFactor);
    tree->initRoot();
  }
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
  if (pack) {
    // Room for every line the file could hold at its shortest ("1 0 0"), so that the points are
    // never copied on the way: only the pages used are backed. Without that room (an address
    // space limit), the vector grows as it goes.
    std::error_code sizeError;
    const auto bytes = std::filesystem::file_size(rawName, sizeError);
    if (!sizeError) {
      try {
        packed.reserve(
            static_cast<std::size_t>(std::min<std::uintmax_t>(bytes / 6 + 1, INT32_MAX)));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  RawPointReader reader(raw, rawName);
  // The query program finds a facility by its identifier: two points under one identifier would
  // leave one of them out of the facility table while the tree still holds both.
  IdentifierSet seen;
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
    if (!seen.add(p.id)) {
      const long first = firstLineOf(rawName, p.id);
      throw InputError(rawName + ": line " + std::to_string(p.line) + ": identifier " +
                       std::to_string(p.id) + " repeats the identifier of " +
                       (first > 0 && first < p.line ? "line " + std::to_string(first)
                                                    : std::string("an earlier line")) +
                       " (identifiers must be unique)");
    }
    if (pack) {
      packed.push_back({p.x, p.y, static_cast<int32_t>(p.id)});
    } else {
      double xy[2] = {p.x, p.y};
      tree->insertData(p.id, xy, 1.0);
    }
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
  if (pack) {
    writePackedTree(treeName, nodeSize * 1024, packed);
  } else {
    tree->saveTree();
  }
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
