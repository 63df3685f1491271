// A point of a raw point set as the brute-force reference and the fixtures pass it around.
#pragma once

namespace rknn {

struct PointRecord {
  int id;
  double x;
  double y;
};

}  // namespace rknn
