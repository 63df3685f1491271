// Fuzz target: the Voronoi file loader. The bytes become a Voronoi file, which is loaded as the
// query program does, for the fingerprint and block length its own header names (so that the
// input reaches the records instead of stopping as stale); a damaged file must end in
// rknn::InputError, never in a crash, a consistency check, a hang or a sanitizer report. A file
// that loads is walked once along every neighbour and facility, so that every accepted link is
// used.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/errors.h"
#include "index/coding.h"
#include "index/voronoi_file.h"

namespace {

std::string filePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/fuzz_voronoi_file.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  RKNN_CHECK(mkdtemp(name.data()) != nullptr);
  filePath = std::string(name.data()) + "/Voronoi_tree";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  uint64_t print = 0;
  long blockLength = rknn::voronoi::kMinBlockLength;
  if (size >= 24) {
    const char* bytes = reinterpret_cast<const char*>(data);
    blockLength = static_cast<long>(static_cast<uint32_t>(rknn::DecodeFixed32(bytes + 12)));
    std::memcpy(&print, bytes + 16, 8);
  }
  try {
    rknn::voronoi::Diagram d;
    std::string why;
    if (rknn::voronoi::loadDiagram(filePath, print, blockLength, &d, &why) ==
        rknn::voronoi::LoadResult::Loaded) {
      double sum = 0;
      for (int32_t s = 0; s < d.sites(); ++s) {
        for (int32_t i = d.nbrStart[s]; i < d.nbrStart[s + 1]; ++i) {
          sum += d.x[static_cast<std::size_t>(d.nbr[static_cast<std::size_t>(i)])];
          sum += d.nbrXY[2 * static_cast<std::size_t>(i)];
        }
        for (int32_t i = d.idStart[s]; i < d.idStart[s + 1]; ++i) {
          RKNN_CHECK(d.siteOf(d.ids[static_cast<std::size_t>(i)]) == s);
        }
        RKNN_CHECK(d.firstBlock[s] >= 1 && d.lastBlock[s] < static_cast<int32_t>(d.blocks));
      }
      RKNN_CHECK(sum == sum || d.sites() > 0);
    }
  } catch (const rknn::InputError&) {
  }
  return 0;
}
