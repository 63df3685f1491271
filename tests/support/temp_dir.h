// A temporary folder that is removed with everything in it when the object goes away.
#pragma once

#include <string>

namespace rknn::testing {

class TempDir {
 public:
  // Creates a fresh folder under $TMPDIR (or /tmp) whose name starts with `stem`.
  explicit TempDir(const std::string& stem);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace rknn::testing
