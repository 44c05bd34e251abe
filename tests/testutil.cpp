/*
 * Gives tests throwaway directories, reads results back from them, and runs the built binary as a
 * child process. A run forks; the child sets itself up in exec_run and becomes the binary, while
 * the parent either waits and collects status, memory use and both streams, or returns the process
 * id at once. Code tested in-process instead goes through failure_of, which turns a thrown Failure
 * into a value. When root asks for an unprivileged run, the copy of the binary must exist before
 * the fork, so that parent and children share one copy.
 */
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TempDir::TempDir() {
  char templ[] = "/tmp/lattivox_test_XXXXXX";
  path_ = mkdtemp(templ);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string data_path(const std::string &rel) { return std::string(TEST_DATA_DIR) + "/" + rel; }

void TempDir::copy_data(const std::string &rel, const std::string &name) const {
  std::string target = name.empty() ? fs::path(rel).filename().string() : name;
  fs::copy_file(data_path(rel), file(target), fs::copy_options::overwrite_existing);
}

void TempDir::write(const std::string &name, const std::string &text) const {
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // a run starts.
  std::ofstream(file(name), std::ios::binary) << text;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

unsigned mode_of(const std::string &path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type and keeps the set-id and sticky bits: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

Failure failure_of(const std::function<void()> &f) {
  try {
    // An exception of another type passes through to the test framework.
    f();
  } catch (const Failure &e) {
    return e;
  }
  ADD_FAILURE() << "no failure";
  return Failure("", 0, Failure::Channel::out);
}

ScopedChdir::ScopedChdir(const std::string &dir) {
  char buf[4096];
  EXPECT_NE(getcwd(buf, sizeof buf), nullptr);
  // An absolute path, so the way back works even when dir was relative.
  old_ = buf;
  EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
}

ScopedChdir::~ScopedChdir() { EXPECT_EQ(chdir(old_.c_str()), 0); }

std::vector<double> numbers_of(const std::string &line) {
  std::istringstream in(line);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

std::string TempDir::read(const std::string &name) const { return slurp(file(name)); }
bool TempDir::exists(const std::string &name) const { return fs::exists(file(name)); }

std::vector<std::string> TempDir::listing() const {
  std::vector<std::string> names;
  for (auto &e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting makes comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// The binary as the user "nobody" can run it: a copy in a directory of its
// own under /tmp, since the build tree may lie below a directory only its
// owner can enter (a clone in a private temporary directory).
static const std::string &binary_for_nobody() {
  // Initialised on the first call only; later calls return the same path.
  static const std::string path = [] {
    char templ[] = "/tmp/lattivox_bin_XXXXXX";
    std::string dir = mkdtemp(templ) ? templ : "/tmp";
    // mkdtemp creates the directory with mode 0700, which "nobody" could not enter.
    chmod(dir.c_str(), 0755);
    std::string copy = dir + "/lattivox";
    std::error_code ec;
    fs::copy_file(LATTIVOX_BIN, copy, fs::copy_options::overwrite_existing, ec);
    chmod(copy.c_str(), 0755);
    static const std::string removed_at_exit = dir;
    std::atexit([] {
      std::error_code e;
      fs::remove_all(removed_at_exit, e);
    });
    return copy;
  }();
  return path;
}

// In the child of a fork: becomes the run with its setting (the binary
// named, the streams on out_fd and err_fd); never returns.
[[noreturn]] static void exec_run(const std::string &dir, const std::vector<std::string> &words,
                                  const RunSetting &setting, int out_fd, int err_fd) {
  const bool drop = setting.unprivileged && geteuid() == 0;
  const std::string binary = drop ? binary_for_nobody() : std::string(LATTIVOX_BIN);
  // Failures leave by _exit, not exit: the child must not run the atexit handler inherited from
  // the test process, which would delete the shared binary, nor flush its inherited stdio buffers
  // a second time.
  if (chdir(dir.c_str()) != 0) _exit(127);
  if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(127);
  // The termination signals at their default action, whatever the test process set.
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_DFL);
  alarm(120);  // a run that hangs (an input that blocks) fails the test, status 128 + SIGALRM
  if (setting.file_size_limit > 0) {
    const struct rlimit limit = {static_cast<rlim_t>(setting.file_size_limit),
                                 static_cast<rlim_t>(setting.file_size_limit)};
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the run
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  // putenv keeps the pointer instead of copying; the strings belong to setting, which outlives the
  // execv below.
  for (const std::string &assignment : setting.environment) putenv(const_cast<char *>(assignment.c_str()));
  if (drop) {
    // Groups go first and the user id last, since after setuid the process may no longer change
    // its groups. Status 126 tells a failed drop from the 127 of other setup failures.
    const struct passwd *nobody = getpwnam("nobody");
    if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
      _exit(126);
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(binary.c_str()));
  for (auto &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  // Returns only on failure, so the line after it is reached just when the binary could not be
  // started.
  execv(binary.c_str(), argv.data());
  _exit(127);
}

RunResult run_lattivox(const std::string &dir, const std::vector<std::string> &words,
                       bool unprivileged) {
  RunSetting setting;
  setting.unprivileged = unprivileged;
  return run_lattivox(dir, words, setting);
}

pid_t start_lattivox(const std::string &dir, const std::vector<std::string> &words, const RunSetting &setting) {
  if (setting.unprivileged && geteuid() == 0) binary_for_nobody();  // copied before the fork
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    exec_run(dir, words, setting, null, null);
  }
  return pid;
}

RunResult run_lattivox(const std::string &dir, const std::vector<std::string> &words,
                       const RunSetting &setting) {
  if (setting.unprivileged && geteuid() == 0) binary_for_nobody();  // copied before the fork
  // The streams are caught outside dir, so that a read-only dir can be the run's.
  char out_path[] = "/tmp/lattivox_out_XXXXXX", err_path[] = "/tmp/lattivox_err_XXXXXX";
  // mkstemp makes these files accessible to their owner only; a child that becomes "nobody" can
  // still write, because it inherits descriptors that are already open.
  const int out_fd = mkstemp(out_path), err_fd = mkstemp(err_path);
  pid_t pid = fork();
  if (pid == 0) exec_run(dir, words, setting, out_fd, err_fd);
  int st = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  // wait4 reports the usage of this child alone, so earlier runs do not affect the peak.
  wait4(pid, &st, 0, &usage);
  RunResult r;
  // An exit with 1 gives 1; a run ended by SIGALRM (14) gives 142.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.peak_kb = usage.ru_maxrss;
  // Opened anew by path, so reading starts at the beginning, whereas out_fd shares its offset with
  // the child that wrote.
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  for (int fd : {out_fd, err_fd})
    if (fd >= 0) close(fd);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}

// Standard error is not compared. words must not be empty, as its first entry labels the checks.
void expect_failure(const std::string &dir, const std::vector<std::string> &words,
                    const std::string &message) {
  RunResult r = run_lattivox(dir, words);
  EXPECT_EQ(r.status, 1) << words[0];
  EXPECT_EQ(r.out, message) << words[0];
}
