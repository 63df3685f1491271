// Reading text input that may be anything (a device, a binary file): lines of a bounded length,
// and words shown safely in a message.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace rknn {

// The text as a message shows it: each control character as \xNN (a NUL would cut the line short,
// others garble it).
std::string printable(const std::string& text);

enum class LineRead { Line, End, TooLong };
// The next line of `in` without its line end into `line`: Line (a last line without its end
// counts), End when nothing is left, TooLong when `limit` characters came without a line end
// (a device such as /dev/zero would otherwise be read as one endless line).
LineRead readBoundedLine(std::istream& in, std::string& line, std::size_t limit);

}  // namespace rknn
