// Parameter conversion, start-up checks and file naming of the query program.
#include "driver/params.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "common/errors.h"

namespace rknn {

const char* usageText() {
  // The pieces are kept as they have always been printed, blanks and all: scripts match on them.
  return "USAGE: requires 10 parameters\n"
         " 1.  #facilities \n"
         " 2.  facility distribution \n"
         " 3.  Facility RTree Node Size (in K)\n"
         " 4.  #queries \n "
         " 5.  k \n 6.  #users \n 7.  users distribution\n 8.  User RTree Node Size (in K) \n 9.  "
         "Buffersize (use 1 for no buffer)\n10.  Algo: SIXMONO = 1; FINCHMONO =2; TPLMONO =3; "
         "InfZoneMONO = 4; SLICEMONO = 5; SIXBRNN = 6; FINCHBRNN = 7; TPLBRNN = 8;  InfZoneBRNN = "
         "9; SLICEBRNN = 10;\n"
         "11. Number of Partition";
}

int parseDecimal(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

bool decimalFitsInt(const std::string& text) {
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
}

namespace {

const char* const kParameterNames[kParameterCount + 1] = {
    "",           "#facilities", "facility distribution", "Facility RTree Node Size", "#queries",
    "k",          "#users",      "users distribution",    "User RTree Node Size",     "Buffersize",
    "Algo",       "Number of Partition"};

// A value beyond an int would wrap into another one (2^32 + 10 into 10), and the run would carry
// out one experiment under the name of another.
int parameterValue(const QueryParams& p, int position) {
  const std::string& text = p.text(position);
  if (!decimalFitsInt(text)) {
    throw UsageError("parameter " + std::to_string(position) + " (" +
                     kParameterNames[position] + ") is out of range (at most " +
                     std::to_string(INT_MAX) + "), got \"" + text + "\"");
  }
  return parseDecimal(text);
}

}  // namespace

QueryParams parseParams(int argc, char** argv) {
  if (argc != kParameterCount + 1) {
    throw UsageError("expected " + std::to_string(kParameterCount) + " parameters, got " +
                     std::to_string(argc - 1));
  }
  QueryParams p;
  p.texts.assign(argv + 1, argv + argc);
  p.facilities = parameterValue(p, 1);
  p.fDist = p.text(2);
  p.nodeSizeK = parameterValue(p, 3);
  p.numQ = parameterValue(p, 4);
  p.k = parameterValue(p, 5);
  p.users = parameterValue(p, 6);
  p.uDist = p.text(7);
  p.bufferSize = parameterValue(p, 9);
  p.algoNum = parameterValue(p, 10);
  p.pNum = parameterValue(p, 11);
  return p;
}

namespace {

[[noreturn]] void reject(int position, const char* name, const std::string& problem,
                         const QueryParams& p) {
  throw UsageError("parameter " + std::to_string(position) + " (" + name + ") " + problem +
                   ", got \"" + p.text(position) + "\"");
}

bool isSlice(int algo) { return algo == 5 || algo == 10; }

}  // namespace

void validateParams(const QueryParams& p) {
  if (p.facilities < 0) reject(1, "#facilities", "must not be negative", p);
  // The report divides by the number of queries.
  if (p.numQ < 1) reject(4, "#queries", "must be at least 1", p);
  if (p.k < 1) reject(5, "k", "must be at least 1", p);
  // A buffer must hold at least the node just read.
  if (p.bufferSize < 1) reject(9, "Buffersize", "must be at least 1", p);
  // SLICE divides the plane into pNum partitions; one partition has no angular bounds.
  if (isSlice(p.algoNum) && p.pNum < 2) {
    reject(11, "Number of Partition", "must be at least 2 for SLICE", p);
  }
}

namespace {

std::string treeName(int nodeSizeK, int count, const std::string& distribution) {
  return "../RTrees/" + std::to_string(nodeSizeK) + "K_" + std::to_string(count) + "_" +
         std::to_string(2) + "d_" + distribution;
}

}  // namespace

std::string facilityTreeName(const QueryParams& p) {
  return treeName(p.nodeSizeK, p.facilities, p.fDist);
}

// The user tree carries the facility tree's node size: parameter 8 names no file.
std::string userTreeName(const QueryParams& p) { return treeName(p.nodeSizeK, p.users, p.uDist); }

std::string resultFileName(const std::string& prefix, const QueryParams& p) {
  std::ostringstream name;
  name << prefix << p.text(1) << "f_" << p.text(2) << "_" << p.text(3) << "K_" << p.text(11)
       << "Partition" << "_FTree_" << p.text(4) << "queries_" << p.text(5) << "k_" << p.text(6)
       << "u_" << p.text(7) << "_" << p.text(8) << "K_UTree_" << p.text(9) << "buffer_" << 2
       << "d.txt";
  return name.str();
}

}  // namespace rknn
