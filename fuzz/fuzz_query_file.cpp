// Fuzz target: the reader of the query file ./query. The first byte chooses how many queries the
// run asks for (1 to 16); the rest is the file. A short or malformed file must end in
// rknn::InputError; an accepted one fills exactly the requested records, inside the unit square.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "common/check.h"
#include "common/errors.h"
#include "driver/query_set.h"
#include "run/experiment.h"
#include "run/query_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ex().numQ = 1 + data[0] % 16;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  ex().queryTable.clear();
  ex().queryTable.resize(static_cast<size_t>(ex().numQ) + 1);
  try {
    readQueryFile(in);
    for (int q = 1; q <= ex().numQ; ++q) {
      RKNN_CHECK(ex().queryTable[q] != nullptr && ex().queryTable[q]->loc != nullptr);
      const double x = ex().queryTable[q]->loc->coord[0];
      const double y = ex().queryTable[q]->loc->coord[1];
      RKNN_CHECK(x >= 0 && x <= 1 && y >= 0 && y <= 1);
    }
  } catch (const rknn::InputError&) {
  }
  ex().queryTable.clear();
  return 0;
}
