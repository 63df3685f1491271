// Point distributions and the raw point file writer.
#include "tools/lib/datagen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/errors.h"
#include "index/atomic_file.h"
#include "tools/lib/random.h"

namespace rknn::tools {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Two independent standard normal values (Box-Muller).
void gaussianPair(Xoshiro256& rng, double& z0, double& z1) {
  const double u1 = 1.0 - rng.unit();  // (0, 1]: log stays finite
  const double u2 = rng.unit();
  const double r = std::sqrt(-2.0 * std::log(u1));
  z0 = r * std::cos(kTwoPi * u2);
  z1 = r * std::sin(kTwoPi * u2);
}

bool inUnitSquare(double x, double y) { return x >= 0.0 && x <= 1.0 && y >= 0.0 && y <= 1.0; }

// A normal point around (cx, cy), drawn again until it lies in the square.
GenPoint gaussianPoint(Xoshiro256& rng, double cx, double cy, double sigma) {
  while (true) {
    double z0 = 0.0;
    double z1 = 0.0;
    gaussianPair(rng, z0, z1);
    const double x = cx + sigma * z0;
    const double y = cy + sigma * z1;
    if (inUnitSquare(x, y)) {
      return {x, y};
    }
  }
}

// Zipf over `cells` equal slices of one axis: slice r (from 1) has weight r^-skew, and the point
// lies uniformly inside its slice, so the density falls off away from 0 on each axis.
class ZipfAxis {
 public:
  ZipfAxis(double skew, int cells) : m_cumulative(static_cast<std::size_t>(cells)) {
    double total = 0.0;
    for (int r = 1; r <= cells; ++r) {
      total += std::pow(static_cast<double>(r), -skew);
      m_cumulative[static_cast<std::size_t>(r - 1)] = total;
    }
  }
  double draw(Xoshiro256& rng) const {
    const double target = rng.unit() * m_cumulative.back();
    const auto it = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), target);
    const auto cell = static_cast<double>(std::min<std::ptrdiff_t>(
        it - m_cumulative.begin(), static_cast<std::ptrdiff_t>(m_cumulative.size()) - 1));
    const double x = (cell + rng.unit()) / static_cast<double>(m_cumulative.size());
    return std::min(x, 1.0);
  }

 private:
  std::vector<double> m_cumulative;
};

void requirePositive(double value, const char* what) {
  if (!(value > 0.0) || !std::isfinite(value)) {
    throw UsageError(std::string(what) + " must be a positive number");
  }
}

// Points outside the square are drawn again, and with a spread much wider than the square
// nearly all of them are: a standard deviation above 1 would make the generator run almost
// forever for a shape that is already close to uniform at 1.
void requireSpread(double value, const char* what) {
  requirePositive(value, what);
  if (value > 1.0) {
    throw UsageError(std::string(what) + " must be at most 1 (the side of the unit square)");
  }
}

}  // namespace

const std::vector<std::string>& distributionNames() {
  static const std::vector<std::string> names = {"uniform", "gaussian", "clustered", "zipf"};
  return names;
}

std::vector<GenPoint> generatePoints(const std::string& distribution, long n,
                                     const GenOptions& options) {
  if (n < 0) {
    throw UsageError("the number of points must not be negative");
  }
  Xoshiro256 rng(options.seed);
  std::vector<GenPoint> points;
  points.reserve(static_cast<std::size_t>(n));
  if (distribution == "uniform") {
    for (long i = 0; i < n; ++i) {
      const double x = rng.unit();
      points.push_back({x, rng.unit()});
    }
  } else if (distribution == "gaussian") {
    requireSpread(options.sigma, "--sigma");
    for (long i = 0; i < n; ++i) {
      points.push_back(gaussianPoint(rng, 0.5, 0.5, options.sigma));
    }
  } else if (distribution == "clustered") {
    requireSpread(options.clusterSigma, "--cluster-sigma");
    if (options.clusters < 1) {
      throw UsageError("--clusters must be at least 1");
    }
    std::vector<GenPoint> centres;
    for (int c = 0; c < options.clusters; ++c) {
      const double x = rng.unit();
      centres.push_back({x, rng.unit()});
    }
    for (long i = 0; i < n; ++i) {
      const auto c = static_cast<std::size_t>(rng.next() % static_cast<std::uint64_t>(centres.size()));
      points.push_back(gaussianPoint(rng, centres[c].x, centres[c].y, options.clusterSigma));
    }
  } else if (distribution == "zipf") {
    requirePositive(options.skew, "--skew");
    const ZipfAxis axis(options.skew, 1000);
    for (long i = 0; i < n; ++i) {
      const double x = axis.draw(rng);
      points.push_back({x, axis.draw(rng)});
    }
  } else {
    throw UsageError("unknown distribution '" + distribution +
                     "' (uniform, gaussian, clustered or zipf)");
  }
  return points;
}

void writeRawPoints(std::ostream& out, const std::vector<GenPoint>& points) {
  char line[96];
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int length = std::snprintf(line, sizeof line, "%zu %.17g %.17g\n", i + 1, points[i].x,
                                     points[i].y);
    out.write(line, length);
  }
}

std::string formatRawPoints(const std::vector<GenPoint>& points) {
  std::ostringstream out;
  writeRawPoints(out, points);
  return out.str();
}

void writeRawPointFile(const std::string& path, const std::vector<GenPoint>& points) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      throw InputError(parent.string() + ": cannot create the folder: " + ec.message());
    }
  }
  AtomicFile target(path);
  {
    std::ofstream out(target.tempPath(), std::ios::binary | std::ios::trunc);
    writeRawPoints(out, points);
    out.flush();
    if (!out) {
      throw InputError(path + ": cannot write the file");
    }
  }
  target.commit();
}

}  // namespace rknn::tools
