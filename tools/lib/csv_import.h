// Importing real point data: two chosen columns of a CSV file (for example longitude and
// latitude), scaled into the unit square with the aspect ratio kept.
#pragma once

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

// Reads the points of `in` (named `name` in messages). A row whose chosen fields are missing or
// not finite numbers throws rknn::InputError naming the file and the line, unless skipBad is
// set; an unknown header name or a file without any point throws rknn::InputError too.
// Blank lines are ignored. The larger of the two extents maps onto [0, 1].
CsvImport importCsv(std::istream& in, const std::string& name, const CsvOptions& options);

}  // namespace rknn::tools
