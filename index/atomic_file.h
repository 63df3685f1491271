// A file that appears under its final name only when it is complete: the bytes go to a temporary
// file in the same folder, which commit() flushes to disk and renames into place. Until then (a
// failed or interrupted run) nothing under the final name is touched, and an uncommitted
// temporary file is removed: by the destructor, by SIGINT, SIGTERM or SIGHUP while it exists,
// and, for one left by a kill that no program survives (SIGKILL, a power cut), by the next
// AtomicFile of the same final name. A write beyond the file-size limit fails as a write instead
// of killing the process.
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
  // Removes the stale temporary files of finalPath (those whose writer has ended), then creates
  // this one next to finalPath; throws rknn::InputError when it cannot.
  explicit AtomicFile(const std::string& finalPath);
  ~AtomicFile();

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Where to write the bytes.
  const std::string& tempPath() const { return m_tempPath; }
  const std::string& finalPath() const { return m_finalPath; }
  // Flushes the temporary file to disk, renames it to the final name and flushes the folder, so
  // that after a crash the final name holds either the old file or the whole new one. Throws
  // rknn::InputError when it cannot.
  void commit();

 private:
  FileSizeSignalGuard m_sizeGuard;  // for every write to the temporary file
  std::string m_finalPath;
  std::string m_tempPath;
  // Open for the file's life, holding a lock that tells a later writer of the same final name
  // that this temporary file is not stale.
  int m_fd = -1;
  int m_slot = -1;  // in the list that the interrupt handler removes
  bool m_committed = false;
};

// Whether the interrupt handler of the temporary files also ends this process's child processes
// (with SIGKILL, and waits for them) before it removes the files: a child that writes into one of
// them would otherwise write on after the program is gone. Off by default.
void setInterruptEndsChildren(bool on);

// The prefix every temporary file of finalPath starts with, folder included.
std::string temporaryPrefix(const std::string& finalPath);

}  // namespace rknn
