#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

extern "C" void __sanitizer_report_error_summary(const char *error_summary);

namespace fuzz {
namespace {

std::string &scratch() {
  static std::string dir;
  return dir;
}

void remove_scratch() {
  std::error_code ec;
  if (!scratch().empty()) fs::remove_all(scratch(), ec);
}

// A directory of its own under $LATTIVOX_FUZZ_TMP (else /dev/shm, else /tmp),
// entered once and removed at exit (a crash leaves it for inspection).
void enter_scratch() {
  if (!scratch().empty()) return;
  const char *base = std::getenv("LATTIVOX_FUZZ_TMP");
  std::string root = base && *base ? base : (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  std::string templ = root + "/lattivox_fuzz_XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  if (!mkdtemp(name.data()) || chdir(name.data()) != 0) {
    std::perror("lattivox fuzz: scratch directory");
    std::abort();
  }
  scratch() = name.data();
  std::atexit(remove_scratch);
  // The messages of the product code on standard output are not what a
  // harness checks: muted unless LATTIVOX_FUZZ_VERBOSE is set (fuzz/run.sh
  // also closes standard error, keeping libFuzzer's and the sanitizers' reports).
  if (!std::getenv("LATTIVOX_FUZZ_VERBOSE") && !std::freopen("/dev/null", "w", stdout)) std::abort();
}

}  // namespace

const char *const kSiliconPoscar =
    "Si\n5.431\n0 0.5 0.5\n0.5 0 0.5\n0.5 0.5 0\nSi\n2\nDirect\n0 0 0\n0.25 0.25 0.25\n";

std::vector<std::string> split_parts(const std::uint8_t *data, std::size_t size, int n) {
  std::string_view all(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> parts;
  for (int k = 0; k < n - 1; ++k) {
    std::size_t at = all.find(kPartMark);
    if (at == std::string_view::npos) {
      parts.emplace_back(all);
      all = std::string_view();
      continue;
    }
    parts.emplace_back(all.substr(0, at));
    all.remove_prefix(at + kPartMark.size());
  }
  parts.emplace_back(all);
  return parts;
}

void put_file(const std::string &name, std::string_view bytes) {
  fs::path p(name);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) check_failed("cannot write the scratch file " + name);
}

std::string get_file(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool has_file(const std::string &name) {
  std::error_code ec;
  return fs::exists(name, ec);
}

void check_failed(const std::string &what) {
  const std::string line = "lattivox fuzz check failed: " + what;
  std::fprintf(stderr, "\n%s\n", line.c_str());
  std::fflush(stderr);
  // Also on the sanitizer's report channel, which libFuzzer keeps open when
  // it closes the target's standard error (-close_fd_mask).
  __sanitizer_report_error_summary(line.c_str());
  std::abort();
}

void note_refusal(const Failure &f) {
  if (std::getenv("LATTIVOX_FUZZ_VERBOSE")) std::fprintf(stderr, "refused (status %d): %s", f.status, f.message.c_str());
}

void begin_input() {
  enter_scratch();
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(".", ec)) fs::remove_all(e.path(), ec);
}

void end_input() {
  std::fflush(stdout);
  // Outputs go through a temporary ".<name>.XXXXXX" renamed on commit; one
  // left behind is a half-written output.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(".", ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.')
      check_failed("a temporary output file is left behind: " + it->path().string());
  }
}

bool beyond_symmetry_search(const double rows[3][3]) {
  for (int i = 0; i < 3; ++i)
    if (rows[i][0] * rows[i][0] + rows[i][1] * rows[i][1] + rows[i][2] * rows[i][2] > 1000.0 * 1000.0) return true;
  return false;
}

}  // namespace fuzz

// libFuzzer calls this once before the first input: the corpus directories
// and files named relative to the caller's directory are made absolute, since
// the harness then works in its scratch directory.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static std::vector<std::string> kept;  // the new texts live as long as argv
  kept.reserve(static_cast<std::size_t>(*argc));  // no reallocation below
  for (int i = 1; i < *argc; ++i) {
    const char *arg = (*argv)[i];
    std::error_code ec;
    if (arg[0] == '-' || !fs::exists(arg, ec)) continue;
    kept.push_back(fs::absolute(arg).string());
    (*argv)[i] = &kept.back()[0];
  }
  fuzz::enter_scratch();
  return 0;
}
