// How a run leaves its files: the outputs of a run put in place all together
// or not at all (an output that cannot be replaced, a signal meanwhile), the
// records appended to a file whole under runs at the same time and taken back
// when the run fails, the mode and owner of a replaced file kept, and the
// read-only rule and the lock of the edits in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"
#include "textio.h"

namespace fs = std::filesystem;

namespace {

// The files of a folder (hidden ones included) and their contents.
std::map<std::string, std::string> contents(const TempDir &dir) {
  std::map<std::string, std::string> m;
  for (const std::string &name : dir.listing()) m[name] = dir.read(name);
  return m;
}

// The names whose content differs between two listings (a file missing from
// one of them included).
std::vector<std::string> changed(const std::map<std::string, std::string> &before,
                                 const std::map<std::string, std::string> &after) {
  std::vector<std::string> names;
  for (const auto &[name, text] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != text) names.push_back(name);
  }
  for (const auto &[name, text] : after)
    if (!before.count(name)) names.push_back(name);
  return names;
}

// The hidden temporaries (".NAME.XXXXXX") of a folder.
std::vector<std::string> hidden_files(const TempDir &dir) {
  std::vector<std::string> found;
  for (const std::string &name : dir.listing())
    if (name[0] == '.') found.push_back(name);
  return found;
}

ino_t inode_of(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
}

