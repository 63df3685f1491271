// The consistency check: a condition that must hold for the program to go on. Unlike assert it is
// never compiled out, because a silently broken invariant would turn into wrong answers or counts.
// A violation names the condition, the source file and the function, then stops the process.
#pragma once

namespace rknn {

[[noreturn]] void checkFailed(const char* condition, const char* file, const char* function);

}  // namespace rknn

#define RKNN_CHECK(condition)                                                                    \
  ((condition) ? static_cast<void>(0)                                                            \
               : ::rknn::checkFailed(#condition, __FILE__, __PRETTY_FUNCTION__))
