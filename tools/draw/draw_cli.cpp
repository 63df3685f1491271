// rknn_draw's frame: the arguments, the run set up as the query program sets it up, one query,
// and the picture written under its final name only when it is complete.
#include "tools/draw/draw_cli.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>

#include "common/cli_options.h"
#include "common/errors.h"
#include "common/version.h"
#include "driver/params.h"
#include "driver/program.h"
#include "driver/tree_loading.h"
#include "index/atomic_file.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "tools/draw/png_convert.h"
#include "tools/draw/query_capture.h"
#include "tools/draw/render.h"
#include "tools/draw/view.h"

namespace rknn::draw {

namespace {

constexpr int kPositionalCount = kParameterCount + 2;
// Everything drawn lies within about three units of the window (the unit square, the rays of the
// sectors), which at this zoom is still well inside the coordinate range a renderer such as
// rsvg-convert handles exactly (cairo's fixed point reaches about 8 million pixels).
constexpr double kMaxZoom = View::kMaxZoom;

bool endsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = s[s.size() - suffix.size() + i];
    if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return false;
  }
  return true;
}

double parseZoom(const std::string& text) {
  const std::string shown = "--zoom \"" + text + "\"";
  char* end = nullptr;
  errno = 0;
  const double v = text.empty() || std::isspace(static_cast<unsigned char>(text[0]))
                       ? NAN
                       : std::strtod(text.c_str(), &end);
  if (std::isnan(v) || end == nullptr || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
    throw UsageError(shown + ": not a number (the window around q is 1/F of the unit square wide)");
  }
  if (v < 1 || v > kMaxZoom) {
    throw UsageError(shown + ": must lie between 1 (the whole unit square) and " +
                     std::to_string(static_cast<long>(kMaxZoom)));
  }
  return v;
}

// Silences a stream while it lives: the set-up steps announce the tree files and the drivers
// write progress lines, which mean nothing to a reader of one picture.
class Muted {
 public:
  explicit Muted(std::ostream& s) : m_stream(s), m_saved(s.rdbuf(nullptr)) {}
  ~Muted() {
    m_stream.rdbuf(m_saved);
    m_stream.clear();
  }
  Muted(const Muted&) = delete;
  Muted& operator=(const Muted&) = delete;

 private:
  std::ostream& m_stream;
  std::streambuf* m_saved;
};

void writeText(const std::string& path, const std::string& text, const std::string& shownName) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw InputError(shownName + ": cannot write the picture");
}

std::vector<std::string> dataLines(const QueryParams& p) {
  const AlgorithmRow* row = findAlgorithm(p.algoNum);
  const bool slice = row != nullptr && row->readsPartitions;
  return {"facilities: " + p.text(1) + " " + p.fDist + ", users: " + p.text(6) + " " + p.uDist,
          "node size " + p.text(3) + "K, buffer " + p.text(9) +
              (slice ? ", " + p.text(11) + " partitions" : std::string())};
}

int draw(const DrawOptions& options) {
  std::vector<std::string> argvText = {"rknn_draw"};
  argvText.insert(argvText.end(), options.parameters.begin(), options.parameters.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  const QueryParams params = parseParams(static_cast<int>(argv.size()), argv.data());
  validateParams(params);
  Family family;
  if (!familyOf(params.algoNum, &family)) {
    throw UsageError("parameter 10 (Algo) " + params.text(10) +
                     " runs no algorithm, so there is no query to draw");
  }
  const int q = parseQueryNumber(options.queryText, params.numQ);

  // Everything that can fail before the query runs fails first.
  std::string converter;
  if (options.png) {
    converter = findRsvgConvert();
    if (converter.empty()) {
      throw InputError("rsvg-convert not found on PATH: PNG output needs Debian's librsvg2-bin "
                       "(apt-get install librsvg2-bin, or scripts/install-deps); or name the "
                       "output .svg");
    }
  }
  AtomicFile output(options.output);

  {
    // The reason for a failure arrives as the exception's one line.
    Muted quietErr(std::cerr);
    Muted quietOut(std::cout);
    // The user tree loads on a second thread while the facility tree and the queries are made
    // ready, as in the query program.
    TreeLoadAhead userTreeLoad(userTreeName(params));
    loadFacilitiesAndQueries(params);
    announceUserTree(params);
    ex().Utree = userTreeLoad.take();
  }
  // SIX, FINCH and the range count consult the simulated buffer; its victims are chosen at random
  // as in the query program.
  seedBufferVictims();
  QueryPicture picture;
  {
    Muted quietOut(std::cout);
    picture = captureQuery(q, params.k);
  }
  const std::string svg = renderPicture(picture, options.zoom, dataLines(params));

  if (options.png) {
    // The SVG is only a step on the way; its temporary file goes when `source` does.
    AtomicFile source(options.output + ".svg");
    writeText(source.tempPath(), svg, options.output);
    convertToPng(converter, source.tempPath(), output.tempPath());
  } else {
    writeText(output.tempPath(), svg, options.output);
  }
  output.commit();
  ex().Ftree.reset();
  ex().Utree.reset();
  return kExitOk;
}

}  // namespace