uid_t owner_of(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

const struct passwd *nobody() { return getpwnam("nobody"); }

// Sets or clears a file's immutable flag (chattr +i); false where the file
// system or the user may not.
bool set_immutable(const std::string &path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// The two ways a file a run replaces may refuse it: the immutable flag (as
// root), or a file of another user in a sticky folder, where the run (as
// "nobody") may replace only its own files.
enum class Refusal { immutable, sticky };

const char *name_of(Refusal way) { return way == Refusal::immutable ? "immutable file" : "sticky folder"; }

// Whether the system here lets a test set the refusal up, else why not.
std::string unavailable(Refusal way) {
  if (geteuid() != 0) return "needs root";
  if (way == Refusal::sticky) return nobody() ? "" : "no user nobody";
  TempDir probe;
  probe.write("f", "x");
  if (!set_immutable(probe.file("f"), true)) return "the file system keeps no immutable flag";
  set_immutable(probe.file("f"), false);
  return "";
}

// A folder set up so that its file `refused` cannot be replaced by a run
// (see Refusal), every other file replaceable; cleared again at the end.
class RefusingFolder {
public:
  RefusingFolder(const TempDir &dir, const std::string &refused, Refusal way) : dir_(dir), refused_(refused), way_(way) {
    if (way == Refusal::immutable) {
      EXPECT_TRUE(set_immutable(dir.file(refused), true));
      return;
    }
    ::chmod(dir.path().c_str(), 01777);
    for (const std::string &name : dir.listing())
      if (name != refused && ::chown(dir.file(name).c_str(), nobody()->pw_uid, nobody()->pw_gid) != 0)
        ADD_FAILURE() << "chown " << name;
  }
  ~RefusingFolder() {
    if (way_ == Refusal::immutable) set_immutable(dir_.file(refused_), false);
  }
  // The run's setting: as "nobody" in the sticky folder.
  RunSetting setting() const {
    RunSetting s;
    s.unprivileged = way_ == Refusal::sticky;
    return s;
  }

private:
  const TempDir &dir_;
  std::string refused_;
  Refusal way_;
};

void copy_dos_run(const TempDir &dir) {
  for (const char *f : {"DOSCAR", "INCAR", "POSCAR"}) dir.copy_data(std::string("dos/si_relax_") + f, f);
}

void copy_band_run(const TempDir &dir) {
  for (const char *f : {"PROCAR", "POSCAR", "INCAR", "DOSCAR", "NEWKPATH"})
    dir.copy_data(std::string("band/si_") + f, f);
  dir.copy_data("band/si_NEWKPATH", "KPOINTS");
  dir.write("FERMI_LEVEL", "6.0\n");
}

// The files a run changes or makes in a folder set up by `setup`, each with
// what the run writes into it.
std::map<std::string, std::string> outputs_of(const std::function<void(const TempDir &)> &setup,
                                              const std::vector<std::string> &words) {
  TempDir dir;
  setup(dir);
  const auto before = contents(dir);
  RunResult r = run_lattivox(dir.path(), words);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::map<std::string, std::string> out;
  for (const auto &[name, text] : contents(dir)) {
    auto it = before.find(name);
    if (it == before.end() || it->second != text) out[name] = text;
  }
  return out;
}

}  // namespace

// A run whose outputs cannot all be replaced - each output of --dos -t in
// turn, and the KLABELS of --band -em, which also appends to Effective_Mass
// (there already, or made by the run) - ends with status 1 naming that file
// and the system's reason, and leaves every file as it was: the outputs
// already put in place are put back, the appended block taken back (an
// Effective_Mass the run made removed again), no temporary left.
TEST(RunOutputs, OneThatCannotBeReplacedLeavesEveryFileAsItWas) {
  struct Case {
    const char *what;
    std::function<void(const TempDir &)> setup;
    std::vector<std::string> words;
    std::vector<std::string> refused;  // the outputs tried in turn as the one refused; empty: each
    std::vector<std::string> absent;   // outputs not there before the run
  } cases[] = {
      {"--dos -t", copy_dos_run, {"--dos", "-t"}, {}, {}},
      {"--band -em", copy_band_run, {"--band", "-em", "GAMMA", "l"}, {"KLABELS"}, {}},
      {"--band -em without Effective_Mass", copy_band_run, {"--band", "-em", "GAMMA", "l"}, {"KLABELS"},
       {"Effective_Mass"}},
  };
  int ways = 0;
  for (Refusal way : {Refusal::immutable, Refusal::sticky}) {
    const std::string why = unavailable(way);
    if (!why.empty()) {
      std::printf("[ note ] %s not tried: %s\n", name_of(way), why.c_str());
      continue;
    }
    ++ways;
    for (const Case &c : cases) {
      const auto outputs = outputs_of(c.setup, c.words);
      ASSERT_GE(outputs.size(), 3u) << c.what;
      std::vector<std::string> refused = c.refused;
      if (refused.empty())
        for (const auto &o : outputs) refused.push_back(o.first);
      for (const std::string &name : refused) {
        const std::string what = std::string(c.what) + " with " + name + " refused (" + name_of(way) + ")";
        TempDir dir;
        c.setup(dir);
        for (const auto &o : outputs)
          if (std::find(c.absent.begin(), c.absent.end(), o.first) == c.absent.end())
            dir.write(o.first, "old " + o.first + "\n");
        const auto before = contents(dir);
        RunResult r;
        {
          RefusingFolder refusing(dir, name, way);
          r = run_lattivox(dir.path(), c.words, refusing.setting());
        }
        EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("Error: cannot write " + name + " (Operation not permitted)"), std::string::npos)
            << what << "\n" << r.out;
        EXPECT_EQ(changed(before, contents(dir)), std::vector<std::string>{}) << what;
      }
    }
  }
  if (ways == 0) GTEST_SKIP() << "no output can be made unreplaceable here (neither as root nor with the user nobody)";
}

