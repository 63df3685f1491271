// Writing the result file so that it never appears half-written under its final name.
#pragma once

#include <string>

namespace rknn {

// Writes `content` to a temporary file in the folder of `path`, then renames it to `path`
// (replacing an existing file). Returns an empty string on success, otherwise the reason.
std::string writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace rknn
