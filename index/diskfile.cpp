// The paged node file: block-sized reads by number, consecutive block writes.
#include "index/diskfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/check.h"
#include "common/errors.h"
#include "index/coding.h"

namespace rknn {

void refuseSpecialFile(const std::string& path) {
  struct stat info {};
  // Any failure of stat passes, not just a missing path, so the caller's own open has to report
  // it. stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) throw InputError(path + ": is a folder, not a tree file");
  if (!S_ISREG(info.st_mode)) {
    throw InputError(path + ": is not a regular file (a FIFO, socket or device), not a tree file");
  }
}

}  // namespace rknn

CDiskFile::CDiskFile(const std::string& fileName, long blockLength)
    : m_fileName(fileName), m_blockLength(blockLength) {
  RKNN_CHECK(blockLength > 0);
}

CDiskFile::CDiskFile(const std::string& fileName) : m_fileName(fileName) {
  // Opening for reading also records the file size, which outlasts the close below; blocks can be
  // read only after another open(false).
  open(false);
  char bytes[4];
  m_dataFile.read(bytes, sizeof bytes);
  if (m_dataFile.gcount() != static_cast<std::streamsize>(sizeof bytes)) {
    throw rknn::InputError(m_fileName + ": the file is too short to hold a block length");
  }
  // The stored value is signed, so a damaged file can give zero or a negative length; readBlock
  // and readBlocks refuse both.
  m_blockLength = rknn::DecodeFixed32(bytes);
  close();
  // The length is not trusted yet: the tree checks it against its header and the file size, and
  // the scratch block is allocated only when the file is written.
}

CDiskFile::~CDiskFile() { close(); }

void CDiskFile::open(bool forWriting) {
  close();
  // Drops error bits left by an earlier failed read or write, so they do not carry over to the
  // reopened file.
  m_dataFile.clear();
  if (forWriting) {
    m_dataFile.open(m_fileName, std::ios::out | std::ios::binary | std::ios::trunc);
  } else {
    rknn::refuseSpecialFile(m_fileName);
    m_dataFile.open(m_fileName, std::ios::in | std::ios::binary);
  }
  if (!m_dataFile.is_open()) {
    throw rknn::InputError(m_fileName + (forWriting ? ": cannot create the tree file"
                                                    : ": cannot open the tree file"));
  }
  if (!forWriting) {
    learnFileSize();
  }
}

void CDiskFile::learnFileSize() {
  m_dataFile.seekg(0, std::ios::end);
  const std::streamoff end = m_dataFile.tellg();
  m_dataFile.seekg(0, std::ios::beg);
  // tellg gives -1 on failure; a size of 0 then makes every block read fail its range check.
  m_fileSize = end < 0 ? 0 : static_cast<long long>(end);
}

void CDiskFile::close() {
  if (m_dataFile.is_open()) {
    m_dataFile.close();
  }
}

void CDiskFile::closeWritten(const std::string& name) {
  errno = 0;
  m_dataFile.flush();
  const bool written = static_cast<bool>(m_dataFile);
  const int reason = errno;
  close();
  if (!written) {
    throw rknn::InputError(name + ": cannot write the tree file" +
                           (reason != 0 ? std::string(": ") + std::strerror(reason) : ""));
  }
}

std::vector<char> CDiskFile::readBlock(long block) {
  // Widened before multiplying, so the offset is computed in long long even where long has 32
  // bits. With 4096-byte blocks in a 12288-byte file, block 2 ends exactly at 12288 and passes,
  // while block 3 is refused.
  const long long start = static_cast<long long>(block) * m_blockLength;
  if (block < 0 || m_blockLength <= 0 || start + m_blockLength > m_fileSize) {
    throw rknn::InputError(m_fileName + ": block " + std::to_string(block) +
                           " lies outside the file");
  }
  std::vector<char> data(static_cast<std::size_t>(m_blockLength));
  // A short read leaves failbit set, which would make the next seekg fail; clearing it keeps one
  // bad read from spoiling later ones.
  m_dataFile.clear();
  m_dataFile.seekg(start, std::ios::beg);
  m_dataFile.read(data.data(), m_blockLength);
  if (m_dataFile.gcount() != m_blockLength) {
    throw rknn::InputError(m_fileName + ": cannot read block " + std::to_string(block));
  }
  return data;
}

bool CDiskFile::readBlocks(long first, long count, std::vector<char>& into) {
  // A count of zero is reported as false, not as an empty success.
  if (first < 0 || count <= 0 || m_blockLength <= 0) return false;
  const long long start = static_cast<long long>(first) * m_blockLength;
  const long long size = static_cast<long long>(count) * m_blockLength;
  if (start + size > m_fileSize) return false;
  // Past this point a failed read leaves the vector resized, so its contents count only when the
  // result is true.
  into.resize(static_cast<std::size_t>(size));
  m_dataFile.clear();
  m_dataFile.seekg(start, std::ios::beg);
  m_dataFile.read(into.data(), static_cast<std::streamsize>(size));
  return m_dataFile.gcount() == static_cast<std::streamsize>(size);
}

void CDiskFile::readEntry(long block, char** data) {
  // Read before the allocation: if this throws, *data is unchanged and there is no buffer to
  // release.
  std::vector<char> bytes = readBlock(block);
  *data = new char[bytes.size()];
  std::memcpy(*data, bytes.data(), bytes.size());
}

void CDiskFile::writeEntry(long /*block*/, long length, const char* data) {
  // Keeps the copy below within the one-block scratch buffer.
  RKNN_CHECK(length >= 0 && length <= m_blockLength);
  // Zero-filled for every block; allocated by the first write, not by the constructor.
  m_block.assign(static_cast<std::size_t>(m_blockLength), 0);
  std::copy(data, data + length, m_block.begin());
  // Reset so that a leftover error from an unrelated call is not reported as the reason for this
  // write's failure.
  errno = 0;
  m_dataFile.write(m_block.data(), m_blockLength);
  if (!m_dataFile) {
    // The stream keeps no reason; the failed write(2) below it usually left one in errno (a full
    // disk, a file-size limit).
    const int reason = errno;
    throw rknn::InputError(m_fileName + ": cannot write the tree file" +
                           (reason != 0 ? std::string(": ") + std::strerror(reason) : ""));
  }
}
