// Writing the result file so that it never appears half-written under its final name.
#pragma once

#include <string>

namespace rknn {

// Writes `content` to a temporary file in the folder of `path`, flushes it to disk and renames it
// to `path` (replacing an existing file), then flushes the folder. Returns an empty string on
// success, otherwise the reason. The temporary file goes on failure and on SIGINT, SIGTERM or
// SIGHUP; one left by a harder kill goes with the next write of the same path.
std::string writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace rknn
