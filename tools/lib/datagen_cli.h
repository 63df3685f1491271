// The command line of rknn_datagen: generate a synthetic point set, or import one from a CSV
// file, as a raw point file that rtree_gen reads.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rknn::tools {

// The usage text.
std::string datagenUsage(const std::string& program);

// Runs rknn_datagen with its arguments (args[0] is the program name). Prints the written file's
// path on out, messages on err. Returns 0, 1 (unreadable input or unwritable output) or 2 (bad
// command line).
int runDatagen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace rknn::tools
