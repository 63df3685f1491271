// rknn_datagen's command line.
#include "tools/lib/datagen_cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>

#include "common/errors.h"
#include "common/version.h"
#include "tools/lib/cli_options.h"
#include "tools/lib/csv_import.h"
#include "tools/lib/datagen.h"

namespace rknn::tools {

namespace {

long parseCount(const std::string& text, const char* what) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < 0) {
    throw UsageError(std::string(what) + " '" + text + "' is not a non-negative integer");
  }
  return value;
}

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
};

Parsed parseArguments(const std::vector<std::string>& args, bool importMode) {
  Parsed p;
  CLI::App app;
  prepareApp(app, &p.positional);
  std::string outDir, seed, sigma, clusters, clusterSigma, skew, delimiter;
  app.add_option("--out-dir", outDir);
  if (importMode) {
    app.add_flag("--header", p.csv.header);
    app.add_flag("--skip-bad", p.csv.skipBad);
    app.add_option("--delimiter", delimiter);
  } else {
    app.add_option("--seed", seed);
    app.add_option("--sigma", sigma);
    app.add_option("--clusters", clusters);
    app.add_option("--cluster-sigma", clusterSigma);
    app.add_option("--skew", skew);
    app.add_option("--name", p.name);
  }
  parseOptions(app, std::vector<std::string>(args.begin() + 2, args.end()));
  auto given = [&](const char* name) { return app.count(name) > 0; };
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
    return p;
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

std::string outputPath(const std::string& outDir, long n, const std::string& name) {
  return outDir + "/" + std::to_string(n) + "_2d_" + name;
}

int generate(const std::vector<std::string>& args, std::ostream& out) {
  Parsed p = parseArguments(args, false);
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

int import(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Parsed p = parseArguments(args, true);
  if (p.positional.size() != 4) {
    throw UsageError("import needs <csv-file> <name> <x-column> <y-column>");
  }
  const std::string& csvFile = p.positional[0];
  const std::string& name = p.positional[1];
  checkName(name, "<name>");
  p.csv.xColumn = p.positional[2];
  p.csv.yColumn = p.positional[3];
  std::ifstream in(csvFile, std::ios::binary);
  if (!in.is_open()) {
    throw InputError(csvFile + ": cannot open the file");
  }
  const CsvImport imported = importCsv(in, csvFile, p.csv);
  if (imported.skippedRows > 0) {
    err << csvFile << ": skipped " << imported.skippedRows << " rows that do not parse\n";
  }
  const long n = static_cast<long>(imported.points.size());
  const std::string path = outputPath(p.outDir, n, name);
  writeRawPointFile(path, imported.points);
  out << path << "\n";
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
         "         [--delimiter C] [--skip-bad] [--out-dir DIR]\n"
         "      Columns are numbered from 1, or named by the header line (which --header\n"
         "      also declares). Points are scaled into the unit square, aspect ratio kept.\n"
         "      --skip-bad skips rows that do not parse instead of stopping.\n"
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
