// A file that appears under its final name only when it is complete: the bytes go to a temporary
// file in the same folder, which commit() renames into place. Until then (a failed or interrupted
// run) nothing under the final name is touched, and an uncommitted temporary file is removed.
#pragma once

#include <string>

namespace rknn {

class AtomicFile {
 public:
  // Creates the temporary file next to finalPath; throws rknn::InputError when it cannot.
  explicit AtomicFile(const std::string& finalPath);
  ~AtomicFile();

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Where to write the bytes.
  const std::string& tempPath() const { return m_tempPath; }
  const std::string& finalPath() const { return m_finalPath; }
  // Renames the temporary file to the final name; throws rknn::InputError when it cannot.
  void commit();

 private:
  std::string m_finalPath;
  std::string m_tempPath;
  bool m_committed = false;
};

}  // namespace rknn
