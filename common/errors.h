// The two kinds of user-facing failure. Library code throws them; a program's entry catches them,
// prints the message as one line on standard error and exits with the matching status.
// A broken internal invariant is not one of these: it is the consistency check (common/check.h).
#pragma once

#include <stdexcept>
#include <string>

namespace rknn {

// Exit status of a completed run, of a damaged or unreadable input (or an unwritable output),
// and of a bad command line or parameter.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInput = 1;
inline constexpr int kExitUsage = 2;

// A file that is missing, unreadable, truncated or corrupted, or an output that cannot be written.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A wrong argument count or an impossible parameter value.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rknn
