// Binary position file: any bytes read without a fault, and what the writer
// makes of a structure read reads back to the same bytes.
#include <cstdio>
#include <string>

#include "harness.h"
#include "read_write.h"

namespace {

struct MemFile {
  std::FILE *fp;
  explicit MemFile(std::string &bytes, const char *mode)
      : fp(bytes.empty() ? std::fopen("/dev/null", "rb")
                         : fmemopen(&bytes[0], bytes.size(), mode)) {}
  ~MemFile() {
    if (fp) std::fclose(fp);
  }
};

// Writes pos as a binary position file and returns its bytes.
std::string binary_of(POSCAR &pos) {
  char *buf = nullptr;
  std::size_t len = 0;
  std::FILE *fp = open_memstream(&buf, &len);
  savposbin(fp, pos);
  std::fclose(fp);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    POSCAR pos;
    int status;
    {
      MemFile f(bytes, "rb");
      status = readposbin(f.fp, pos);
    }
    if (status != 0) return;
    std::string written = binary_of(pos);
    fuzz::check(written.size() == 176 + 8 * static_cast<std::size_t>(pos.nant[1]) +
                                      32 * static_cast<std::size_t>(pos.nant[0]),
                "a binary position file of the wrong length was written");
    POSCAR back;
    {
      MemFile f(written, "rb");
      fuzz::check(readposbin(f.fp, back) == 0, "a written binary position file does not read back");
    }
    fuzz::check(binary_of(back) == written, "a written binary position file reads back to another structure");
  });
  return 0;
}
