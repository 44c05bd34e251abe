/*
 * Opens a regular file in binary mode, records its size, then serves bounds-checked seeks and
 * exact-length reads; a failed open, bad position or short read is reported through the fatal
 * helpers.
 */
#include "binio.h"

#include <sys/stat.h>

#include "textio.h"

namespace ondaris {

BinIO::BinIO(const char *path) { _openFile(path); }

BinIO::~BinIO() = default;

void BinIO::_openFile(const char *path) {
  _path = path;
  struct stat st;
  // A directory or FIFO would open (or block) and give no size.
  if (::stat(path, &st) == 0) {
    if (!S_ISREG(st.st_mode)) fatal(std::string("Error: ") + path + " is not a regular file.\n");
    _in.open(path, std::ios::binary | std::ios::ate);
  }
  // Also reached when stat fails, since the stream was then never opened.
  if (!_in.is_open())
    fatal_stderr(strprintf("********** Binary File \"%s\" open failed **********\n", path));
  // The ate flag left the position at the end, so tellg yields the size in bytes.
  _fileSize = static_cast<std::int64_t>(_in.tellg());
  _in.seekg(0);
}

void BinIO::seek(std::int64_t pos) {
  // The size itself is refused: 100 bytes allow 0 to 99, and an empty file allows none.
  if (pos < 0 || pos >= _fileSize)
    fatal(strprintf("****ERROR!****  seeking an invalid file position: %lld !\n",
                    static_cast<long long>(pos)));
  // A short read sets failbit, which would make seekg fail.
  _in.clear();
  _in.seekg(static_cast<std::streamoff>(pos));
}

void BinIO::read_bytes(void *to, std::size_t bytes, const char *what) {
  _in.read(static_cast<char *>(to), static_cast<std::streamsize>(bytes));
  if (static_cast<std::size_t>(_in.gcount()) != bytes)
    fatal(strprintf("Error: %s ends inside %s (%zu of %zu bytes); the file is truncated.\n",
                    _path.c_str(), what, static_cast<std::size_t>(_in.gcount()), bytes));
}

}  // namespace ondaris
