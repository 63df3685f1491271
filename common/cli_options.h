// The programs' options, parsed by CLI11, refused in this workbench's own words: "unknown option
// --x", "--x needs a value". Values arrive as text and each program checks them itself, so that a
// refusal names the value as typed and says what would be accepted.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace rknn {

// An App without CLI11's own help flag (each program prints its own usage on --help) and that keeps
// its arguments' order: options anywhere, the positional ones collected in `positional`.
void prepareApp(CLI::App& app, std::vector<std::string>* positional);

// Parses `args` (without the program's name); throws rknn::UsageError for an unknown option, a
// missing value or a value given to a flag.
void parseOptions(CLI::App& app, const std::vector<std::string>& args);

// Parses the options at the front of `args`, up to the first argument that is none of app's
// options (a positional parameter, or an option app does not know), and returns that argument
// and every one after it, untouched and in order: for a program whose options come before
// positional parameters that it reads itself. Throws rknn::UsageError for a missing value or a
// value given to a flag.
std::vector<std::string> parseLeadingOptions(CLI::App& app, const std::vector<std::string>& args);

// Parses app's options wherever they stand in `args` and returns every other argument in order,
// an unknown option among them: for a program whose parameters may themselves start with '-'
// (a file name), which it reads itself. app must have no positional option of its own. Throws
// rknn::UsageError for a missing value or a value given to a flag.
std::vector<std::string> parseKnownOptions(CLI::App& app, const std::vector<std::string>& args);

}  // namespace rknn
