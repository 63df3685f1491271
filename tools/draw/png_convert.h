// Turning the SVG into PNG with rsvg-convert (Debian's librsvg2-bin), run directly with an
// argument vector: the file names never pass through a shell.
#pragma once

#include <string>

namespace rknn::draw {

// The full path of rsvg-convert found along PATH, or an empty string.
std::string findRsvgConvert();

// Converts svgPath into pngPath with the program at `converter`; throws rknn::InputError when it
// cannot be started or reports a failure.
void convertToPng(const std::string& converter, const std::string& svgPath,
                  const std::string& pngPath);

}  // namespace rknn::draw
