// The plain point record that the test references and fixtures pass around; the brute-force
// reference defines it.
#pragma once

#include "algorithms/reference/point_record.h"

namespace rknn::testing {

using rknn::PointRecord;

}  // namespace rknn::testing
