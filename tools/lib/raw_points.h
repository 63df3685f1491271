// Reading a raw point file: white-space separated triples "id x y" (line breaks are white space
// like any other). Every token is checked, and a damaged file is reported with its line number.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace rknn::tools {

struct RawPoint {
  long id;
  double x;
  double y;
  long line;   // line of the identifier, counted from 1
  long xLine;  // lines of the two coordinates (a triple may span lines)
  long yLine;
};

class RawPointReader {
 public:
  // `name` is the file name used in messages; `in` must outlive the reader.
  RawPointReader(std::istream& in, std::string name);

  // The next triple, or false at the end of the input. A token that is not a number, a
  // coordinate that is not finite, an identifier beyond 32 bits, or a triple cut short by the
  // end of the input throws rknn::InputError naming the file, the line and the problem.
  bool next(RawPoint& point);

 private:
  // The next token and its line; false at the end of the input.
  bool nextToken(std::string& token, long& line);
  bool readToken(std::string& token, long& line);
  [[noreturn]] void fail(long line, const std::string& problem) const;
  long parseIdentifier(const std::string& token, long line) const;
  double parseCoordinate(const std::string& token, long line, const char* what) const;

  // Refills the buffer from the stream; false at its end.
  bool fill();

  std::istream& m_in;
  std::string m_name;
  long m_line = 1;
  // The input is read in large pieces and cut into tokens here: a character at a time through
  // the stream buffer took longer than converting the numbers.
  std::vector<char> m_buffer;
  const char* m_pos = nullptr;  // next unread character
  const char* m_end = nullptr;  // end of the characters read
  std::string m_token;          // kept so that its memory is reused from token to token
};

}  // namespace rknn::tools
