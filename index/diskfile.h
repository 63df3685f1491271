// CDiskFile: a binary file seen as a sequence of equally long blocks, block i starting at byte
// i * block length. The tree keeps its header in block 0 and one node per block after it; the
// first four bytes of the file (the start of the header) are the block length.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace rknn {
// Throws rknn::InputError naming the file when `path` exists but is a folder, a FIFO, a socket or
// a device: a tree file is read by block offsets, and opening a FIFO would wait for a writer
// forever. A missing path passes (opening it reports that).
void refuseSpecialFile(const std::string& path);
}  // namespace rknn

class CDiskFile {
 public:
  // For a file about to be written: nothing touches the disk until open(true).
  CDiskFile(const std::string& fileName, long blockLength);
  CDiskFile(char* fileName, long blockLength) : CDiskFile(std::string(fileName), blockLength) {}
  // For an existing file: learns the block length from its first four bytes. A file that cannot
  // be opened or is shorter than four bytes throws rknn::InputError naming the file.
  explicit CDiskFile(const std::string& fileName);
  explicit CDiskFile(char* fileName) : CDiskFile(std::string(fileName)) {}
  virtual ~CDiskFile();

  CDiskFile(const CDiskFile&) = delete;
  CDiskFile& operator=(const CDiskFile&) = delete;

  // true: open for binary writing, truncating the file; false: open for binary reading and learn
  // the file size. A failure throws rknn::InputError naming the file.
  void open(bool forWriting);
  void close();
  // Flushes and closes a file just written; when the write failed, throws rknn::InputError
  // "<name>: cannot write the tree file" with the system's reason.
  void closeWritten(const std::string& name);

  // Reads block `block` into a new buffer of getBlockLength() bytes (the caller releases it with
  // delete[]). A block that does not lie wholly inside the file throws rknn::InputError.
  void readEntry(long block, char** data);
  // The same into a vector, which owns its bytes.
  std::vector<char> readBlock(long block);
  // Reads `count` consecutive blocks from `first` on into `into` (resized to count blocks) with a
  // single read. Returns false, leaving the blocks unread, when they do not all lie inside the
  // file or the read fails; readBlock then names the block at fault.
  bool readBlocks(long first, long count, std::vector<char>& into);
  // Writes `length` bytes of data, zero-padded to a whole block, at the current write position:
  // blocks land in the order they are written, the first write after open(true) being block 0.
  // The block number is not used for positioning. A failed write throws rknn::InputError.
  void writeEntry(long block, long length, const char* data);

  const std::string& getFileName() const { return m_fileName; }
  long getBlockLength() const { return m_blockLength; }
  // Size in bytes of the file as it was when last opened for reading (or by the reading
  // constructor); 0 before that.
  long long getFileSize() const { return m_fileSize; }

  std::string m_fileName;
  std::fstream m_dataFile;
  long m_blockLength = 0;

 private:
  void learnFileSize();

  std::vector<char> m_block;  // scratch used to pad every written block
  long long m_fileSize = 0;
};