// The running record "structure_operator", removed by a --kpt3d that ends
// well, stays when an output of the run cannot be replaced: the entries
// before the run come first in it, the run's own after them (a failed run of
// the structure family keeps its entries), and every other file is as it was.
TEST(RunOutputs, RecordRemovedAtTheEndStaysWhenTheRunFails) {
  const std::string earlier = "INPUT: earlier\n" + std::string(52, '*') + "\n";
  int ways = 0;
  for (Refusal way : {Refusal::immutable, Refusal::sticky}) {
    if (!unavailable(way).empty()) continue;
    ++ways;
    TempDir dir;
    dir.write("INPOS", "Si\n1.0\n0 2.7 2.7\n2.7 0 2.7\n2.7 2.7 0\nSi\n2\nDirect\n0 0 0\n0.25 0.25 0.25\n");
    dir.write("structure_operator", earlier);
    for (const char *name : {"UNITCELL", "PRIMPOS", "HIGH_SYMMETRY_POINT", "NEWKPATH"})
      dir.write(name, std::string("old ") + name + "\n");
    const auto before = contents(dir);
    RunResult r;
    {
      RefusingFolder refusing(dir, "NEWKPATH", way);
      r = run_lattivox(dir.path(), {"--kpt3d"}, refusing.setting());
    }
    EXPECT_EQ(r.status, 1) << name_of(way) << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Error: cannot write NEWKPATH (Operation not permitted)"), std::string::npos) << r.out;
    EXPECT_EQ(changed(before, contents(dir)), std::vector<std::string>{"structure_operator"}) << name_of(way);
    ASSERT_TRUE(dir.exists("structure_operator")) << name_of(way);
    const std::string record = dir.read("structure_operator");
    EXPECT_EQ(record.compare(0, earlier.size(), earlier), 0) << name_of(way) << "\n" << record;
    EXPECT_NE(record.find("*** spg_refine_cell ***:\n", earlier.size()), std::string::npos) << record;
  }
  if (ways == 0) GTEST_SKIP() << "no output can be made unreplaceable here (neither as root nor with the user nobody)";
}

// SIGTERM, SIGINT or SIGHUP while the outputs of --dos -t replace the old
// ones (the test build pauses after each file put in place, so the signal
// comes between two of them) waits for the end of that step: the run ends by
// the signal with every output new, none old, and no temporary left.
TEST(RunOutputs, SignalWhileTheyArePutInPlaceWaitsForTheLast) {
  const auto outputs = outputs_of(copy_dos_run, {"--dos", "-t"});
  ASSERT_GE(outputs.size(), 3u);
  RunSetting slow;
  slow.environment = {"LATTIVOX_TEST_PLACE_PAUSE_US=150000"};
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    copy_dos_run(dir);
    std::map<std::string, ino_t> old_inodes;
    for (const auto &o : outputs) {
      dir.write(o.first, "old " + o.first + "\n");
      old_inodes[o.first] = inode_of(dir.file(o.first));
    }
    const pid_t pid = start_lattivox(dir.path(), {"--dos", "-t"}, slow);
    ASSERT_GT(pid, 0);
    int st = 0;
    bool sent = false;
    while (waitpid(pid, &st, WNOHANG) == 0) {
      bool replaced = false;
      for (const auto &[name, inode] : old_inodes) replaced = replaced || inode_of(dir.file(name)) != inode;
      if (replaced) {
        sent = ::kill(pid, signal_number) == 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        break;
      }
      ::usleep(200);
    }
    ASSERT_TRUE(sent) << "the run ended before its first file was put in place";
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == signal_number) << strsignal(signal_number) << ": status " << st;
    for (const auto &[name, text] : outputs)
      EXPECT_TRUE(dir.read(name) == text) << name << " is not the new file, " << strsignal(signal_number);
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{}) << strsignal(signal_number);
  }
}