std::string drawUsage() {
  return std::string(
             "usage: rknn_draw [--zoom F] <the 11 parameters of rknn_query> QUERY OUTPUT\n"
             "Runs query QUERY (1..#queries) of the chosen algorithm and draws what it computed.\n"
             "OUTPUT ends in .svg (written directly) or .png (through rsvg-convert).\n"
             "The window fits what the algorithm computed for the query (its zone, hull,\n"
             "sectors' bounds, filter facilities or disks, the facility-tree nodes it read,\n"
             "the answers and q), with a margin.\n"
             "--zoom F  shows a window 1/F of the unit square wide around q instead (F from\n"
             "          1, the whole square, up to 1000).\n"
             "Parameters of rknn_query:\n") +
         usageText() + "\n";
}

DrawOptions parseDrawArguments(const std::vector<std::string>& args) {
  DrawOptions options;
  std::vector<std::string> positional;
  CLI::App app;
  rknn::prepareApp(app, &positional);
  std::string zoom;
  app.add_flag("--help,-h", options.help);
  app.add_flag("--version", options.version);
  app.add_option("--zoom", zoom);
  try {
    rknn::parseOptions(app, args);
  } catch (const UsageError& e) {
    if (options.help || options.version) return options;
    const std::string what = e.what();
    if (what == "--zoom needs a value") throw UsageError(what + ", for example --zoom 4");
    if (what.rfind("unknown option ", 0) == 0) {
      throw UsageError(what + " (the only option is --zoom F)");
    }
    throw;
  }
  if (options.help || options.version) return options;
  if (app.count("--zoom") > 0) options.zoom = parseZoom(zoom);
  if (static_cast<int>(positional.size()) != kPositionalCount) {
    throw UsageError("expected " + std::to_string(kPositionalCount) +
                     " arguments (the 11 parameters of rknn_query, a query number and an output "
                     "file), got " + std::to_string(positional.size()) + "; rknn_draw --help shows them");
  }
  options.parameters.assign(positional.begin(), positional.begin() + kParameterCount);
  options.queryText = positional[kParameterCount];
  options.output = positional[kParameterCount + 1];
  if (endsWith(options.output, ".png")) {
    options.png = true;
  } else if (!endsWith(options.output, ".svg") || options.output.size() == 4 ||
             options.output.back() == '/') {
    throw UsageError("output file \"" + options.output + "\": the name must end in .svg or .png");
  }
  return options;
}

int parseQueryNumber(const std::string& text, int numQ) {
  const std::string shown = "query number \"" + text + "\"";
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError(shown + ": not a whole number");
  }
  const int q = std::stoi(text);
  if (q < 1 || q > numQ) {
    throw UsageError(shown + " is outside the query set 1.." + std::to_string(numQ) +
                     " (parameter 4)");
  }
  return q;
}

int runDraw(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << drawUsage();
    return kExitUsage;
  }
  try {
    const DrawOptions options = parseDrawArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << drawUsage();
      return kExitOk;
    }
    if (options.version) {
      std::cout << versionLine("rknn_draw") << "\n";
      return kExitOk;
    }
    return draw(options);
  } catch (const UsageError& e) {
    std::cerr << "rknn_draw: " << e.what() << std::endl;
    return kExitUsage;
  } catch (const InputError& e) {
    std::cerr << "rknn_draw: " << e.what() << std::endl;
    return kExitInput;
  } catch (const std::bad_alloc&) {
    std::cerr << "rknn_draw: out of memory (is parameter 1 or 4 far too large?)" << std::endl;
    return kExitInput;
  }
}

}  // namespace rknn::draw
