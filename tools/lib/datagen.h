// Synthetic point sets for the workbench, in the unit square, and the raw point file writer.
// The same seed and parameters give byte-identical files everywhere: the generator is our own,
// and the only library functions used are log, sqrt, cos, sin and pow of the C maths library.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace rknn::tools {

struct GenPoint {
  double x;
  double y;
};

struct GenOptions {
  std::uint64_t seed = 1;
  double sigma = 0.15;         // gaussian: standard deviation around (0.5, 0.5), at most 1
  int clusters = 10;           // clustered: number of centres, uniform in the square
  double clusterSigma = 0.05;  // clustered: standard deviation around each centre, at most 1
  double skew = 1.0;           // zipf: exponent of the per-axis rank distribution
};

// The distribution names the generator knows.
const std::vector<std::string>& distributionNames();

// n points of the named distribution; an unknown name or a parameter out of range throws
// rknn::UsageError. Gaussian points are drawn again until they fall inside the square.
std::vector<GenPoint> generatePoints(const std::string& distribution, long n,
                                     const GenOptions& options);

// The raw point file text: one "id x y" line per point, ids 1..n, with 17 significant digits
// so that the very same doubles come back when the file is read.
void writeRawPoints(std::ostream& out, const std::vector<GenPoint>& points);
std::string formatRawPoints(const std::vector<GenPoint>& points);

// Writes the points as a raw point file at path, through a temporary file in the same folder,
// creating the folder when missing; throws rknn::InputError when that fails.
void writeRawPointFile(const std::string& path, const std::vector<GenPoint>& points);

}  // namespace rknn::tools
