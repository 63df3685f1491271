// The plain point record that the test references and fixtures pass around.
#pragma once

namespace rknn::testing {

struct PointRecord {
  int id;
  double x;
  double y;
};

}  // namespace rknn::testing
