// CSV parsing and scaling of imported points.
#include "tools/lib/csv_import.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/errors.h"
#include "common/text_input.h"
#include "tools/lib/random.h"

namespace rknn::tools {

namespace {

// Turns two columns of delimited text into points of the unit square. Rows are first parsed into
// raw coordinates and scaled only afterwards, because the scale depends on the extremes of the
// whole input. The header, if there is one, is consumed first so that columnIndex can settle both
// columns before any row is split. Bad column numbers raise UsageError, problems in the input
// InputError.
std::string trim(const std::string& s) {
  const std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) {
    return "";
  }
  const std::size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

// Digits only: -1, 1.5 and the empty string count as header names.
bool isNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The 0-based index of a column given by number (from 1) or by header name.
std::size_t columnIndex(const std::string& column, const std::vector<std::string>& header,
                        const std::string& name) {
  if (isNumber(column)) {
    // strtoul leaves errno alone on success, so a stale ERANGE would reject a valid number.
    errno = 0;
    const unsigned long number = std::strtoul(column.c_str(), nullptr, 10);
    if (number == 0 || errno == ERANGE) {
      throw UsageError("column '" + column + "': columns are numbered from 1");
    }
    return number - 1;
  }
  for (std::size_t i = 0; i < header.size(); ++i) {
    // Only the header's side is trimmed; of duplicate names the first wins.
    if (trim(header[i]) == column) {
      return i;
    }
  }
  throw InputError(name + ": line 1: the header has no column '" + column + "'");
}

}  // namespace

// Inside quotes the delimiter is plain data: a,"b,c",d gives a, then b,c, then d. A quote left
// open takes the rest of the line.
std::vector<std::string> splitCsvLine(const std::string& line, char delimiter) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Must be tested before the lone quote, or the first of a doubled pair would end the quoted
      // part.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == delimiter) {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  // The last field has no delimiter after it, so "a," gives two fields and an empty line one.
  fields.push_back(field);
  return fields;
}

namespace {

// A CSV line of real data has a few dozen columns; a line beyond this is no CSV file (a device
// such as /dev/zero would otherwise be read as one endless line).
constexpr std::size_t kLongestCsvLine = std::size_t{1} << 20;

bool boundedGetline(std::istream& in, std::string& line, const std::string& name, long number) {
  const LineRead got = readBoundedLine(in, line, kLongestCsvLine);
  if (got == LineRead::TooLong) {
    throw InputError(name + ": line " + std::to_string(number) + ": longer than " +
                     std::to_string(kLongestCsvLine) + " characters, not a CSV line");
  }
  return got == LineRead::Line;
}

}  // namespace

CsvImport readCsvPoints(std::istream& in, const std::string& name, const CsvOptions& options) {
  const bool header = options.header || !isNumber(options.xColumn) || !isNumber(options.yColumn);
  std::string line;
  long lineNumber = 0;
  std::vector<std::string> headerFields;
  if (header) {
    if (!boundedGetline(in, line, name, lineNumber + 1)) {
      throw InputError(name + ": the file is empty, no header line");
    }
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    headerFields = splitCsvLine(line, options.delimiter);
  }
  const std::size_t xIndex = columnIndex(options.xColumn, headerFields, name);
  const std::size_t yIndex = columnIndex(options.yColumn, headerFields, name);

  CsvImport result;
  std::vector<GenPoint> raw;
  while (boundedGetline(in, line, name, lineNumber + 1)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (trim(line).empty()) {
      continue;
    }
    const std::vector<std::string> fields = splitCsvLine(line, options.delimiter);
    std::string problem;
    double values[2] = {0.0, 0.0};
    const std::size_t indices[2] = {xIndex, yIndex};
    for (int axis = 0; axis < 2 && problem.empty(); ++axis) {
      const std::size_t index = indices[axis];
      if (index >= fields.size()) {
        problem = "column " + std::to_string(index + 1) + " is missing (the row has " +
                  std::to_string(fields.size()) + ")";
        break;
      }
      const std::string text = trim(fields[index]);
      errno = 0;
      char* end = nullptr;
      values[axis] = std::strtod(text.c_str(), &end);
      if (text.empty() || end != text.c_str() + text.size()) {
        problem = "column " + std::to_string(index + 1) + " '" + text + "' is not a number";
      } else if (!std::isfinite(values[axis])) {
        problem = "column " + std::to_string(index + 1) + " '" + text + "' is not finite";
      }
    }
    if (!problem.empty()) {
      if (!options.skipBad) {
        throw InputError(name + ": line " + std::to_string(lineNumber) + ": " + problem);
      }
      ++result.skippedRows;
      continue;
    }
    raw.push_back({values[0], values[1]});
  }
  if (in.bad()) {
    throw InputError(name + ": cannot read the file");
  }
  if (raw.empty()) {
    throw InputError(name + ": no point to import");
  }

  result.points = std::move(raw);
  return result;
}

