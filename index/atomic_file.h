// A file that appears under its final name only when it is complete: the bytes go to a temporary
// file in the same folder, which commit() renames into place. Until then (a failed or interrupted
// run) nothing under the final name is touched, and an uncommitted temporary file is removed. A
// write beyond the file-size limit fails as a write instead of killing the process.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

namespace rknn {

// While it lives, a write beyond the file-size limit (RLIMIT_FSIZE, `ulimit -f`) fails with EFBIG
// instead of killing the process with SIGXFSZ, so that a full "disk" ends in the writer's error
// message and the removal of its temporary file. The previous disposition comes back when the
// last guard of the process goes (guards on several threads overlap safely).
// The process's file mode creation mask, read at the first call.
mode_t processUmask();

class FileSizeSignalGuard {
 public:
  FileSizeSignalGuard();
  ~FileSizeSignalGuard();
  FileSizeSignalGuard(const FileSizeSignalGuard&) = delete;
  FileSizeSignalGuard& operator=(const FileSizeSignalGuard&) = delete;
};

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
  FileSizeSignalGuard m_sizeGuard;  // for every write to the temporary file
  std::string m_finalPath;
  std::string m_tempPath;
  bool m_committed = false;
};

}  // namespace rknn
