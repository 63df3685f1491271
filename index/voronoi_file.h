// The Voronoi file of a VoR-tree: beside the facility R*-tree (which stays as rtree_gen builds
// it), one record per distinct facility location ("site") with the facilities at that location and
// the site's Delaunay neighbours, their coordinates included, packed into blocks.
//
// Sites. Facilities with equal coordinates (as numbers: 0.0 and -0.0 are one) share one site (one
// Voronoi cell); the site lists their identifiers in increasing order, and the triangulation sees
// the location once. Every distance from the site is each of its facilities' distance, so a
// search counts the facilities of a site with one comparison.
// Sites are numbered 0..n-1 in the order of the Hilbert key of their location in the facilities'
// bounding box (ties by x, then y), so that neighbours tend to share a block.
//
// Neighbours are the edges of a Delaunay triangulation of the sites computed with exact predicates
// (index/delaunay). Where four or more sites are cocircular the triangulation adds diagonals whose
// Voronoi edge has length 0; every use of the graph here needs only that each true Voronoi
// neighbour pair is an edge, which any Delaunay triangulation guarantees. One site: no edges;
// collinear sites: each site's neighbours are its two (or one) adjacent sites along the line.
//
// Layout, little-endian. Block 0 is the header:
//   0 "RKNNVORO" | 8 uint32 version | 12 uint32 block length B | 16 uint64 fingerprint of the
//   facility tree's points (facilityFingerprint) | 24 uint64 sites | 32 uint64 facilities |
//   40 uint64 blocks, the header's included | 48 double min x, min y, max x, max y of the
//   facility locations | 80 double build seconds | 88 uint64 checksum of blocks 1.. |
//   96 uint64 neighbour entries (twice the edges) | the rest of the block zero.
// Blocks 1..: site records, in site order, each
//   int32 record length L = 32 + 4m + 20g | int32 site number | double x | double y |
//   int32 m | m x int32 facility id | int32 g | g x (int32 site number, double x, double y)
// A record starts in the current block when it fits in what is left of it, else at the start of
// the next block; a record longer than a block starts a block and runs on through the following
// ones (each block it touches is one read), and the next record starts on a fresh block. A length
// field of 0 (or fewer than 4 bytes left) marks the rest of a block unused.
//
// The file is written under a temporary name and renamed into place. On load every field is
// checked (sizes, checksum, record order, identifiers once each, neighbours in range, symmetric,
// with the coordinates of the sites they name); a damaged file throws rknn::InputError naming
// the file and how to have it made anew, a file of another version or of other facilities is
// reported stale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rknn::voronoi {

inline constexpr char kFileMagic[8] = {'R', 'K', 'N', 'N', 'V', 'O', 'R', 'O'};
inline constexpr uint32_t kFileVersion = 1;
inline constexpr std::size_t kHeaderFields = 104;  // bytes of the header block in use
// The smallest block length: a record of a site with one facility and six neighbours (156 bytes)
// fits three times; tree files with smaller nodes get Voronoi blocks of this length.
inline constexpr long kMinBlockLength = 512;
// Voronoi blocks enter the simulated node buffer with identifiers from here on, so that they never
// meet a tree node's number.
inline constexpr int kBufferIdBase = 1 << 30;

struct FacilityPoint {
  int32_t id;
  double x, y;
};

// A 64-bit fingerprint of a set of facilities (id, x, y), independent of their order: the
// Voronoi file belongs to a facility tree exactly when the tree holds the same facilities.
uint64_t facilityFingerprint(std::vector<FacilityPoint> points);

// The Voronoi file's block length for a facility tree of block length `treeBlockLength`.
long voronoiBlockLength(long treeBlockLength);

// The whole file in memory, in arrays by site number.
struct Diagram {
  long blockLength = 0;
  uint64_t facilityPrint = 0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;  // the facility locations' bounding box
  double buildSeconds = 0;                        // as recorded when the file was made
  uint64_t blocks = 0;                            // the header block included
  uint64_t facilities = 0;

  std::vector<double> x, y;      // site locations
  std::vector<int32_t> idStart;  // facilities of site s: ids[idStart[s] .. idStart[s+1])
  std::vector<int32_t> ids;
  std::vector<int32_t> nbrStart;  // neighbours of site s: nbr[nbrStart[s] .. nbrStart[s+1])
  std::vector<int32_t> nbr;
  // The neighbours' coordinates as the records hold them, x then y for each entry of nbr: a
  // search reads a popped site's neighbours from one place, as from its record.
  std::vector<double> nbrXY;
  std::vector<int32_t> firstBlock;  // the blocks of site s's record: firstBlock[s] ..
  std::vector<int32_t> lastBlock;   // .. lastBlock[s], inclusive
  std::vector<int32_t> siteOfId;    // by facility id; -1 for an id that is no facility

  int32_t sites() const { return static_cast<int32_t>(x.size()); }
  int32_t siteOf(long id) const {
    return id >= 0 && static_cast<std::size_t>(id) < siteOfId.size()
               ? siteOfId[static_cast<std::size_t>(id)]
               : -1;
  }
  uint64_t fileBytes() const { return blocks * static_cast<uint64_t>(blockLength); }
};

// Groups the facilities into sites (equal locations), orders the sites by Hilbert key and
// lays out the records for `neighbours` (by site number; computed by the caller from the sites'
// locations, see index/delaunay). Two steps so that this layer needs no triangulation: first the
// sites, then the layout.
struct SiteSet {
  std::vector<double> x, y;
  std::vector<std::vector<int32_t>> ids;  // increasing
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};
SiteSet groupSites(const std::vector<FacilityPoint>& facilities);
Diagram layOut(SiteSet sites, const std::vector<std::vector<int32_t>>& neighbours, long blockLength,
               uint64_t facilityPrint, double buildSeconds);

// Writes the diagram (temporary file and rename); throws rknn::InputError when it cannot.
void saveDiagram(const std::string& path, const Diagram& diagram);

enum class LoadResult { Loaded, Missing, Stale };
// Reads `path` into *out when it is a sound Voronoi file of the facilities with fingerprint
// `facilityPrint` and of block length `blockLength`. Missing: no file. Stale: a sound file of
// another version, other facilities or another block length (*why says which). A damaged file
// throws rknn::InputError naming it and how to have it made anew.
LoadResult loadDiagram(const std::string& path, uint64_t facilityPrint, long blockLength,
                       Diagram* out, std::string* why);

// The Voronoi file of a facility tree: Voronoi_<tree file name>, in the tree's folder.
std::string voronoiFileName(const std::string& facilityTree);

}  // namespace rknn::voronoi