Frame frameOf(const std::vector<const std::vector<GenPoint>*>& sets, const std::string& name) {
  bool any = false;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (const std::vector<GenPoint>* set : sets) {
    for (const GenPoint& p : *set) {
      if (!any) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        any = true;
      }
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  Frame frame{minX, minY, std::max(maxX - minX, maxY - minY)};
  if (!std::isfinite(frame.span)) {
    throw InputError(name + ": the coordinates span more than a double can hold");
  }
  if (!(frame.span > 0.0)) {
    frame.span = 1.0;  // every point is the same: it goes to the origin
  }
  return frame;
}

std::vector<GenPoint> applyFrame(const Frame& frame, const std::vector<GenPoint>& points,
                                 const std::string& name) {
  // The frame's own far corner can land a rounding above 1; a point beyond that lies outside.
  constexpr double kRoundingAboveOne = 1e-12;
  std::vector<GenPoint> mapped;
  mapped.reserve(points.size());
  for (const GenPoint& p : points) {
    const double x = (p.x - frame.x0) / frame.span;
    const double y = (p.y - frame.y0) / frame.span;
    if (!(x >= 0.0 && y >= 0.0 && x <= 1.0 + kRoundingAboveOne && y <= 1.0 + kRoundingAboveOne)) {
      char text[160];
      std::snprintf(text, sizeof text, "%.17g, %.17g", p.x, p.y);
      throw InputError(name + ": the point (" + text +
                       ") lies outside the frame's square; --clip keeps only the points inside");
    }
    mapped.push_back({std::min(x, 1.0), std::min(y, 1.0)});
  }
  return mapped;
}

std::string formatFrame(const Frame& frame) {
  char text[256];
  std::snprintf(text, sizeof text,
                "# rknn_datagen frame: x' = (x - x0) / span, y' = (y - y0) / span\n"
                "x0 %.17g\ny0 %.17g\nspan %.17g\n",
                frame.x0, frame.y0, frame.span);
  return text;
}

Frame parseFrame(std::istream& in, const std::string& name) {
  Frame frame;
  bool seen[3] = {false, false, false};
  std::string line;
  long number = 0;
  while (boundedGetline(in, line, name, number + 1)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string text = blank == std::string::npos ? "" : trim(line.substr(blank + 1));
    const int index = key == "x0" ? 0 : key == "y0" ? 1 : key == "span" ? 2 : -1;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (index < 0 || text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) ||
        (index == 2 && !(value > 0))) {
      throw InputError(name + ": line " + std::to_string(number) +
                       ": not a frame line (x0, y0 or span and a finite number, span above 0)");
    }
    (index == 0 ? frame.x0 : index == 1 ? frame.y0 : frame.span) = value;
    seen[index] = true;
  }
  if (!seen[0] || !seen[1] || !seen[2]) {
    throw InputError(name + ": not a frame file of rknn_datagen import (needs x0, y0 and span)");
  }
  return frame;
}

void shuffleSeeded(std::vector<GenPoint>& points, std::uint64_t seed) {
  Xoshiro256 random(seed);
  for (std::size_t i = points.size(); i > 1; --i) {
    // Fisher-Yates: position i - 1 takes one of the first i points, each as likely.
    const std::size_t j = std::min(i - 1, static_cast<std::size_t>(random.unit() * i));
    std::swap(points[i - 1], points[j]);
  }
}

CsvImport importCsv(std::istream& in, const std::string& name, const CsvOptions& options) {
  CsvImport result = readCsvPoints(in, name, options);
  const Frame frame = frameOf({&result.points}, name);
  result.points = applyFrame(frame, result.points, name);
  return result;
}

}  // namespace rknn::tools
