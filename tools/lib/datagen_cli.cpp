// rknn_datagen's command line.
#include "tools/lib/datagen_cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

#include "common/cli_options.h"
#include "common/errors.h"
#include "common/version.h"
#include "driver/result_file.h"
#include "tools/lib/csv_import.h"
#include "tools/lib/datagen.h"

namespace rknn::tools {

namespace {

// Reads the whole text as a base-10 number, zero included. errno is cleared first because strtol
// sets it on overflow but never resets it.
long parseCount(const std::string& text, const char* what) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Empty text leaves end on the terminator just as a full parse does, so it needs its own test.
  // For "12x" end stops at the x and the text is refused.
  if (text.empty() || *end != '\0' || errno == ERANGE || value < 0) {
    throw UsageError(std::string(what) + " '" + text + "' is not a non-negative integer");
  }
  return value;
}

// Accepts finite values only: "nan", "inf" and an overflowing "1e999" are refused here, while the
// range each parameter allows is left to generatePoints.
double parseReal(const std::string& text, const char* what) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) {
    throw UsageError(std::string(what) + " '" + text + "' is not a number");
  }
  return value;
}

// The name becomes part of a file name in the output folder: one path component only.
void checkName(const std::string& name, const char* what) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    throw UsageError(std::string(what) + " '" + name + "' must be a plain name without '/'");
  }
}

struct Parsed {
  std::vector<std::string> positional;
  GenOptions gen;
  CsvOptions csv;
  std::string outDir = "./Raw_files";
  std::string name;  // generate: the file's name instead of the distribution's
  // import: the users' file and its name and columns, the box to keep, a frame to map through,
  // and whether the ids follow the file's order instead of a seeded random one.
  std::string usersFile, usersName, usersX, usersY, frameFile;
  bool clip = false;
  Box box{0, 0, 0, 0};
  bool keepOrder = false;
  bool help = false;
};

// "XMIN,YMIN,XMAX,YMAX", each a finite number, the minima at most the maxima.
Box parseBox(const std::string& text) {
  std::vector<std::string> parts = splitCsvLine(text, ',');
  const std::string shown = "--clip '" + text + "'";
  if (parts.size() != 4) throw UsageError(shown + " needs XMIN,YMIN,XMAX,YMAX");
  double v[4];
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    v[i] = std::strtod(parts[i].c_str(), &end);
    if (parts[i].empty() || *end != '\0' || !std::isfinite(v[i])) {
      throw UsageError(shown + ": '" + parts[i] + "' is not a number");
    }
  }
  if (v[0] > v[2] || v[1] > v[3]) throw UsageError(shown + ": a minimum above its maximum");
  return Box{v[0], v[1], v[2], v[3]};
}

Parsed parseArguments(const std::vector<std::string>& args, bool importMode) {
  Parsed p;
  CLI::App app;
  prepareApp(app, &p.positional);
  std::string outDir, seed, sigma, clusters, clusterSigma, skew, delimiter, clip, usersColumns;
  app.add_option("--out-dir", outDir);
  app.add_option("--seed", seed);
  app.add_flag("--help,-h", p.help);
  if (importMode) {
    app.add_flag("--header", p.csv.header);
    app.add_flag("--skip-bad", p.csv.skipBad);
    app.add_option("--delimiter", delimiter);
    app.add_option("--users", p.usersFile);
    app.add_option("--users-name", p.usersName);
    app.add_option("--users-columns", usersColumns);
    app.add_option("--clip", clip);
    app.add_option("--frame", p.frameFile);
    app.add_flag("--keep-order", p.keepOrder);
  } else {
    app.add_option("--sigma", sigma);
    app.add_option("--clusters", clusters);
    app.add_option("--cluster-sigma", clusterSigma);
    app.add_option("--skew", skew);
    app.add_option("--name", p.name);
  }
  try {
    parseOptions(app, std::vector<std::string>(args.begin() + 2, args.end()));
  } catch (const UsageError&) {
    if (!p.help) throw;
  }
  if (p.help) return p;
  auto given = [&](const char* name) {
    const CLI::Option* option = app.get_option_no_throw(name);
    return option != nullptr && option->count() > 0;
  };
  if (given("--out-dir")) {
    p.outDir = outDir;
    // An empty folder would put the file at the root of the file system.
    if (p.outDir.empty()) throw UsageError("--out-dir needs a folder name");
  }
  if (importMode) {
    if (given("--delimiter")) {
      if (delimiter.size() != 1 || delimiter[0] == '"') {
        throw UsageError("--delimiter must be a single character other than '\"'");
      }
      p.csv.delimiter = delimiter[0];
    }
    if (given("--clip")) {
      p.box = parseBox(clip);
      p.clip = true;
    }
    if ((given("--users-name") || given("--users-columns")) && !given("--users")) {
      throw UsageError("--users-name and --users-columns belong to --users FILE");
    }
    if (given("--users-columns")) {
      const std::vector<std::string> columns = splitCsvLine(usersColumns, ',');
      if (columns.size() != 2 || columns[0].empty() || columns[1].empty()) {
        throw UsageError("--users-columns '" + usersColumns + "' needs X,Y (numbers or names)");
      }
      p.usersX = columns[0];
      p.usersY = columns[1];
    }
    if (given("--users-name")) checkName(p.usersName, "--users-name");
    if (given("--frame") && p.frameFile.empty()) throw UsageError("--frame needs a file name");
    if (given("--users") && p.usersFile.empty()) throw UsageError("--users needs a file name");
    if (given("--seed") && p.keepOrder) {
      throw UsageError("--seed orders the ids at random, --keep-order keeps the file's: not both");
    }
  }
  if (given("--seed")) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(seed.c_str(), &end, 10);
    if (seed.empty() || *end != '\0' || errno == ERANGE || seed[0] == '-') {
      throw UsageError("--seed '" + seed + "' is not a non-negative integer");
    }
    p.gen.seed = value;
  }
  if (given("--sigma")) p.gen.sigma = parseReal(sigma, "--sigma");
  if (given("--clusters")) {
    p.gen.clusters = static_cast<int>(std::min(parseCount(clusters, "--clusters"), 1000000L));
  }
  if (given("--cluster-sigma")) p.gen.clusterSigma = parseReal(clusterSigma, "--cluster-sigma");
  if (given("--skew")) p.gen.skew = parseReal(skew, "--skew");
  if (given("--name")) checkName(p.name, "--name");
  return p;
}

