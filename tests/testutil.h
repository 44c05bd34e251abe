// Helpers of the test suite: temporary working directories, running the
// built binary in them, and reading files back.
#ifndef LATTIVOX_TESTUTIL_H
#define LATTIVOX_TESTUTIL_H

#include <functional>
#include <string>
#include <vector>

#include "textio.h"

struct RunResult {
  int status;          // exit status (128 + signal when killed)
  std::string out;     // standard output
  std::string err;     // standard error
  long peak_kb = 0;    // the run's peak memory (resident set), kB
};

// A fresh directory under /tmp, removed with its content at destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Copies tests/data/<rel> into the directory, under name (default: base name).
  void copy_data(const std::string &rel, const std::string &name = "") const;
  void write(const std::string &name, const std::string &text) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
  std::vector<std::string> listing() const;  // names of the entries, sorted

private:
  std::string path_;
};

// Runs the lattivox binary with the words in dir. unprivileged: when the suite
// runs as root, the binary runs as the user "nobody", so that file and
// directory permissions apply to it (dir must then be reachable by others).
// A run that takes more than two minutes is ended by SIGALRM.
RunResult run_lattivox(const std::string &dir, const std::vector<std::string> &words,
                       bool unprivileged = false);
// What a run gets beyond its words: the user "nobody" (as above), variables of
// its environment ("NAME=value") and a bound on the size of the files it
// writes (bytes, 0 none: a write beyond it fails with "File too large").
struct RunSetting {
  bool unprivileged = false;
  std::vector<std::string> environment;
  long long file_size_limit = 0;
};
RunResult run_lattivox(const std::string &dir, const std::vector<std::string> &words,
                       const RunSetting &setting);
// Starts the run as run_lattivox does, its outputs to /dev/null, and returns
// at once: its process id, for waitpid (a run started to be ended by a signal,
// or one of several at the same time).
pid_t start_lattivox(const std::string &dir, const std::vector<std::string> &words,
                     const RunSetting &setting = RunSetting());
std::string data_path(const std::string &rel);
std::string slurp(const std::string &path);
// The leading numbers of a line of text, read as a stream reads them.
std::vector<double> numbers_of(const std::string &line);

// The permission bits of a file (a link followed).
unsigned mode_of(const std::string &path);

// The lines of a text without their line feeds (a last line without one included).
std::vector<std::string> lines_of(const std::string &text);

// The Failure that f throws (in-process runs); a test failure, and an empty
// Failure of status 0, when it throws none.
Failure failure_of(const std::function<void()> &f);

// Makes dir the working directory of the test process while it is in scope.
class ScopedChdir {
public:
  explicit ScopedChdir(const std::string &dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir &) = delete;
  ScopedChdir &operator=(const ScopedChdir &) = delete;

private:
  std::string old_;
};

// Runs the words in dir and checks that the run failed: status 1 and exactly
// message on standard output.
void expect_failure(const std::string &dir, const std::vector<std::string> &words,
                    const std::string &message);

#endif
