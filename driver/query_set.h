// The query set of a run: the facility table from the loaded facility tree and one record per
// query, from the query source that the facility distribution selects.
#pragma once

#include <istream>

// Fills facilityTable from Ftree and creates queryTable[1..numQ] from the query source that
// fDist selects ("out": ./query, "onlap": facilities in the fixed window, otherwise facilities
// 1..numQ). Throws rknn::InputError when the source cannot supply numQ queries.
void loadQueries();

// The first half of loadQueries: facilityTable[1..max_Facilities] from Ftree. Throws
// rknn::UsageError when the tree holds a facility id above max_Facilities.
void loadFacilityTable();

// The "out" source: numQ lines "id x y" from `in` (the contents of ./query) into
// queryTable[1..numQ], which must already have numQ + 1 slots. The id is ignored. Throws
// rknn::InputError for a missing or malformed line and for a query outside the unit square.
void readQueryFile(std::istream& in);
