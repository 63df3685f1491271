// The tools' options, parsed by CLI11, refused in this workbench's own words: "unknown option
// --x", "--x needs a value". Values arrive as text and each tool checks them itself, so that a
// refusal names the value as typed and says what would be accepted.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace rknn::tools {

// An App without CLI11's own help flag (each tool prints its own usage on --help) and that keeps
// its arguments' order: options anywhere, the positional ones collected in `positional`.
void prepareApp(CLI::App& app, std::vector<std::string>* positional);

// Parses `args` (without the program's name); throws rknn::UsageError for an unknown option, a
// missing value or a value given to a flag.
void parseOptions(CLI::App& app, const std::vector<std::string>& args);

}  // namespace rknn::tools
