// Bounded reader of one binary file (the WAVECAR): opened once, positioned by
// byte offset, read in blocks. Offsets and the file size are 64-bit (WAVECARs
// of tens of GB exist).
#ifndef LATTIVOX_BINIO_H
#define LATTIVOX_BINIO_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace ondaris {

class BinIO {
public:
  // Opens path; a file that cannot be opened ends the run with "**********
  // Binary File "<path>" open failed **********", a path that is no regular
  // file (a FIFO, a device, a directory) with "Error: <path> is not a regular file.".
  explicit BinIO(const char *path);
  ~BinIO();
  BinIO(const BinIO &) = delete;
  BinIO &operator=(const BinIO &) = delete;

  // Positions the input at byte pos, which must lie in [0, file size).
  void seek(std::int64_t pos);
  // Reads bytes at the current position; a file that ends before them is a
  // fatal input error naming what was read.
  void read_bytes(void *to, std::size_t bytes, const char *what);
  std::int64_t getFileSize() const { return _fileSize; }
  const std::string &path() const { return _path; }

private:
  void _openFile(const char *path);
  std::ifstream _in;          // the open file
  std::int64_t _fileSize = 0; // bytes, taken when the file is opened
  std::string _path;          // for messages
};

}  // namespace ondaris

#endif
