// rknn_verify: runs an experiment exactly as the query program sets it up (same parameters, same
// trees, same query set, same algorithm), then checks every query's answer set against the
// brute-force reference computed from the loaded trees.
#pragma once

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "algorithms/reference/point_record.h"

namespace rknn {
struct QueryParams;
}

namespace rknn::tools {

// The ids one answer set lacks and the ids it has in excess, against the reference; ascending.
struct AnswerDifference {
  std::vector<int> missing;
  std::vector<int> extra;
  bool empty() const { return missing.empty() && extra.empty(); }
};

AnswerDifference compareAnswers(const std::set<int>& got, const std::set<int>& expected);

// The reference answer set of query q (1..numQ).
using ReferenceAnswers = std::function<std::set<int>(int q)>;

// Compares queryTable[q]->rknnSet with reference(q) for q = 1..numQ. Writes one line per query
// that differs ("query <q> at (<x>, <y>): ..." with the missing and the extra ids), then the
// algorithm's and the reference's average answer counts and the line
// "rknn_verify: <D> of <numQ> queries differ". Returns D.
int reportDifferences(const ReferenceAnswers& reference, std::ostream& out);

// The numbers whose registry row is of the monochromatic kind answer with facilities; every other
// number with users (the bounds mode answers with InfZone's bichromatic answers).
bool isMonochromaticNumber(int algo);

// Every facility of facilityTable, and every user (data entry) of Utree.
std::vector<PointRecord> facilityRecords();
std::vector<PointRecord> userRecords();

// The brute force of the loaded run for algorithm `algo` and parameter k: monochromatic numbers
// leave out the query's own facility (queryOwnFacility).
ReferenceAnswers bruteForceReference(int algo, int kValue);

// The whole run of rknn_verify after its parameters are checked; returns the exit status (0: no
// query differs, 1: some query differs). Throws rknn::UsageError for a number that runs no
// algorithm and rknn::InputError for unreadable input, as the query program does.
int runVerification(const QueryParams& params);

// The line printed above the query program's usage text.
const char* verifyUsageHeader();

}  // namespace rknn::tools
