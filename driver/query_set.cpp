// Building the query set: the facility table and one record per query, from the source that the
// facility distribution selects.
#include "driver/query_set.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/text_input.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/query_record.h"
#include "run/experiment.h"

namespace {

void recordFacility(FacilityTable& table, const CEntry& entry) {
  const long id = -entry.m_id;
  // Checked before the slot is written, so that a too small parameter 1 is reported instead of
  // writing outside the table.
  if (id < 1) {
    throw rknn::InputError("facility tree holds an invalid facility id " + std::to_string(id));
  }
  if (id > ex().max_Facilities) {
    throw rknn::UsageError("parameter 1 (#facilities) is " + std::to_string(ex().max_Facilities) +
                           ", smaller than facility id " + std::to_string(id) +
                           " in the facility tree");
  }
  table.set(id, CPoint(entry.m_mbr->getLow(0), entry.m_mbr->getLow(1)));
}

}  // namespace

void loadFacilityTable() {
  // Every data entry of the loaded facility tree, depth-first from the root. The tree is already
  // in memory, so nothing here counts as a node read. The table is filled aside and takes the
  // place of the old one only when every id is valid.
  FacilityTable table;
  table.reset(ex().max_Facilities > 0 ? ex().max_Facilities : 0);
  std::vector<CNode*> stack{ex().Ftree->getRoot()};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    if (node->isLeaf()) {
      for (long i = 0; i < node->m_numEntries; ++i) recordFacility(table, *node->getEntry(i));
    } else {
      for (long i = 0; i < node->m_numEntries; ++i) {
        auto* child = static_cast<CNode*>(node->getEntry(i));
        child->load();
        stack.push_back(child);
      }
    }
  }
  ex().facilityTable = std::move(table);
}

namespace {

void addQuery(int q, double x, double y) {
  auto record = std::make_unique<queryInfo>();
  record->loc = std::make_unique<CPoint>(x, y);
  ex().queryTable[q] = std::move(record);
}

}  // namespace

namespace {

// A query file holds one short line per query; a line far longer than any "id x y" is not a query
// file at all (a device such as /dev/zero would otherwise be read as one endless line).
constexpr std::size_t kLongestQueryLine = 4096;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

[[noreturn]] void badLine(long line, const std::string& problem) {
  throw rknn::InputError("./query: line " + std::to_string(line) + ": " + problem);
}

// The next line of `in` without its line end; false at the end of the input.
bool nextLine(std::istream& in, std::string& text, long line) {
  const rknn::LineRead got = rknn::readBoundedLine(in, text, kLongestQueryLine);
  if (got == rknn::LineRead::TooLong) {
    badLine(line, "longer than " + std::to_string(kLongestQueryLine) +
                      " characters, not an \"id x y\" line");
  }
  return got == rknn::LineRead::Line;
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::string shown(const std::string& word) { return rknn::printable(word); }

// The identifier is ignored, but it must be an integer (of any size): a line of three
// coordinates, or "x y" lines read across their ends, must not pass for "id x y".
bool isInteger(const std::string& word) {
  std::size_t i = word[0] == '-' || word[0] == '+' ? 1 : 0;
  if (i == word.size()) return false;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  return true;
}

// The whole word must be the number: "0.5abc" or "0.5" followed by a NUL is no coordinate.
double coordinate(const std::string& word, long line, const char* axis) {
  double value = 0.0;
  const char* first = word.data();
  const char* last = first + word.size();
  const auto fast = std::from_chars(first, last, value);
  if (fast.ec == std::errc() && fast.ptr == last) return value;
  // What from_chars does not take (a leading '+', a value beyond the range of a double) is left
  // to strtod, as the stream extraction that read these files before.
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || end != last) {
    badLine(line, std::string("the ") + axis + " coordinate '" + shown(word) + "' is not a number");
  }
  return value;
}

}  // namespace

void readQueryFile(std::istream& in) {
  std::string text;
  long line = 0;
  for (int q = 1; q <= ex().numQ; ++q) {
    std::vector<std::string> words;
    // Blank lines separate nothing and are skipped, as they always were.
    while (words.empty()) {
      ++line;
      if (!nextLine(in, text, line)) {
        throw rknn::InputError("./query: query " + std::to_string(q) + " of " +
                               std::to_string(ex().numQ) +
                               " is missing or malformed (id x y expected on each line)");
      }
      words = wordsOf(text);
    }
    if (words.size() != 3) {
      badLine(line, std::to_string(words.size()) + (words.size() == 1 ? " word" : " words") +
                        " where \"id x y\" (3) is expected");
    }
    if (!isInteger(words[0])) {
      badLine(line, "the id '" + shown(words[0]) + "' is not an integer (\"id x y\" expected)");
    }
    const double x = coordinate(words[1], line, "x");
    const double y = coordinate(words[2], line, "y");
    for (const auto& [axis, value] : {std::pair<const char*, double>("x", x), {"y", y}}) {
      // Squared differences of subnormal values underflow; 0 and -0 stay valid.
      if (std::fpclassify(value) == FP_SUBNORMAL) {
        std::ostringstream what;
        what << "the " << axis << " coordinate " << value
             << " is subnormal (below 2^-1022 but not 0); use 0 or a larger value";
        badLine(line, what.str());
      }
    }
    // Every algorithm assumes the query lies in the data space; the influence zone of a query
    // outside the unit square is empty and would stop the program at a consistency check.
    if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) {
      std::ostringstream where;
      where << "./query: query " << q << " at (" << x << ", " << y
            << ") lies outside the unit square";
      throw rknn::InputError(where.str());
    }
    addQuery(q, x, y);
  }
}

namespace {

void queriesFromFile() {
  const std::string path = ex().folder.empty() ? "./query" : ex().folder + "/query";
  std::ifstream in(path);
  if (!in) {
    *ex().progress << "Can't open query " << std::endl;
    throw rknn::InputError(path + ": cannot open the query file");
  }
  readQueryFile(in);
}

// The overlap experiments take their queries from a fixed window of the facility set.
bool insideOverlapWindow(const CPoint& p) {
  return p.coord[0] > 0.2 && p.coord[0] < 0.3 && p.coord[1] > 0.2 && p.coord[1] < 0.3;
}

void queriesFromOverlapWindow() {
  int q = 0;
  for (int id = 1; id <= ex().max_Facilities && q < ex().numQ; ++id) {
    const CPoint* p = ex().facilityTable.find(id);
    if (p != nullptr && insideOverlapWindow(*p)) addQuery(++q, p->coord[0], p->coord[1]);
  }
  if (q < ex().numQ) {
    throw rknn::InputError("facility tree: only " + std::to_string(q) +
                           " facilities lie in the onlap window (0.2, 0.3) x (0.2, 0.3), " +
                           std::to_string(ex().numQ) + " queries requested");
  }
}

void queriesFromFacilities() {
  for (int q = 1; q <= ex().numQ; ++q) {
    const CPoint* p = ex().facilityTable.find(q);
    if (p == nullptr) {
      throw rknn::InputError("facility tree has no facility " + std::to_string(q) +
                             ", needed as query " + std::to_string(q));
    }
    addQuery(q, p->coord[0], p->coord[1]);
  }
}

}  // namespace

void loadQueries() {
  loadFacilityTable();
  ex().queryTable.clear();
  ex().queryTable.resize(static_cast<size_t>(ex().numQ) + 1);
  if (ex().fDist == "out") {
    queriesFromFile();
  } else if (ex().fDist == "onlap") {
    queriesFromOverlapWindow();
  } else {
    queriesFromFacilities();
  }
}
