// Building the query set: the facility table and one record per query, from the source that the
// facility distribution selects.
#include "driver/query_set.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"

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

void readQueryFile(std::istream& in) {
  for (int q = 1; q <= ex().numQ; ++q) {
    // The first number of a line does not influence the query, so it is skipped as a word: an id
    // too large for an int must not make the line unreadable.
    std::string ignoredId;
    double x = 0, y = 0;
    if (!(in >> ignoredId >> x >> y)) {
      throw rknn::InputError("./query: query " + std::to_string(q) + " of " +
                             std::to_string(ex().numQ) +
                             " is missing or malformed (id x y expected on each line)");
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
