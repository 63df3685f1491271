// The eleven positional parameters of the query program: conversion, the start-up checks, and the
// names of the two tree files and of the result file that are derived from them.
#pragma once

#include <string>
#include <vector>

namespace rknn {

inline constexpr int kParameterCount = 11;

// The parameters as typed (texts[0] is parameter 1) and their converted values.
struct QueryParams {
  std::vector<std::string> texts;
  int facilities = 0;      // 1: #facilities
  std::string fDist;       // 2: facility distribution
  int nodeSizeK = 0;       // 3: node size (in K) of both tree file names
  int numQ = 0;            // 4: #queries
  int k = 0;               // 5
  int users = 0;           // 6: #users
  std::string uDist;       // 7: users distribution
  int bufferSize = 0;      // 9
  int algoNum = 0;         // 10
  int pNum = 0;            // 11: number of SLICE partitions
  const std::string& text(int position) const { return texts.at(position - 1); }
};

// The usage text, without its final line end.
const char* usageText();

// Base-10 strtol semantics: leading white space and a sign are accepted, the leading digits are
// taken, anything else yields 0. The value is then narrowed to int as the parameters are stored.
int parseDecimal(const std::string& text);

// Whether parseDecimal gives the value strtol reads from `text`, that is, whether it fits an int.
bool decimalFitsInt(const std::string& text);

// Converts the eleven argument texts (argv[1..11]). Throws rknn::UsageError for any other count,
// and for a numeric parameter beyond the range of an int, naming it.
QueryParams parseParams(int argc, char** argv);

// Rejects values the run cannot work with (numQ, k, BUFFERSIZE below 1, fewer than two SLICE
// partitions, a negative facility count), each with one line naming the parameter.
void validateParams(const QueryParams& params);

// "../RTrees/" + node size + "K_" + count + "_2d_" + distribution, from the converted numbers.
std::string facilityTreeName(const QueryParams& params);
std::string userTreeName(const QueryParams& params);

// The prefix, then the parameters as typed, ending in "2d.txt".
std::string resultFileName(const std::string& prefix, const QueryParams& params);

}  // namespace rknn
