// The precomputed file: header, the maxima and the radii (layout in rdnn.h). It is written under a
// temporary name and renamed into place, and read back only when every check passes.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "algorithms/rdnn/rdnn.h"
#include "common/errors.h"
#include "index/atomic_file.h"
#include "index/coding.h"

namespace rknn::rdnn {

namespace {

void put64(char* dst, uint64_t v) { EncodeFixed64(dst, v); }
uint64_t get64(const char* src) { return DecodeFixed64(src); }
void put32(char* dst, uint32_t v) { EncodeFixed32(dst, static_cast<int32_t>(v)); }
uint32_t get32(const char* src) { return DecodeUnsigned32(src); }


constexpr std::size_t kPointBytes = 16;

std::string remedy(const std::string& path) {
  return "; remove " + path + " and run again to have it made anew";
}

}  // namespace

std::string precomputedFileName(const std::string& facilityTree, const std::string& userTree,
                                bool mono, int k) {
  const std::size_t slash = facilityTree.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : facilityTree.substr(0, slash + 1);
  auto base = [](const std::string& p) {
    const std::size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
  };
  std::string name =
      folder + (mono ? "RdNN_mono_" : "RdNN_bi_") + std::to_string(k) + "k_" + base(facilityTree);
  if (!mono) name += "__" + base(userTree);
  return name;
}

void saveRadii(const std::string& path, const FileHeader& header, const FlatTree& tree) {
  const std::size_t payload = tree.nodes.size() * 8 + tree.points.size() * kPointBytes;
  std::vector<char> bytes(kHeaderBytes + payload, 0);
  char* p = bytes.data() + kHeaderBytes;
  for (const Node& n : tree.nodes) {
    EncodeDouble(p, n.maxR2);
    p += 8;
  }
  for (const Point& pt : tree.points) {
    EncodeFixed32(p, pt.id);
    EncodeDouble(p + 4, pt.r2);
    EncodeFixed32(p + 12, pt.kth);
    p += kPointBytes;
  }
  char* h = bytes.data();
  std::memcpy(h, kMagic, 8);
  put32(h + 8, kVersion);
  put32(h + 12, header.mono ? 1 : 2);
  EncodeFixed32(h + 16, header.k);
  EncodeFixed32(h + 20, header.stats.threads);
  put64(h + 24, header.facilityPrint);
  put64(h + 32, header.userPrint);
  put64(h + 40, tree.nodes.size());
  put64(h + 48, tree.points.size());
  EncodeDouble(h + 56, header.stats.seconds);
  put64(h + 64, header.stats.nodeReads);
  put64(h + 72, header.stats.peakBytes);
  put64(h + 80, Checksum64(bytes.data() + kHeaderBytes, payload));

  AtomicFile file(path);
  {
    std::ofstream out(file.tempPath(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw InputError(path + ": cannot write the precomputed radii");
  }
  file.commit();
}

LoadResult loadRadii(const std::string& path, const FileHeader& expected, FlatTree& tree,
                     FileHeader* found, std::string* why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return LoadResult::Missing;
    throw InputError(path + ": cannot read the precomputed radii: " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw InputError(path + ": not a regular file" + remedy(path));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path + ": cannot open the precomputed radii");
  std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in || in.peek() != std::char_traits<char>::eof()) {
    throw InputError(path + ": cannot read the precomputed radii (changed while read)" +
                     remedy(path));
  }
  auto damaged = [&](const std::string& problem) {
    return InputError(path + ": " + problem + remedy(path));
  };
  if (bytes.size() < kHeaderBytes) throw damaged("too short for an RdNN precomputation");
  const char* h = bytes.data();
  if (std::memcmp(h, kMagic, 8) != 0)
    throw damaged("not an RdNN precomputation (bad magic number)");
  // An older (or newer) layout is a sound file of another program: made anew, like one of
  // other trees.
  if (get32(h + 8) != kVersion) {
    *why = "written as version " + std::to_string(get32(h + 8)) + ", this program writes version " +
           std::to_string(kVersion);
    return LoadResult::Stale;
  }
  const uint32_t kind = get32(h + 12);
  if (kind != 1 && kind != 2) throw damaged("unknown kind " + std::to_string(kind));
  FileHeader f;
  f.mono = kind == 1;
  f.k = DecodeFixed32(h + 16);
  f.stats.threads = DecodeFixed32(h + 20);
  f.facilityPrint = get64(h + 24);
  f.userPrint = get64(h + 32);
  const uint64_t nodes = get64(h + 40);
  const uint64_t points = get64(h + 48);
  f.stats.seconds = DecodeDouble(h + 56);
  f.stats.nodeReads = get64(h + 64);
  f.stats.peakBytes = get64(h + 72);
  const uint64_t sum = get64(h + 80);
  // Sizes are checked before they are multiplied, so that no count can overflow the size test.
  constexpr uint64_t kMost = uint64_t{1} << 40;
  if (nodes > kMost || points > kMost ||
      bytes.size() != kHeaderBytes + nodes * 8 + points * kPointBytes) {
    throw damaged("truncated or overlong: " + std::to_string(bytes.size()) + " bytes for " +
                  std::to_string(nodes) + " nodes and " + std::to_string(points) + " points");
  }
  if (Checksum64(bytes.data() + kHeaderBytes, bytes.size() - kHeaderBytes) != sum) {
    throw damaged("checksum mismatch (the file is damaged)");
  }
  if (!std::isfinite(f.stats.seconds) || f.stats.seconds < 0) throw damaged("bad build time");
  if (found != nullptr) *found = f;

  // A sound file made for something else: another form, another k, other trees.
  if (f.mono != expected.mono || f.k != expected.k) {
    *why = std::string("made for the ") + (f.mono ? "monochromatic" : "bichromatic") +
           " form with k = " + std::to_string(f.k);
    return LoadResult::Stale;
  }
  if (f.facilityPrint != expected.facilityPrint || f.userPrint != expected.userPrint ||
      nodes != tree.nodes.size() || points != tree.points.size()) {
    *why = "made from other trees (a tree has changed since)";
    return LoadResult::Stale;
  }

  const char* p = bytes.data() + kHeaderBytes;
  std::vector<double> maxima(tree.nodes.size());
  for (double& m : maxima) {
    m = DecodeDouble(p);
    p += 8;
  }
  for (Point& pt : tree.points) {
    const int32_t id = DecodeFixed32(p);
    const double r2 = DecodeDouble(p + 4);
    const int32_t kthId = DecodeFixed32(p + 12);
    p += kPointBytes;
    if (id != pt.id)
      throw damaged("object " + std::to_string(id) + " where the tree has " +
                    std::to_string(pt.id));
    if (!(r2 >= 0)) throw damaged("object " + std::to_string(id) + " has a negative radius");
    if (kthId < -1 || kthId == 0) {
      throw damaged("object " + std::to_string(id) + " names facility " + std::to_string(kthId) +
                    " as its k-th");
    }
    pt.r2 = r2;
    pt.kth = kthId;
  }
  computeMaxima(tree);
  for (std::size_t i = 0; i < maxima.size(); ++i) {
    // Bitwise: the maxima are copies of radii, never results of arithmetic.
    if (std::memcmp(&maxima[i], &tree.nodes[i].maxR2, sizeof(double)) != 0) {
      throw damaged("node " + std::to_string(i) + "'s largest radius is not its entries' largest");
    }
  }
  return LoadResult::Loaded;
}

}  // namespace rknn::rdnn
