// CSV parsing and scaling of imported points.
#include "tools/lib/csv_import.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/errors.h"
#include "common/text_input.h"

namespace rknn::tools {

namespace {

std::string trim(const std::string& s) {
  const std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) {
    return "";
  }
  const std::size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

bool isNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The 0-based index of a column given by number (from 1) or by header name.
std::size_t columnIndex(const std::string& column, const std::vector<std::string>& header,
                        const std::string& name) {
  if (isNumber(column)) {
    errno = 0;
    const unsigned long number = std::strtoul(column.c_str(), nullptr, 10);
    if (number == 0 || errno == ERANGE) {
      throw UsageError("column '" + column + "': columns are numbered from 1");
    }
    return number - 1;
  }
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (trim(header[i]) == column) {
      return i;
    }
  }
  throw InputError(name + ": line 1: the header has no column '" + column + "'");
}

}  // namespace

std::vector<std::string> splitCsvLine(const std::string& line, char delimiter) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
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

CsvImport importCsv(std::istream& in, const std::string& name, const CsvOptions& options) {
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

  double minX = raw[0].x, maxX = raw[0].x, minY = raw[0].y, maxY = raw[0].y;
  for (const GenPoint& p : raw) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // One scale for both axes keeps the shapes; the longer side spans [0, 1] exactly.
  double span = std::max(maxX - minX, maxY - minY);
  if (!(span > 0.0) || !std::isfinite(span)) {
    if (!std::isfinite(span)) {
      throw InputError(name + ": the coordinates span more than a double can hold");
    }
    span = 1.0;  // every point is the same: it goes to the origin
  }
  result.points.reserve(raw.size());
  for (const GenPoint& p : raw) {
    result.points.push_back({std::min((p.x - minX) / span, 1.0), std::min((p.y - minY) / span, 1.0)});
  }
  return result;
}

}  // namespace rknn::tools
