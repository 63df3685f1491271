// The Voronoi file: grouping into sites, the block layout, writing and the checked load.
#include "index/voronoi_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>

#include "common/errors.h"
#include "geometry/hilbert.h"
#include "index/atomic_file.h"
#include "index/coding.h"

namespace rknn::voronoi {

namespace {

void put64(char* dst, uint64_t v) { EncodeFixed64(dst, v); }
uint64_t get64(const char* src) { return DecodeFixed64(src); }
uint32_t get32(const char* src) { return DecodeUnsigned32(src); }

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0x100000001b3ull;
}

uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}


std::size_t recordBytes(std::size_t m, std::size_t g) { return 32 + 4 * m + 20 * g; }

std::string remedy(const std::string& path) {
  return "; remove " + path + " and run again to have it made anew";
}

}  // namespace

uint64_t facilityFingerprint(std::vector<FacilityPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const FacilityPoint& a, const FacilityPoint& b) { return a.id < b.id; });
  uint64_t h = mix(0x564f524f4e4f4921ull, points.size());
  for (const FacilityPoint& p : points) {
    h = mix(h, static_cast<uint64_t>(static_cast<uint32_t>(p.id)));
    h = mix(h, bitsOf(p.x));
    h = mix(h, bitsOf(p.y));
  }
  return h;
}

long voronoiBlockLength(long treeBlockLength) { return std::max(treeBlockLength, kMinBlockLength); }

std::string voronoiFileName(const std::string& facilityTree) {
  const std::size_t slash = facilityTree.rfind('/');
  if (slash == std::string::npos) return "Voronoi_" + facilityTree;
  return facilityTree.substr(0, slash + 1) + "Voronoi_" + facilityTree.substr(slash + 1);
}

SiteSet groupSites(const std::vector<FacilityPoint>& facilities) {
  SiteSet s;
  if (facilities.empty()) return s;
  std::vector<std::size_t> order(facilities.size());
  std::iota(order.begin(), order.end(), 0);
  s.minX = s.maxX = facilities[0].x;
  s.minY = s.maxY = facilities[0].y;
  for (const FacilityPoint& f : facilities) {
    s.minX = std::min(s.minX, f.x);
    s.maxX = std::max(s.maxX, f.x);
    s.minY = std::min(s.minY, f.y);
    s.maxY = std::max(s.maxY, f.y);
  }
  // The Hilbert key on a 2^31 grid over the bounding box (a flat box gives one row or column).
  const double spanX = s.maxX - s.minX, spanY = s.maxY - s.minY;
  constexpr double kCells = 2147483647.0;
  auto cell = [&](double v, double lo, double span) -> uint64_t {
    if (!(span > 0)) return 0;
    const double c = std::floor((v - lo) / span * kCells);
    return static_cast<uint64_t>(std::clamp(c, 0.0, kCells));
  };
  std::vector<uint64_t> key(facilities.size());
  for (std::size_t i = 0; i < facilities.size(); ++i) {
    const uint64_t c[2] = {cell(facilities[i].x, s.minX, spanX),
                           cell(facilities[i].y, s.minY, spanY)};
    key[i] = hilbert_c2i(2, 31, c);
  }
  // Equal locations have equal keys, so after the sort they are neighbours in the order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const FacilityPoint& fa = facilities[a];
    const FacilityPoint& fb = facilities[b];
    if (key[a] != key[b]) return key[a] < key[b];
    if (fa.x != fb.x) return fa.x < fb.x;
    if (fa.y != fb.y) return fa.y < fb.y;
    return fa.id < fb.id;
  });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const FacilityPoint& f = facilities[order[i]];
    // Equal values (0.0 and -0.0 are one location: every distance from them is the same, and the
    // triangulation sees one point).
    if (i == 0 || f.x != s.x.back() || f.y != s.y.back()) {
      s.x.push_back(f.x);
      s.y.push_back(f.y);
      s.ids.emplace_back();
    }
    s.ids.back().push_back(f.id);
  }
  return s;
}

