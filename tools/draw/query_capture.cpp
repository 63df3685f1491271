// Runs one query through the dispatch table with a trace attached, and copies the record's
// working state when the driver hands it over (right before resetQuery, or before SLICE's
// monochromatic verification releases its significant facilities).
#include "tools/draw/query_capture.h"

#include <cmath>
#include <map>
#include <memory>

#include "algorithms/csd/csd.h"
#include "algorithms/rdnn/rdnn.h"
#include "algorithms/voronoi/voronoi.h"
#include "common/check.h"
#include "driver/dispatch.h"
#include "run/experiment.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"
#include "tools/lib/verify.h"

namespace rknn::draw {

bool familyOf(int algo, Family* family) {
  const AlgorithmRow* row = findAlgorithm(algo);
  if (row == nullptr) return false;
  *family = row->layer;
  return true;
}

const char* familyName(Family family) {
  switch (family) {
    case Family::Six: return "SIX";
    case Family::Tpl: return "TPL";
    case Family::Finch: return "FINCH";
    case Family::InfZone: return "InfZone";
    case Family::Slice: return "SLICE";
    case Family::Rdnn: return "RdNN";
    case Family::Voronoi:
      return "Voronoi";
    // ---- CSD-RkNN ----
    case Family::Csd:
      return "CSD";
      // ---- end of CSD-RkNN ----
  }
  return "";
}

namespace {

// SIX's sentinel bound of a sector that has not yet found its k nearest facilities.
constexpr double kSixNoBound = 100;

// Keeps what follows the last slash and drops one trailing underscore, so a prefix of the form
// folder/InfZone_BRNN_ gives InfZone_BRNN.
std::string algorithmName(int algo) {
  std::string name = resultPrefix(algo);
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// Copies what the family computed for query q while its record still holds it.
void copyWorkingState(const queryInfo& record, QueryPicture& picture) {
  switch (picture.family) {
    case Family::InfZone:
      for (const vertex* v : record.polygon) picture.zonePolygon.push_back(*v->loc);
      break;
    case Family::Finch:
      for (const CPoint* p : record.hullPoints) picture.hull.push_back(*p);
      break;
    case Family::Rdnn:
      for (const rdnn::Circle& c : rdnn::rdnnRun().circles) {
        picture.disks.push_back({c.centre, c.r2});
      }
      break;
    case Family::Voronoi: {
      const voronoi::RunState& s = voronoi::voronoiRun();
      const voronoi::Diagram& d = s.diagram;
      std::vector<char> popped(static_cast<std::size_t>(d.sites()), 0);
      for (int32_t site : s.picture.popped) popped[static_cast<std::size_t>(site)] = 1;
      for (int32_t site : s.picture.popped) {
        const auto a = static_cast<std::size_t>(site);
        for (int32_t j = d.nbrStart[a]; j < d.nbrStart[a + 1]; ++j) {
          const auto b = static_cast<std::size_t>(d.nbr[static_cast<std::size_t>(j)]);
          if (b > a && popped[b] != 0) {
            picture.delaunayEdges.emplace_back(CPoint(d.x[a], d.y[a]), CPoint(d.x[b], d.y[b]));
          }
        }
      }
      for (const auto& [x, y] : s.picture.candidateLocations) picture.candidates.emplace_back(x, y);
      picture.sitesPopped = static_cast<int>(s.picture.popped.size());
      for (int i = 0; i < 6; ++i) {
        Sector sector;
        sector.fromDegrees = 60.0 * i;
        sector.toDegrees = sector.fromDegrees + 60;
        sector.squaredBound = s.picture.sectorRadius2[i];
        sector.bounded = std::isfinite(sector.squaredBound);
        picture.sectors.push_back(std::move(sector));
      }
      break;
    }
    // ---- CSD-RkNN ----
    case Family::Csd: {
      const csd::Picture& p = csd::csdRun().picture;
      picture.knnDiskRadius = std::sqrt(p.r2q) / 2;
      for (const conic::Focus& f : p.foci) {
        picture.foci.push_back({f.p, std::sqrt(f.r2), f.positive});
      }
      for (const csd::DrawnCandidate& c : p.candidates) {
        picture.settled.push_back({c.at, c.how, c.answer});
      }
      picture.sitesPopped = p.sitesPopped;
      break;
    }
    // ---- end of CSD-RkNN ----
    case Family::Tpl:
      for (const std::unique_ptr<infobj>& f : record.infList) {
        if (f->objID < 0) continue;
        picture.filters.push_back({f->objID, *f->loc, f->bisector->coeff[0],
                                   f->bisector->coeff[1], f->bisector->coeff[2]});
      }
      break;
    case Family::Six:
    case Family::Slice: {
      const double width = ex().angle_range;
      for (std::size_t i = 0; i < record.partitions.size(); ++i) {
        const partitionInfo& p = record.partitions[i];
        Sector s;
        s.fromDegrees = width * static_cast<double>(i);
        s.toDegrees = s.fromDegrees + width;
        if (picture.family == Family::Six) {
          s.squaredBound = p.upperArcs.empty() ? kSixNoBound : *p.upperArcs.rbegin();
          s.bounded = s.squaredBound < kSixNoBound;
        } else {
          s.squaredBound = p.arcBound;
          s.bounded = true;
          for (const std::unique_ptr<minObject>& m : p.minList) {
            if (m->objID < 0) {
              ++s.reflections;
            } else {
              s.significant.push_back(*m->loc);
            }
          }
        }
        picture.sectors.push_back(std::move(s));
      }
      break;
    }
  }
}

void zeroCounters() {
  ex().PRUNE_PHASE_IO = ex().REFINE_PHASE_IO = ex().VERIFY_PHASE_IO = ex().VERIFY_BUFFERED_IO = 0;
  ex().FACILITY_TREE_IO = ex().USER_TREE_IO = 0;
  ex().EntryPrune_Node_Facility = ex().EntryPrune_Point_Facility = 0;
  ex().EntryPrune_Node_User = ex().EntryPrune_Point_User = 0;
  ex().num_infObj = 0;
  ex().UCandidates = 0;
  ex().LOWER_FACILITY_IO = ex().LOWER_USER_IO = 0;
}

}  // namespace

QueryPicture captureQuery(int q, int givenK) {
  RKNN_CHECK(q >= 1 && q <= ex().numQ);
  QueryPicture picture;
  picture.algo = ex().algoNum;
  RKNN_CHECK(familyOf(ex().algoNum, &picture.family));
  picture.algorithmName = algorithmName(ex().algoNum);
  picture.monochromatic = tools::isMonochromaticNumber(ex().algoNum);
  picture.boundsMode = findAlgorithm(ex().algoNum)->kind == AlgorithmKind::Bound;
  picture.k = givenK;
  picture.query = q;
  picture.q = *ex().queryTable[q]->loc;

  PruningTrace trace;
  bool copied = false;
  // The first hand-over sees the most: SLICE's monochromatic verification hands the record over
  // before it releases the significant facilities, resetQuery once more afterwards.
  trace.recordReady = [&](int ready) {
    if (ready != q || copied) return;
    copied = true;
    copyWorkingState(*ex().queryTable[q], picture);
  };
  zeroCounters();
  ex().pruningTrace = &trace;
  runQueryStep(q);
  ex().pruningTrace = nullptr;
  RKNN_CHECK(copied);

  picture.readNodes = std::move(trace.readNodes);
  picture.prunedNodes = std::move(trace.prunedNodes);
  picture.boundNodes = std::move(trace.boundNodes);

  picture.counts.pruneReads = ex().PRUNE_PHASE_IO;
  picture.counts.refineReads = ex().REFINE_PHASE_IO;
  picture.counts.verifyReads = ex().VERIFY_PHASE_IO;
  picture.counts.influenceObjects = ex().num_infObj;
  picture.counts.candidates = ex().UCandidates;
  picture.counts.nodeEntries = ex().EntryPrune_Node_Facility;
  picture.counts.pointEntries = ex().EntryPrune_Point_Facility;
  const std::set<int>& answers = ex().queryTable[q]->rknnSet;
  picture.counts.answers = static_cast<int>(answers.size());

  for (const PointRecord& f : tools::facilityRecords()) picture.facilities.emplace_back(f.x, f.y);
  if (picture.monochromatic) {
    for (int id : answers) {
      const CPoint* facility = ex().facilityTable.find(id);
      RKNN_CHECK(facility != nullptr);
      picture.answers.push_back(*facility);
    }
  } else {
    std::map<int, CPoint> users;
    for (const PointRecord& u : tools::userRecords()) {
      picture.users.emplace_back(u.x, u.y);
      users.emplace(u.id, CPoint(u.x, u.y));
    }
    for (int id : answers) picture.answers.push_back(users.at(id));
  }
  return picture;
}

}  // namespace rknn::draw