// A replaced output keeps the permission bits of the file it replaces (a
// 0600 TDOS.dat is not made readable by everyone) and, for root, its owner;
// an output where there was none gets the usual mode.
TEST(RunOutputs, ReplacedFilesKeepModeAndOwner) {
  TempDir dir;
  copy_dos_run(dir);
  const struct {
    const char *name;
    unsigned mode;
  } old_files[] = {{"TDOS.dat", 0600}, {"ITDOS.dat", 0640}, {"TDOS.pzt", 0444}};
  const bool chown_too = geteuid() == 0 && nobody();
  for (const auto &f : old_files) {
    dir.write(f.name, "old\n");
    ASSERT_EQ(::chmod(dir.file(f.name).c_str(), f.mode), 0);
    if (chown_too) {
      ASSERT_EQ(::chown(dir.file(f.name).c_str(), nobody()->pw_uid, nobody()->pw_gid), 0);
    }
  }
  RunResult r = run_lattivox(dir.path(), {"--dos", "-t"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const auto &f : old_files) {
    EXPECT_NE(dir.read(f.name), "old\n") << f.name;
    EXPECT_EQ(mode_of(dir.file(f.name)), f.mode) << f.name;
    if (chown_too) {
      EXPECT_EQ(owner_of(dir.file(f.name)), nobody()->pw_uid) << f.name;
    }
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(dir.file("ITDOS.pzt")), 0666u & ~mask);
  EXPECT_EQ(owner_of(dir.file("ITDOS.pzt")), geteuid());
}

// Runs started at the same time in one folder that append to one file - the
// running record of 30 --super runs, the data sheets (134 KB each, more than
// one write of 128 KiB) of 50 --db runs - each add their record whole: the
// file is the record of one run alone, as many times as there were runs.
TEST(AppendedRecords, RunsAtTheSameTimeAppendWholeRecords) {
  std::string contcar = "big\n1.0\n20 0 0\n0 20 0\n0 0 20\nFe\n2400\nDirect\n";
  for (int i = 0; i < 2400; ++i)
    contcar += strprintf("  %.16f  %.16f  %.16f\n", (i % 20) / 20.0, (i / 20 % 20) / 20.0, (i / 400) / 6.0);
  struct Case {
    const char *what;
    std::function<void(const TempDir &)> setup;
    std::vector<std::string> words;
    const char *file;
    int runs;
    std::size_t least;  // bytes a record has at least
  } cases[] = {
      {"--super",
       [](const TempDir &d) { d.write("INPOS", "Si\n1.0\n0 2.7 2.7\n2.7 0 2.7\n2.7 2.7 0\nSi\n2\nDirect\n0 0 0\n0.25 0.25 0.25\n"); },
       {"--super", "2", "2", "2"},
       "structure_operator",
       30,
       100},
      {"--db",
       [&](const TempDir &d) {
         d.copy_data("outcar/fe_bcc_conv_scf_complete_OUTCAR", "OUTCAR");
         d.copy_data("outcar/fe_bcc_conv_scf_complete_INCAR", "INCAR");
         d.copy_data("outcar/fe_bcc_conv_scf_complete_KPOINTS", "KPOINTS");
         d.write("CONTCAR", contcar);
       },
       {"--db"},
       "log.sdata",
       50,
       134000},
  };
  for (const Case &c : cases) {
    std::string record;
    {
      TempDir alone;
      c.setup(alone);
      ASSERT_EQ(run_lattivox(alone.path(), c.words).status, 0) << c.what;
      record = alone.read(c.file);
    }
    ASSERT_GE(record.size(), c.least) << c.what;
    TempDir dir;
    c.setup(dir);
    std::vector<pid_t> runs;
    for (int i = 0; i < c.runs; ++i) runs.push_back(start_lattivox(dir.path(), c.words));
    for (pid_t pid : runs) {
      int st = 0;
      ASSERT_EQ(waitpid(pid, &st, 0), pid);
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.what << ": status " << st;
    }
    const std::string text = dir.read(c.file);
    EXPECT_EQ(text.size(), record.size() * c.runs) << c.what;
    std::size_t whole = 0;
    for (std::size_t at = 0; at + record.size() <= text.size(); at += record.size())
      whole += text.compare(at, record.size(), record) == 0;
    EXPECT_EQ(whole, static_cast<std::size_t>(c.runs)) << c.what << ": records whole";
  }
}

// A record the system writes only in part (a full disk; here a bound on the
// size of the files the run writes) is taken back: --db leaves log.sdata as
// it was and says why, status 1.
TEST(AppendedRecords, PartWrittenIsTakenBack) {
  TempDir dir;
  dir.copy_data("outcar/fe_bcc_conv_scf_complete_OUTCAR", "OUTCAR");
  const std::string earlier = "#data\tearlier sheet\n" + std::string(2000, 'x') + "\n";
  dir.write("log.sdata", earlier);
  RunSetting bounded;
  bounded.file_size_limit = static_cast<long long>(earlier.size()) + 1000;
  RunResult r = run_lattivox(dir.path(), {"--db"}, bounded);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Error: cannot write log.sdata (File too large)"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("log.sdata"), earlier);
  EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
}

// Outside a batch an appended record goes to the file at its commit, in
// one piece; inside one it waits for the batch: a batch that ends without
// its commit (a failed run) appends nothing, while a running record (a log)
// still takes its entries.
TEST(AppendedRecords, HeldByTheBatchUntilItsEnd) {
  TempDir dir;
  dir.write("sheet", "first\n");
  {
    OutputBatch batch;
    TextWriter sheet, log;
    ASSERT_TRUE(sheet.open(dir.file("sheet"), true));
    ASSERT_TRUE(log.open_log(dir.file("log")));
    sheet.put("second\n");
    log.put("entry\n");
    EXPECT_TRUE(sheet.commit());
    EXPECT_TRUE(log.commit());
    EXPECT_EQ(dir.read("sheet"), "first\n");
    EXPECT_FALSE(dir.exists("log"));
  }  // no commit: the run failed
  EXPECT_EQ(dir.read("sheet"), "first\n");
  EXPECT_EQ(dir.read("log"), "entry\n");
  {
    OutputBatch batch;
    for (const char *part : {"second ", "third\n"}) {
      TextWriter sheet;
      ASSERT_TRUE(sheet.open(dir.file("sheet"), true));
      sheet.put(part);
      EXPECT_TRUE(sheet.commit());
    }
    EXPECT_TRUE(batch.commit());
  }
  EXPECT_EQ(dir.read("sheet"), "first\nsecond third\n");
}

// In-process: a batch whose third file cannot be replaced puts the first two
// back (one replaced an old file, one was new), takes back its appended
// records (a file it made to append to removed again) and says which file
// failed and why.
TEST(AppendedRecords, BatchThatFailsPutsEverythingBack) {
  const std::string why = unavailable(Refusal::immutable);
  if (!why.empty()) GTEST_SKIP() << "an unreplaceable file needs the immutable flag: " << why;
  TempDir dir;
  dir.write("a", "old a\n");
  dir.write("c", "old c\n");
  dir.write("sheet", "first\n");
  const auto before = contents(dir);
  ASSERT_TRUE(set_immutable(dir.file("c"), true));
  bool committed = true;
  int error = 0;
  std::string failed;
  {
    OutputBatch batch;
    for (const char *name : {"a", "b", "c"}) {
      TextWriter w;
      ASSERT_TRUE(w.open(dir.file(name)));
      w.put(std::string("new ") + name + "\n");
      ASSERT_TRUE(w.commit());
    }
    for (const char *name : {"sheet", "new sheet"}) {
      TextWriter sheet;
      ASSERT_TRUE(sheet.open(dir.file(name), true));
      sheet.put("second\n");
      ASSERT_TRUE(sheet.commit());
    }
    committed = batch.commit();
    error = errno;
    failed = batch.failed_path();
  }
  set_immutable(dir.file("c"), false);
  EXPECT_FALSE(committed);
  EXPECT_EQ(error, EPERM);
  EXPECT_EQ(failed, dir.file("c"));
  EXPECT_EQ(changed(before, contents(dir)), std::vector<std::string>{});
}

// An edit in place of a file without any write permission bit, or a record
// appended to one, is refused also for root (whom access() lets write
// anything), and the file stays.
TEST(EditsInPlace, ReadOnlyFileStaysAlsoForRoot) {
  struct Case {
    std::vector<std::string> words;
    const char *file, *text, *message;
    std::function<void(const TempDir &)> setup;  // the other inputs, or none
  } cases[] = {
      {{"--i_rep", "ENCUT", "500"}, "INCAR", "ENCUT = 400\n",
       "Error: cannot write INCAR (Permission denied); INCAR is left as it was.\n", nullptr},
      {{"--i_app", "NSW", "1"}, "INCAR", "ENCUT = 400\n",
       "Error: cannot write INCAR (Permission denied); INCAR is left as it was.\n", nullptr},
      {{"--db"}, "log.sdata", "#data\tearlier sheet\n", "Error: cannot write log.sdata (Permission denied).\n",
       [](const TempDir &d) { d.copy_data("outcar/fe_bcc_conv_scf_complete_OUTCAR", "OUTCAR"); }},
  };
  for (const Case &c : cases) {
    TempDir dir;
    if (c.setup) c.setup(dir);
    dir.write(c.file, c.text);
    ASSERT_EQ(::chmod(dir.file(c.file).c_str(), 0444), 0);
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1) << c.words[0];
    EXPECT_EQ(r.out, c.message) << c.words[0];
    EXPECT_EQ(dir.read(c.file), c.text) << c.words[0];
    EXPECT_EQ(mode_of(dir.file(c.file)), 0444u) << c.words[0];
  }
  // A running record of that mode takes no entries; the operation goes on.
  TempDir dir;
  dir.write("INPOS", "Si\n1.0\n0 2.7 2.7\n2.7 0 2.7\n2.7 2.7 0\nSi\n2\nDirect\n0 0 0\n0.25 0.25 0.25\n");
  dir.write("structure_operator", "earlier\n");
  ASSERT_EQ(::chmod(dir.file("structure_operator").c_str(), 0444), 0);
  RunResult r = run_lattivox(dir.path(), {"--super", "2", "1", "1"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(dir.exists("SUPERPOS"));
  EXPECT_EQ(dir.read("structure_operator"), "earlier\n");
}

// An edit whose lock cannot be taken (no INCAR yet, in a folder the run may
// write but not read: the folder stands in for the file) stops with a
// message and writes nothing, rather than editing without the lock.
TEST(EditsInPlace, LockThatCannotBeTakenStopsTheEdit) {
  TempDir top;
  ::chmod(top.path().c_str(), 0711);
  const std::string dir = top.file("run");
  fs::create_directory(dir);
  const bool as_nobody = geteuid() == 0;
  if (as_nobody && !nobody()) GTEST_SKIP() << "root runs the edit as nobody, and there is no user nobody";
  // Writable and enterable by the run, not readable.
  ::chmod(dir.c_str(), as_nobody ? 0733 : 0300);
  RunResult r = run_lattivox(dir, {"--i_app", "NSW", "1"}, as_nobody);
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "Error: cannot lock INCAR for this edit (Permission denied); INCAR is left as it was.\n");
  EXPECT_FALSE(fs::exists(dir + "/INCAR"));
}

// A file that cannot be written is named with the system's reason: a folder
// the run may not write (as nobody when the suite runs as root), a bound on
// the size of the files the run writes (as a full disk stops a write part
// way).
TEST(RunOutputs, CannotWriteSaysWhy) {
  const bool as_nobody = geteuid() == 0;
  if (as_nobody && !nobody()) GTEST_SKIP() << "root runs the read-only cases as nobody, and there is no user nobody";
  struct Case {
    const char *what;
    std::function<void(const TempDir &)> setup;
    std::vector<std::string> words;
    bool read_only;           // the folder: no writing for the run
    long long size_limit;     // bytes, 0 none
    const char *said;         // in the run's standard output
  } cases[] = {
      {"--en in a read-only folder",
       [](const TempDir &d) { d.write("OUTCAR", "  energy  without entropy=  -2.0  energy(sigma->0) =  -2.5\n"); },
       {"--en"}, true, 0, "Error: cannot write OUTCAR_ENERGY (Permission denied).\n"},
      {"--dos -t in a read-only folder", copy_dos_run, {"--dos", "-t"}, true, 0,
       "TDOS.dat cannot be written (Permission denied)!\n"},
      {"--dos -t with files of 1000 bytes at most", copy_dos_run, {"--dos", "-t"}, false, 1000,
       "TDOS.dat cannot be written (File too large)!\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    c.setup(dir);
    const auto before = contents(dir);
    RunSetting setting;
    setting.file_size_limit = c.size_limit;
    setting.unprivileged = c.read_only;
    if (c.read_only) ::chmod(dir.path().c_str(), as_nobody ? 0755 : 0555);
    RunResult r = run_lattivox(dir.path(), c.words, setting);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(changed(before, contents(dir)), std::vector<std::string>{}) << c.what;
  }
}