// For example "./Raw_files", 1000 and "uniform" give "./Raw_files/1000_2d_uniform". The tree
// builder looks in ./Raw_files, so with the default folder the last component is the input name to
// give it.
std::string outputPath(const std::string& outDir, long n, const std::string& name) {
  return outDir + "/" + std::to_string(n) + "_2d_" + name;
}

int generate(const std::vector<std::string>& args, std::ostream& out) {
  Parsed p = parseArguments(args, false);
  if (p.help) {
    out << datagenUsage(args[0]);
    return kExitOk;
  }
  if (p.positional.size() != 2) {
    throw UsageError("generate needs <n> and <distribution>");
  }
  const long n = parseCount(p.positional[0], "<n>");
  const std::string& distribution = p.positional[1];
  checkName(distribution, "<distribution>");
  const std::vector<GenPoint> points = generatePoints(distribution, n, p.gen);
  const std::string path = outputPath(p.outDir, n, p.name.empty() ? distribution : p.name);
  writeRawPointFile(path, points);
  out << path << "\n";
  return kExitOk;
}

CsvImport readFile(const std::string& file, const CsvOptions& options, std::ostream& err) {
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) {
    throw InputError(file + ": cannot open the file");
  }
  CsvImport imported = readCsvPoints(in, file, options);
  if (imported.skippedRows > 0) {
    err << file << ": skipped " << imported.skippedRows << " rows that do not parse\n";
  }
  return imported;
}

// Keeps the points inside the box; says how many it dropped, and refuses a file left empty.
void clipTo(const Box& box, std::vector<GenPoint>& points, const std::string& file,
            std::ostream& err) {
  const std::size_t before = points.size();
  std::erase_if(points, [&](const GenPoint& p) { return !box.holds(p); });
  if (points.size() < before) {
    err << file << ": clipped " << before - points.size() << " points outside the box\n";
  }
  if (points.empty()) throw InputError(file + ": no point inside the box of --clip");
}

