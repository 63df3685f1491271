// The raw point file tokenizer and number checks.
#include "tools/lib/raw_points.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <ios>

#include "common/errors.h"
#include "common/text_input.h"

namespace rknn::tools {

namespace {

// No number of a raw point file is nearly this long; a longer word means the file is something
// else (a device such as /dev/zero would otherwise be read as one endless word).
constexpr std::size_t kLongestWord = 1024;

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string shown(const std::string& word) { return printable(word); }

}  // namespace

RawPointReader::RawPointReader(std::istream& in, std::string name)
    : m_in(in), m_name(std::move(name)) {}

void RawPointReader::fail(long line, const std::string& problem) const {
  throw InputError(m_name + ": line " + std::to_string(line) + ": " + problem);
}

bool RawPointReader::nextToken(std::string& token, long& line) {
  try {
    return readToken(token, line);
  } catch (const std::ios_base::failure& e) {
    // The stream buffer reports a failing read (a folder, a device error) by throwing.
    throw InputError(m_name + ": cannot read the file: " + e.what());
  }
}

bool RawPointReader::fill() {
  if (m_buffer.empty()) m_buffer.resize(std::size_t{1} << 15);
  const std::streamsize got =
      m_in.rdbuf()->sgetn(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
  if (got <= 0) {
    m_pos = m_end = nullptr;
    return false;
  }
  m_pos = m_buffer.data();
  m_end = m_pos + got;
  return true;
}

bool RawPointReader::readToken(std::string& token, long& line) {
  token.clear();
  while (true) {
    if (m_pos == m_end && !fill()) {
      return false;
    }
    const char c = *m_pos;
    if (!isSpace(c)) {
      break;
    }
    if (c == '\n') {
      ++m_line;
    }
    ++m_pos;
  }
  line = m_line;
  while (true) {
    const char* start = m_pos;
    while (m_pos != m_end && !isSpace(*m_pos)) {
      ++m_pos;
    }
    token.append(start, m_pos);
    if (token.size() > kLongestWord) {
      fail(line, "a word of more than " + std::to_string(kLongestWord) +
                     " characters, not an \"id x y\" triple");
    }
    // A token may go on in the next piece of the input.
    if (m_pos != m_end || !fill()) {
      return true;
    }
  }
}

double RawPointReader::parseCoordinate(const std::string& token, long line,
                                       const char* what) const {
  // from_chars is exact like strtod and much faster; what it does not take whole (a sign, a
  // hexadecimal number, a value out of range) is left to strtod, which decides as before.
  double value = 0.0;
  const char* first = token.data();
  const char* last = first + token.size();
  const auto fast = std::from_chars(first, last, value);
  if (fast.ec == std::errc() && fast.ptr == last) {
    if (!std::isfinite(value)) {
      fail(line, "the " + std::string(what) + " coordinate '" + token + "' is not finite");
    }
    return value;
  }
  errno = 0;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  if (end == token.c_str() || end != token.c_str() + token.size()) {
    fail(line, "the " + std::string(what) + " coordinate '" + shown(token) + "' is not a number");
  }
  if (!std::isfinite(value)) {
    fail(line, "the " + std::string(what) + " coordinate '" + token + "' is not finite");
  }
  return value;
}

long RawPointReader::parseIdentifier(const std::string& token, long line) const {
  // from_chars takes what strtol takes but a sign '+' or leading white space, and gives the same
  // value; anything else is left to strtol, which decides as before.
  long id = 0;
  const char* first = token.data();
  const char* last = first + token.size();
  const auto fast = std::from_chars(first, last, id);
  if (fast.ec == std::errc() && fast.ptr == last) {
    if (id > INT32_MAX || id < -static_cast<long>(INT32_MAX)) {
      fail(line, "the identifier '" + token + "' does not fit in 32 bits");
    }
    return id;
  }
  errno = 0;
  char* end = nullptr;
  id = std::strtol(token.c_str(), &end, 10);
  if (end == token.c_str() || end != token.c_str() + token.size()) {
    fail(line, "the identifier '" + shown(token) + "' is not an integer");
  }
  // The tree file stores minus the identifier in 32 bits.
  if (errno == ERANGE || id > INT32_MAX || id < -static_cast<long>(INT32_MAX)) {
    fail(line, "the identifier '" + token + "' does not fit in 32 bits");
  }
  return id;
}

bool RawPointReader::next(RawPoint& point) {
  std::string& token = m_token;
  long line = 0;
  if (!nextToken(token, line)) {
    return false;
  }
  const long id = parseIdentifier(token, line);
  point.id = id;
  point.line = line;
  long coordLine = 0;
  if (!nextToken(token, coordLine)) {
    fail(line, "the point with identifier " + std::to_string(id) +
                   " is cut short: x and y are missing");
  }
  point.x = parseCoordinate(token, coordLine, "x");
  point.xLine = coordLine;
  if (!nextToken(token, coordLine)) {
    fail(line, "the point with identifier " + std::to_string(id) + " is cut short: y is missing");
  }
  point.y = parseCoordinate(token, coordLine, "y");
  point.yLine = coordLine;
  return true;
}

}  // namespace rknn::tools