Diagram layOut(SiteSet sites, const std::vector<std::vector<int32_t>>& neighbours, long blockLength,
               uint64_t facilityPrint, double buildSeconds) {
  Diagram d;
  const std::size_t n = sites.x.size();
  d.blockLength = blockLength;
  d.facilityPrint = facilityPrint;
  d.minX = sites.minX;
  d.minY = sites.minY;
  d.maxX = sites.maxX;
  d.maxY = sites.maxY;
  d.buildSeconds = buildSeconds;
  d.x = std::move(sites.x);
  d.y = std::move(sites.y);
  d.idStart.assign(1, 0);
  d.nbrStart.assign(1, 0);
  int32_t largest = 0;
  const auto B = static_cast<std::size_t>(blockLength);
  std::size_t block = 1, used = 0;  // the block being filled, and its bytes in use
  for (std::size_t s = 0; s < n; ++s) {
    for (int32_t id : sites.ids[s]) {
      d.ids.push_back(id);
      largest = std::max(largest, id);
    }
    d.idStart.push_back(static_cast<int32_t>(d.ids.size()));
    d.nbr.insert(d.nbr.end(), neighbours[s].begin(), neighbours[s].end());
    d.nbrStart.push_back(static_cast<int32_t>(d.nbr.size()));
    const std::size_t len = recordBytes(sites.ids[s].size(), neighbours[s].size());
    if (used > 0 && used + len > B) {
      ++block;
      used = 0;
    }
    d.firstBlock.push_back(static_cast<int32_t>(block));
    const std::size_t spans = (used + len + B - 1) / B;  // blocks this record touches
    d.lastBlock.push_back(static_cast<int32_t>(block + spans - 1));
    if (spans > 1) {
      block += spans;  // the next record starts on a fresh block
      used = 0;
    } else {
      used += len;
    }
  }
  d.blocks = n == 0 ? 1 : (used > 0 ? block + 1 : block);
  d.facilities = d.ids.size();
  d.nbrXY.reserve(2 * d.nbr.size());
  for (int32_t t : d.nbr) {
    d.nbrXY.push_back(d.x[static_cast<std::size_t>(t)]);
    d.nbrXY.push_back(d.y[static_cast<std::size_t>(t)]);
  }
  d.siteOfId.assign(static_cast<std::size_t>(largest) + 1, -1);
  for (std::size_t s = 0; s < n; ++s) {
    for (int32_t i = d.idStart[s]; i < d.idStart[s + 1]; ++i) {
      d.siteOfId[static_cast<std::size_t>(d.ids[static_cast<std::size_t>(i)])] =
          static_cast<int32_t>(s);
    }
  }
  return d;
}

