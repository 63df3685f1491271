// Fuzz target: the CSV import of rknn_datagen. The first two bytes choose the options (header
// line, skipping bad rows, the delimiter, the two columns by number or by name); the rest is the
// file. Bad input must end in rknn::InputError or rknn::UsageError; an accepted file gives points
// inside the unit square.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "common/check.h"
#include "common/errors.h"
#include "tools/lib/csv_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const char kDelimiters[] = {',', ';', '\t', '|', ' ', ':', 'x', '\''};
  static const char* const kColumns[] = {"1", "2", "3", "x", "y", "lon", "lat", "0",
                                         "10", "a b", "", "18446744073709551616"};
  constexpr unsigned kNumColumns = sizeof kColumns / sizeof kColumns[0];
  rknn::tools::CsvOptions options;
  options.header = (data[0] & 1) != 0;
  options.skipBad = (data[0] & 2) != 0;
  options.delimiter = kDelimiters[(data[0] >> 2) & 7];
  options.xColumn = kColumns[(data[1] & 15) % kNumColumns];
  options.yColumn = kColumns[(data[1] >> 4) % kNumColumns];
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
  try {
    const rknn::tools::CsvImport imported = rknn::tools::importCsv(in, "fuzz.csv", options);
    RKNN_CHECK(!imported.points.empty());
    for (const rknn::tools::GenPoint& p : imported.points) {
      RKNN_CHECK(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1);
    }
  } catch (const rknn::InputError&) {
  } catch (const rknn::UsageError&) {
  }
  return 0;
}
