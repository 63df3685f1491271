// Importing real point data: two chosen columns of a CSV file (for example longitude and
// latitude), scaled into the unit square with the aspect ratio kept.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "tools/lib/datagen.h"

namespace rknn::tools {

struct CsvOptions {
  // A column is a 1-based number or a header name; a name means the first line is a header.
  std::string xColumn;
  std::string yColumn;
  bool header = false;   // the first line is a header even with numbered columns
  char delimiter = ',';
  bool skipBad = false;  // skip rows that do not parse instead of stopping
};

struct CsvImport {
  std::vector<GenPoint> points;  // scaled into [0, 1] x [0, 1]
  long skippedRows = 0;
};

// Splits one CSV line into fields; fields may be quoted with ", a doubled "" standing for ".
std::vector<std::string> splitCsvLine(const std::string& line, char delimiter);

// The points of `in` (named `name` in messages) in the file's own coordinates; the same
// refusals as importCsv.
CsvImport readCsvPoints(std::istream& in, const std::string& name, const CsvOptions& options);

// The map of imported coordinates into the unit square: x' = (x - x0) / span, the same for y,
// one scale for both axes so that shapes and the relative positions of several files are kept.
struct Frame {
  double x0 = 0;
  double y0 = 0;
  double span = 1;
};

// The frame whose square just holds every point of the sets (the longer side spans [0, 1]);
// throws rknn::InputError (naming `name`) when the coordinates span more than a double holds.
Frame frameOf(const std::vector<const std::vector<GenPoint>*>& sets, const std::string& name);

// The points mapped through the frame. A point that falls outside the unit square (only with a
// frame made for other points) throws rknn::InputError naming `name` and the point.
std::vector<GenPoint> applyFrame(const Frame& frame, const std::vector<GenPoint>& points,
                                 const std::string& name);

// The frame file: a comment line, then "x0 V", "y0 V" and "span V" with 17 significant digits,
// which read back as the very same doubles.
std::string formatFrame(const Frame& frame);
// Throws rknn::InputError naming `name` for a file that is not one.
Frame parseFrame(std::istream& in, const std::string& name);

// An axis-parallel box in the file's coordinates.
struct Box {
  double minX, minY, maxX, maxY;
  bool holds(const GenPoint& p) const {
    return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY;
  }
};

// The points in a random order drawn from `seed` (the generator's own, the same everywhere).
void shuffleSeeded(std::vector<GenPoint>& points, std::uint64_t seed);

// Reads the points of `in` (named `name` in messages). A row whose chosen fields are missing or
// not finite numbers throws rknn::InputError naming the file and the line, unless skipBad is
// set; an unknown header name or a file without any point throws rknn::InputError too.
// Blank lines are ignored. The larger of the two extents maps onto [0, 1].
CsvImport importCsv(std::istream& in, const std::string& name, const CsvOptions& options);

}  // namespace rknn::tools