void saveDiagram(const std::string& path, const Diagram& d) {
  const auto B = static_cast<std::size_t>(d.blockLength);
  std::vector<char> bytes(static_cast<std::size_t>(d.blocks) * B, 0);
  const std::size_t n = static_cast<std::size_t>(d.sites());
  // Positions by the layout rule of layOut.
  std::size_t block = 1, used = 0;
  for (std::size_t s = 0; s < n; ++s) {
    const std::size_t m = static_cast<std::size_t>(d.idStart[s + 1] - d.idStart[s]);
    const std::size_t g = static_cast<std::size_t>(d.nbrStart[s + 1] - d.nbrStart[s]);
    const std::size_t len = recordBytes(m, g);
    if (used > 0 && used + len > B) {
      ++block;
      used = 0;
    }
    char* p = bytes.data() + block * B + used;
    EncodeFixed32(p, static_cast<int32_t>(len));
    EncodeFixed32(p + 4, static_cast<int32_t>(s));
    EncodeDouble(p + 8, d.x[s]);
    EncodeDouble(p + 16, d.y[s]);
    EncodeFixed32(p + 24, static_cast<int32_t>(m));
    p += 28;
    for (int32_t i = d.idStart[s]; i < d.idStart[s + 1]; ++i, p += 4) {
      EncodeFixed32(p, d.ids[static_cast<std::size_t>(i)]);
    }
    EncodeFixed32(p, static_cast<int32_t>(g));
    p += 4;
    for (int32_t i = d.nbrStart[s]; i < d.nbrStart[s + 1]; ++i, p += 20) {
      const int32_t t = d.nbr[static_cast<std::size_t>(i)];
      EncodeFixed32(p, t);
      EncodeDouble(p + 4, d.x[static_cast<std::size_t>(t)]);
      EncodeDouble(p + 12, d.y[static_cast<std::size_t>(t)]);
    }
    const std::size_t spans = (used + len + B - 1) / B;
    if (spans > 1) {
      block += spans;
      used = 0;
    } else {
      used += len;
    }
  }
  char* h = bytes.data();
  std::memcpy(h, kFileMagic, 8);
  EncodeFixed32(h + 8, static_cast<int32_t>(kFileVersion));
  EncodeFixed32(h + 12, static_cast<int32_t>(d.blockLength));
  put64(h + 16, d.facilityPrint);
  put64(h + 24, n);
  put64(h + 32, d.facilities);
  put64(h + 40, d.blocks);
  EncodeDouble(h + 48, d.minX);
  EncodeDouble(h + 56, d.minY);
  EncodeDouble(h + 64, d.maxX);
  EncodeDouble(h + 72, d.maxY);
  EncodeDouble(h + 80, d.buildSeconds);
  put64(h + 88, Checksum64(bytes.data() + B, bytes.size() - B));
  put64(h + 96, d.nbr.size());

  AtomicFile file(path);
  {
    std::ofstream out(file.tempPath(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw InputError(path + ": cannot write the Voronoi file");
  }
  file.commit();
}

LoadResult loadDiagram(const std::string& path, uint64_t facilityPrint, long blockLength,
                       Diagram* out, std::string* why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return LoadResult::Missing;
    throw InputError(path + ": cannot read the Voronoi file: " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw InputError(path + ": not a regular file" + remedy(path));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path + ": cannot open the Voronoi file");
  std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in || in.peek() != std::char_traits<char>::eof()) {
    throw InputError(path + ": cannot read the Voronoi file (changed while read)" + remedy(path));
  }
  auto damaged = [&](const std::string& problem) {
    return InputError(path + ": " + problem + remedy(path));
  };
  if (bytes.size() < kHeaderFields) throw damaged("too short for a Voronoi file");
  const char* h = bytes.data();
  if (std::memcmp(h, kFileMagic, 8) != 0) throw damaged("not a Voronoi file (bad magic number)");
  if (get32(h + 8) != kFileVersion) {
    *why = "written as version " + std::to_string(get32(h + 8)) + ", this program writes version " +
           std::to_string(kFileVersion);
    return LoadResult::Stale;
  }
  Diagram d;
  d.blockLength = static_cast<long>(get32(h + 12));
  d.facilityPrint = get64(h + 16);
  const uint64_t n = get64(h + 24);
  d.facilities = get64(h + 32);
  d.blocks = get64(h + 40);
  d.minX = DecodeDouble(h + 48);
  d.minY = DecodeDouble(h + 56);
  d.maxX = DecodeDouble(h + 64);
  d.maxY = DecodeDouble(h + 72);
  d.buildSeconds = DecodeDouble(h + 80);
  const uint64_t sum = get64(h + 88);
  const uint64_t entries = get64(h + 96);
  constexpr uint64_t kMost = uint64_t{1} << 31;
  if (d.blockLength < kMinBlockLength || d.blockLength > (1 << 24))
    throw damaged("bad block length " + std::to_string(d.blockLength));
  const auto B = static_cast<std::size_t>(d.blockLength);
  if (n >= kMost || d.facilities >= kMost || entries >= kMost || d.blocks >= kMost ||
      d.blocks == 0 || bytes.size() != d.blocks * B) {
    throw damaged("truncated or overlong: " + std::to_string(bytes.size()) + " bytes for " +
                  std::to_string(d.blocks) + " blocks of " + std::to_string(B));
  }
  // Every record takes at least 32 bytes, a facility 4 and a neighbour entry 20: counts beyond
  // what the file can hold are refused before anything is sized by them.
  if (n * 32 > bytes.size() || d.facilities * 4 > bytes.size() || entries * 20 > bytes.size() ||
      d.facilities < n) {
    throw damaged("counts that the file cannot hold (" + std::to_string(n) + " sites, " +
                  std::to_string(d.facilities) + " facilities, " + std::to_string(entries) +
                  " neighbour entries)");
  }
  if (Checksum64(bytes.data() + B, bytes.size() - B) != sum) {
    throw damaged("checksum mismatch (the file is damaged)");
  }
  if (!std::isfinite(d.buildSeconds) || d.buildSeconds < 0) throw damaged("bad build time");
  if (d.facilityPrint != facilityPrint || d.blockLength != blockLength) {
    *why = d.facilityPrint != facilityPrint
               ? "made for other facilities (the facility tree has changed since)"
               : "made with blocks of " + std::to_string(d.blockLength) + " bytes, not " +
                     std::to_string(blockLength);
    return LoadResult::Stale;
  }

  // The records, in order, by the layout rule.
  d.x.reserve(n);
  d.y.reserve(n);
  d.idStart.assign(1, 0);
  d.nbrStart.assign(1, 0);
  d.ids.reserve(d.facilities);
  d.nbr.reserve(entries);
  std::vector<uint64_t> nbrBits;  // the neighbours' coordinates as the records give them
  nbrBits.reserve(2 * entries);
  std::size_t block = 1, used = 0;
  int32_t largest = 0;
  for (uint64_t s = 0; s < n; ++s) {
    const std::string which = "site record " + std::to_string(s);
    // Past an unused rest of the block.
    if (used > 0 && (B - used < 4 || DecodeFixed32(bytes.data() + block * B + used) == 0)) {
      ++block;
      used = 0;
    }
    if (block >= d.blocks) throw damaged(which + " lies past the last block");
    const char* p = bytes.data() + block * B + used;
    const std::size_t left = bytes.size() - (block * B + used);
    const int32_t len = DecodeFixed32(p);
    if (len < 32 || static_cast<std::size_t>(len) > left)
      throw damaged(which + " has length " + std::to_string(len));
    if (used > 0 && used + static_cast<std::size_t>(len) > B)
      throw damaged(which + " straddles a block it should have started");
    if (DecodeFixed32(p + 4) != static_cast<int32_t>(s))
      throw damaged(which + " is numbered " + std::to_string(DecodeFixed32(p + 4)));
    const double x = DecodeDouble(p + 8), y = DecodeDouble(p + 16);
    if (!std::isfinite(x) || !std::isfinite(y) || x < d.minX || x > d.maxX || y < d.minY ||
        y > d.maxY) {
      throw damaged(which + " lies outside the bounding box");
    }
    const int32_t m = DecodeFixed32(p + 24);
    if (m < 1 || static_cast<std::size_t>(len) < recordBytes(static_cast<std::size_t>(m), 0))
      throw damaged(which + " holds " + std::to_string(m) + " facilities");
    const char* q = p + 28;
    for (int32_t i = 0; i < m; ++i, q += 4) {
      const int32_t id = DecodeFixed32(q);
      if (id <= 0 || (i > 0 && id <= d.ids.back()))
        throw damaged(which + " lists facility " + std::to_string(id) + " out of order");
      d.ids.push_back(id);
      largest = std::max(largest, id);
    }
    const int32_t g = DecodeFixed32(q);
    q += 4;
    if (g < 0 || static_cast<std::size_t>(len) !=
                     recordBytes(static_cast<std::size_t>(m), static_cast<std::size_t>(g)))
      throw damaged(which + " has " + std::to_string(g) + " neighbours for its length");
    for (int32_t i = 0; i < g; ++i, q += 20) {
      const int32_t t = DecodeFixed32(q);
      if (t < 0 || static_cast<uint64_t>(t) >= n || static_cast<uint64_t>(t) == s)
        throw damaged(which + " names neighbour " + std::to_string(t));
      d.nbr.push_back(t);
      nbrBits.push_back(bitsOf(DecodeDouble(q + 4)));
      nbrBits.push_back(bitsOf(DecodeDouble(q + 12)));
    }
    if (d.nbr.size() > entries) throw damaged("more neighbour entries than the header says");
    d.x.push_back(x);
    d.y.push_back(y);
    d.idStart.push_back(static_cast<int32_t>(d.ids.size()));
    d.nbrStart.push_back(static_cast<int32_t>(d.nbr.size()));
    d.firstBlock.push_back(static_cast<int32_t>(block));
    const std::size_t spans = (used + static_cast<std::size_t>(len) + B - 1) / B;
    d.lastBlock.push_back(static_cast<int32_t>(block + spans - 1));
    if (spans > 1) {
      block += spans;
      used = 0;
    } else {
      used += static_cast<std::size_t>(len);
    }
  }
  const uint64_t endBlocks = n == 0 ? 1 : (used > 0 ? block + 1 : block);
  if (endBlocks != d.blocks) throw damaged("the records end before the last block");
  if (d.ids.size() != d.facilities || d.nbr.size() != entries)
    throw damaged("the records hold other counts than the header says");
  d.siteOfId.assign(static_cast<std::size_t>(largest) + 1, -1);
  for (std::size_t s = 0; s < n; ++s) {
    for (int32_t i = d.idStart[s]; i < d.idStart[s + 1]; ++i) {
      int32_t& site = d.siteOfId[static_cast<std::size_t>(d.ids[static_cast<std::size_t>(i)])];
      if (site != -1) throw damaged("facility " + std::to_string(d.ids[i]) + " is at two sites");
      site = static_cast<int32_t>(s);
    }
  }
  // Neighbours: the coordinates of the sites they name, once each, both ways.
  for (std::size_t s = 0; s < n; ++s) {
    for (int32_t i = d.nbrStart[s]; i < d.nbrStart[s + 1]; ++i) {
      const auto t = static_cast<std::size_t>(d.nbr[static_cast<std::size_t>(i)]);
      const auto at = 2 * static_cast<std::size_t>(i);
      if (nbrBits[at] != bitsOf(d.x[t]) || nbrBits[at + 1] != bitsOf(d.y[t]))
        throw damaged("site " + std::to_string(s) + " gives neighbour " + std::to_string(t) +
                      " coordinates other than its own");
      const auto back = std::find(d.nbr.begin() + d.nbrStart[t], d.nbr.begin() + d.nbrStart[t + 1],
                                  static_cast<int32_t>(s));
      if (back == d.nbr.begin() + d.nbrStart[t + 1])
        throw damaged("site " + std::to_string(s) + " names neighbour " + std::to_string(t) +
                      ", which does not name it back");
      for (int32_t j = d.nbrStart[s]; j < i; ++j) {
        if (d.nbr[static_cast<std::size_t>(j)] == static_cast<int32_t>(t))
          throw damaged("site " + std::to_string(s) + " names neighbour " + std::to_string(t) +
                        " twice");
      }
    }
  }
  d.nbrXY.resize(nbrBits.size());
  for (std::size_t i = 0; i < nbrBits.size(); ++i) std::memcpy(&d.nbrXY[i], &nbrBits[i], 8);
  *out = std::move(d);
  return LoadResult::Loaded;
}

}  // namespace rknn::voronoi