std::string exactText(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

int import(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Parsed p = parseArguments(args, true);
  if (p.help) {
    out << datagenUsage(args[0]);
    return kExitOk;
  }
  if (p.positional.size() != 4) {
    throw UsageError("import needs <csv-file> <name> <x-column> <y-column>");
  }
  const std::string& csvFile = p.positional[0];
  const std::string& name = p.positional[1];
  checkName(name, "<name>");
  p.csv.xColumn = p.positional[2];
  p.csv.yColumn = p.positional[3];
  const bool withUsers = !p.usersFile.empty();
  const std::string usersName = p.usersName.empty() ? name + "-users" : p.usersName;
  if (withUsers && usersName == name) {
    throw UsageError("--users-name must differ from <name>: both files go into one folder");
  }

  // Everything is read, clipped and mapped before the first file is written.
  CsvImport facilities = readFile(csvFile, p.csv, err);
  CsvImport users;
  if (withUsers) {
    CsvOptions userOptions = p.csv;
    if (!p.usersX.empty()) {
      userOptions.xColumn = p.usersX;
      userOptions.yColumn = p.usersY;
    }
    users = readFile(p.usersFile, userOptions, err);
  }
  if (p.clip) {
    clipTo(p.box, facilities.points, csvFile, err);
    if (withUsers) clipTo(p.box, users.points, p.usersFile, err);
  }
  Frame frame;
  if (!p.frameFile.empty()) {
    std::ifstream in(p.frameFile, std::ios::binary);
    if (!in.is_open()) throw InputError(p.frameFile + ": cannot open the file");
    frame = parseFrame(in, p.frameFile);
  } else if (withUsers) {
    frame = frameOf({&facilities.points, &users.points}, csvFile + " and " + p.usersFile);
  } else {
    frame = frameOf({&facilities.points}, csvFile);
  }
  std::vector<GenPoint> mappedFacilities = applyFrame(frame, facilities.points, csvFile);
  std::vector<GenPoint> mappedUsers;
  if (withUsers) mappedUsers = applyFrame(frame, users.points, p.usersFile);
  if (!p.keepOrder) {
    // Ids in a random order, so that queries 1..numQ (facilities 1..numQ) are a sample of the
    // data and not the first rows of a sorted file.
    shuffleSeeded(mappedFacilities, p.gen.seed);
    if (withUsers) shuffleSeeded(mappedUsers, p.gen.seed + 0x9e3779b97f4a7c15ULL);
  }

  const std::string path = outputPath(p.outDir, static_cast<long>(mappedFacilities.size()), name);
  const std::string usersPath =
      withUsers ? outputPath(p.outDir, static_cast<long>(mappedUsers.size()), usersName) : "";
  const std::string framePath = path + ".frame";
  writeRawPointFile(path, mappedFacilities);
  if (withUsers) writeRawPointFile(usersPath, mappedUsers);
  if (p.frameFile.empty()) {
    const std::string problem = writeFileAtomically(framePath, formatFrame(frame));
    if (!problem.empty()) throw InputError(framePath + ": " + problem);
  }
  out << path << "\n";
  if (withUsers) out << usersPath << "\n";
  err << "transform: x' = (x - " << exactText(frame.x0) << ") / " << exactText(frame.span)
      << ", y' = (y - " << exactText(frame.y0) << ") / " << exactText(frame.span) << " ("
      << (p.frameFile.empty() ? "written to " + framePath : "from " + p.frameFile) << ")\n";
  return kExitOk;
}

}  // namespace

std::string datagenUsage(const std::string& program) {
  return "Usage:\n"
         "  " +
         program +
         " generate <n> <distribution> [--seed S] [--sigma V] [--clusters K]\n"
         "         [--cluster-sigma V] [--skew A] [--name NAME] [--out-dir DIR]\n"
         "      <distribution>: uniform, gaussian (around the centre, standard deviation\n"
         "      --sigma, default 0.15), clustered (--clusters centres, default 10, standard\n"
         "      deviation --cluster-sigma, default 0.05) or zipf (exponent --skew, default 1).\n"
         "      Both standard deviations are at most 1.\n"
         "      --seed defaults to 1; the same seed gives the same file everywhere.\n"
         "      --name NAME names the file after NAME instead of the distribution (a set of\n"
         "      users beside facilities of the same distribution, with a seed of its own).\n"
         "  " +
         program +
         " import <csv-file> <name> <x-column> <y-column> [--header]\n"
         "         [--delimiter C] [--skip-bad] [--users CSV [--users-name NAME]\n"
         "         [--users-columns X,Y]] [--clip XMIN,YMIN,XMAX,YMAX] [--frame FILE]\n"
         "         [--seed S | --keep-order] [--out-dir DIR]\n"
         "      Columns are numbered from 1, or named by the header line (which --header\n"
         "      also declares). Points are scaled into the unit square, aspect ratio kept.\n"
         "      --skip-bad skips rows that do not parse instead of stopping.\n"
         "      --users CSV imports the users too (as NAME, default <name>-users, from the\n"
         "      same columns unless --users-columns), with the facilities through one\n"
         "      transform: the square that holds both, so their relative positions stay.\n"
         "      --clip keeps the points inside the box (in the files' coordinates).\n"
         "      The transform is printed and written to DIR/<n>_2d_<name>.frame; --frame\n"
         "      FILE maps through the transform of such a file instead (a point outside\n"
         "      its square is refused). Ids follow a random order drawn from --seed\n"
         "      (default 1), so that queries 1..numQ are a sample; --keep-order keeps the\n"
         "      file's order.\n"
         "Writes DIR/<n>_2d_<distribution or name> (DIR defaults to ./Raw_files) with one\n"
         "\"id x y\" line per point, ids 1..n, and prints its path.\n";
}

int runDatagen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string program = args.empty() ? "rknn_datagen" : args[0];
  try {
    if (args.size() >= 2 && args[1] == "generate") {
      return generate(args, out);
    }
    if (args.size() >= 2 && args[1] == "import") {
      return import(args, out, err);
    }
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
      out << datagenUsage(program);
      return kExitOk;
    }
    if (args.size() == 2 && args[1] == "--version") {
      out << versionLine("rknn_datagen") << "\n";
      return kExitOk;
    }
    err << datagenUsage(program);
    return kExitUsage;
  } catch (const UsageError& e) {
    err << program << ": " << e.what() << "\n" << datagenUsage(program);
    return kExitUsage;
  } catch (const InputError& e) {
    err << e.what() << "\n";
    return kExitInput;
  } catch (const std::bad_alloc&) {
    err << program << ": out of memory\n";
    return kExitInput;
  }
}

}  // namespace rknn::tools
