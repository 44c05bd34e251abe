#include "textio.h"

#include "parallel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <atomic>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Temporary files of the TextWriters still open and of the files an
// OutputBatch holds, on any thread: a fatal error, and a signal that ends the
// run, removes them, so that no hidden half-written file is left behind. The
// directories a batch made are listed too: a signal removes those it leaves
// empty, as a failed run does.
// The names are kept in a list a signal handler can walk without a lock:
// its entries are never freed (one no longer in use takes a later name that
// fits), and each name is read under a count that is odd while it is
// being rewritten.
namespace {

struct TempEntry {
  std::atomic<TempEntry *> next{nullptr};
  std::atomic<unsigned> writes{0};  // odd while the name is being written
  std::atomic<bool> live{false};
  std::atomic<bool> directory{false};  // a directory the run made, not a file
  std::size_t capacity = 0;         // bytes of name
  std::unique_ptr<char[]> name;
};

std::atomic<TempEntry *> temp_list{nullptr};  // newest entry first

// A signal that ends the run has come; temporaries made at that moment wait
// for the end (see CreationWindow).
std::atomic<bool> terminating{false};
// Threads between making a temporary and entering it in the list.
std::atomic<int> creating{0};

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A temporary is made and entered in the list with the termination signals
// blocked on this thread, while a handler on another thread waits for the
// entry before it walks the list; once the run is ending, none is made.
class CreationWindow {
public:
  CreationWindow() {
    sigset_t block;
    sigemptyset(&block);
    for (int s : kTerminationSignals) sigaddset(&block, s);
    pthread_sigmask(SIG_BLOCK, &block, &old_);
    creating.fetch_add(1);
    if (terminating.load()) {
      creating.fetch_sub(1);
      for (;;) ::pause();  // the process ends by the signal being handled
    }
  }
  ~CreationWindow() {
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  CreationWindow(const CreationWindow &) = delete;
  CreationWindow &operator=(const CreationWindow &) = delete;

private:
  sigset_t old_;
};

struct Temporaries {
  std::mutex lock;  // taken by the threads that add, drop and remove names
  std::unordered_map<std::string, TempEntry *> live;
  std::vector<TempEntry *> unused;
};

Temporaries &open_temporaries() {
  static Temporaries t;
  return t;
}

void install_termination_handlers();

}  // namespace

static void remember_temporary(const std::string &name, bool directory = false) {
  install_termination_handlers();
  Temporaries &t = open_temporaries();
  std::lock_guard<std::mutex> hold(t.lock);
  TempEntry *e = nullptr;
  if (!t.unused.empty() && t.unused.back()->capacity > name.size()) {
    e = t.unused.back();
    t.unused.pop_back();
  } else {
    e = new TempEntry;
    e->capacity = std::max<std::size_t>(name.size() + 1, 64);
    e->name.reset(new char[e->capacity]);
    e->name[0] = '\0';
    e->next.store(temp_list.load());
    temp_list.store(e);
  }
  const unsigned w = e->writes.load(std::memory_order_relaxed);
  e->writes.store(w + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(e->name.get(), name.c_str(), name.size() + 1);
  e->writes.store(w + 2, std::memory_order_release);
  e->directory.store(directory);
  e->live.store(true);
  t.live[name] = e;
}

// Drops an entry (the lock held).
static void drop_temporary(Temporaries &t, std::unordered_map<std::string, TempEntry *>::iterator it) {
  it->second->live.store(false);
  t.unused.push_back(it->second);
  t.live.erase(it);
}

static void forget_temporary(const std::string &name) {
  Temporaries &t = open_temporaries();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.live.find(name);
  if (it != t.live.end()) drop_temporary(t, it);
}

static bool is_listed_temporary(const std::string &name) {
  Temporaries &t = open_temporaries();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.live.count(name) > 0;
}

static void remove_temporaries() {
  Temporaries &t = open_temporaries();
  std::lock_guard<std::mutex> hold(t.lock);
  while (!t.live.empty()) {
    const char *name = t.live.begin()->first.c_str();
    if (t.live.begin()->second->directory.load())
      ::rmdir(name);
    else
      ::unlink(name);
    drop_temporary(t, t.live.begin());
  }
}

// Calls act on every listed name of one kind (files or directories), each
// copied and used only when no thread rewrote it meanwhile; the number of
// calls that succeeded. Safe in a signal handler.
static int act_on_listed(bool directories, int (*act)(const char *)) {
  char name[PATH_MAX + 64];
  int done = 0;
  for (TempEntry *e = temp_list.load(); e; e = e->next.load()) {
    if (!e->live.load() || e->directory.load() != directories || e->capacity > sizeof name) continue;
    const unsigned before = e->writes.load(std::memory_order_acquire);
    if (before & 1) continue;
    std::memcpy(name, e->name.get(), e->capacity);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (e->writes.load(std::memory_order_relaxed) != before || !e->live.load()) continue;
    name[e->capacity - 1] = '\0';
    done += act(name) == 0;
  }
  return done;
}

// The same from a signal handler that ends the run: no temporary is made
// from now on, those being entered are waited for (a second at most), then
// the list is walked without the lock: the files first, then the directories
// left empty, a pass for each level of nesting (a directory holding anything
// else stays).
static void remove_temporaries_at_signal() {
  terminating.store(true);
  for (int waited = 0; creating.load() > 0 && waited < 10000; ++waited) {
    const struct timespec pause = {0, 100000};
    ::nanosleep(&pause, nullptr);
  }
  act_on_listed(false, ::unlink);
  for (int pass = 0; pass < 64 && act_on_listed(true, ::rmdir) > 0; ++pass) {
  }
}

namespace {

// Where the run is, for a termination signal: running (the signal ends it),
// putting a batch's files in place (the signal waits for the end of that step:
// kPlacing plus the number of the first signal held), or ending by a signal.
// A signal may be handled on any thread, so the handler and the thread that
// puts the files in place agree through this one value.
enum : int { kRunning = 0, kEnding = -1, kPlacing = 1 };
std::atomic<int> run_state{kRunning};

// Ends the run by the signal as it would have ended, its temporaries removed.
void end_by_signal(int signal_number) {
  remove_temporaries_at_signal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered with the default action once the handler returns
}

// SIGINT, SIGTERM and SIGHUP end the run as they would have, after its
// temporaries are removed; a signal the run was started to ignore stays
// ignored. While a batch's files are put in place, the signal is held until
// they all are (or all are put back), so that the folder is never left with
// some files new and some old.
void on_termination(int signal_number) {
  int state = run_state.load();
  for (;;) {
    if (state == kEnding) break;
    if (state == kRunning) {
      if (run_state.compare_exchange_weak(state, kEnding)) break;
      continue;
    }
    if (state != kPlacing) return;  // a signal is held already
    if (run_state.compare_exchange_weak(state, kPlacing + signal_number)) return;
  }
  end_by_signal(signal_number);
}

// The step that puts a batch's files in place, as a scope: a termination
// signal that comes meanwhile is held and ends the run when the scope ends.
// Entered while a signal ends the run, it waits for that end.
class PlacingWindow {
public:
  PlacingWindow() {
    install_termination_handlers();
    int state = kRunning;
    while (!run_state.compare_exchange_weak(state, kPlacing)) {
      if (state == kEnding)
        for (;;) ::pause();  // the handler on another thread ends the process
      state = kRunning;
    }
  }
  ~PlacingWindow() {
    const int state = run_state.exchange(kRunning);
    if (state > kPlacing) {
      int running = kRunning;
      run_state.compare_exchange_strong(running, kEnding);
      end_by_signal(state - kPlacing);
    }
  }
  PlacingWindow(const PlacingWindow &) = delete;
  PlacingWindow &operator=(const PlacingWindow &) = delete;
};

void install_termination_handlers() {
  static const bool installed = [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    for (int s : kTerminationSignals) sigaddset(&action.sa_mask, s);
    for (int s : kTerminationSignals) {
      struct sigaction old;
      if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sigaction(s, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

void fatal(const std::string &message) { throw Failure(message, 1, Failure::Channel::out); }

void fatal_status(const std::string &message, int status) {
  throw Failure(message, status, Failure::Channel::out);
}

void fatal_stderr(const std::string &message) { throw Failure(message, 1, Failure::Channel::err); }

std::string missing_text(const std::string &name, Missing spelling) {
  switch (spelling) {
  case Missing::lower: return name + " is not exist!\n";
  case Missing::bare: return name + " is not exist\n";
  case Missing::error_the: return "ERROR!The " + name + " is not exist!\n";
  case Missing::in: return name + " in not exist!\n";
  case Missing::upper: break;
  }
  return name + " IS NOT EXIST!\n";
}

void missing_input(const std::string &name, Missing spelling) { fatal(missing_text(name, spelling)); }

std::string perror_text(const char *what) {
  const char *reason = std::strerror(errno);
  return what && *what ? std::string(what) + ": " + reason + "\n" : std::string(reason) + "\n";
}

const char *system_reason(int error) { return std::strerror(error != 0 ? error : EIO); }

void fatal_perror(const char *what) { throw Failure(perror_text(what), 1, Failure::Channel::err); }

void fatal_at(const TextReader &in, const std::string &what) { fatal_at(in.name(), in.line_number(), what); }

void fatal_at(const std::string &name, long line, const std::string &what) {
  fatal(strprintf("Error: %s (%s, line %ld).\n", what.c_str(), name.c_str(), line));
}

void internal_error(const std::string &what) {
  throw Failure("Internal error: " + what + "\n", 70, Failure::Channel::err);
}

void warn(const std::string &message) {
  std::fflush(stdout);
  std::fwrite(message.data(), 1, message.size(), stderr);
}

void refuse(const std::string &message) { refuse(std::string(), message, message); }

void refuse(const std::string &record, const std::string &message) { refuse(record, message, message); }

void refuse(const std::string &record, const std::string &message, const std::string &shown) {
  const std::string &text = shown.empty() ? message : shown;
  if (record.empty()) throw Failure(text, 1, Failure::Channel::out);
  // The record is a log: one that cannot be written does not change the refusal.
  TextWriter log;
  if (log.open_log(record)) {
    log.put(message);
    log.put(std::string(52, '*') + "\n");
    log.commit();
  }
  throw Failure(text, 1, Failure::Channel::err);
}

void stop_after_message() { throw Failure(std::string(), 1, Failure::Channel::out); }

static std::size_t &withheld_outputs();

int report_failure(const Failure &f) {
  remove_temporaries();
  std::FILE *to = f.channel == Failure::Channel::out ? stdout : stderr;
  std::fflush(stdout);
  std::fwrite(f.message.data(), 1, f.message.size(), to);
  // Files announced as written before the failure were held back with it.
  if (withheld_outputs() > 0)
    std::fputs("No file of this run is written: its files are put in place together, when it ends well.\n", to);
  std::fflush(to);
  return f.status;
}

static std::string vstrprintf(const char *fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), fmt, ap);
  out.resize(n);
  return out;
}

std::string strprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vstrprintf(fmt, ap);
  va_end(ap);
  return s;
}

// --- large arrays ---------------------------------------------------------------

namespace {
constexpr std::size_t kHugePage = 2 << 20;
}  // namespace

void *allocate_large(std::size_t bytes) {
  // A size the rounding below would wrap to a small one is more than any memory.
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  void *p = nullptr;
  if (bytes < 2 * kHugePage) {
    p = std::malloc(bytes ? bytes : 1);
  } else {
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (posix_memalign(&p, kHugePage, rounded) != 0) p = nullptr;
    if (p) madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
  }
  if (!p) throw std::bad_alloc();
  return p;
}

void LargeFree::operator()(void *p) const { std::free(p); }

// --- reading ---------------------------------------------------------------

namespace {

// The files mapped at present, for the bus-error handler: the address range
// (begin 0: a free entry, 1: one being filled in) and the file's name.
struct MappedEntry {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  char name[kMaxLine + 1];
};
constexpr int kMappedEntries = 64;
MappedEntry mapped_entries[kMappedEntries];

void write_all(int fd, const char *text, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, text, n);
    if (k <= 0 && errno != EINTR) return;
    if (k > 0) {
      text += k;
      n -= static_cast<std::size_t>(k);
    }
  }
}

// A bus error inside a mapped file means that the file lost the part read:
// the run ends as a fatal error would. Any other bus error is the system's.
void on_bus_error(int, siginfo_t *info, void *) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (MappedEntry &e : mapped_entries) {
    const std::uintptr_t begin = e.begin.load();
    if (begin > 1 && at >= begin && at < e.end.load()) {
      const char head[] = "Error: ", tail[] = " was cut short while it was read; nothing is written.\n";
      write_all(STDOUT_FILENO, head, sizeof head - 1);
      write_all(STDOUT_FILENO, e.name, std::strlen(e.name));
      write_all(STDOUT_FILENO, tail, sizeof tail - 1);
      remove_temporaries_at_signal();
      ::_exit(1);
    }
  }
  signal(SIGBUS, SIG_DFL);  // the fault comes again and ends the run as usual
}

void install_bus_error_handler() {
  static const bool installed = [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

}  // namespace

bool FileMapping::map(int fd, std::size_t length, const std::string &path) {
  reset();
  if (length == 0 || path.size() > kMaxLine) return false;
  install_bus_error_handler();
  int slot = -1;
  for (int k = 0; k < kMappedEntries && slot < 0; ++k) {
    std::uintptr_t free_entry = 0;
    if (mapped_entries[k].begin.compare_exchange_strong(free_entry, 1)) slot = k;
  }
  if (slot < 0) return false;
  void *p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) {
    mapped_entries[slot].begin.store(0);
    return false;
  }
  MappedEntry &e = mapped_entries[slot];
  std::memcpy(e.name, path.c_str(), path.size() + 1);
  e.end.store(reinterpret_cast<std::uintptr_t>(p) + length);
  e.begin.store(reinterpret_cast<std::uintptr_t>(p));
  data_ = static_cast<const char *>(p);
  size_ = length;
  slot_ = slot;
  return true;
}

// Bytes of a mapping one thread lets go of at a time.
constexpr std::size_t kReleasePart = 16 << 20;

void FileMapping::release(const char *upto) {
  if (!data_ || upto <= data_) return;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = std::min(static_cast<std::size_t>(upto - data_), size_) / page * page;
  if (bytes > 0) madvise(const_cast<char *>(data_), bytes, MADV_DONTNEED);
}

void FileMapping::reset() {
  if (!data_) return;
  // The pages of a large mapping are let go on all threads first: the
  // system takes a mapping apart on one thread, in time in proportion to
  // the pages read, but lets go of parts of it side by side.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t part = std::max<std::size_t>(kReleasePart / page, 1) * page;
  if (size_ > part)
    parallel_for((size_ + part - 1) / part, [&](std::size_t k) {
      madvise(const_cast<char *>(data_) + k * part, std::min(part, size_ - k * part), MADV_DONTNEED);
    });
  ::munmap(const_cast<char *>(data_), size_);
  mapped_entries[slot_].end.store(0);
  mapped_entries[slot_].begin.store(0);
  data_ = nullptr;
  size_ = 0;
  slot_ = -1;
}

int open_regular_file(const std::string &path, std::size_t &length) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) fatal("Error: " + path + " is not a regular file.\n");
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  length = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  return fd;
}

namespace {

// Files this large are mapped rather than read (when the system allows).
constexpr std::size_t kMapFrom = 1 << 20;

// The machine's memory in bytes.
std::size_t memory_bytes() {
  static const std::size_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page)
                                 : static_cast<std::size_t>(-1);
  }();
  return bytes;
}

// Files this large are read on several threads, in parts of kReadPart bytes.
constexpr std::size_t kParallelRead = 16 << 20, kReadPart = 8 << 20;

// Bytes at offset into buf up to length; how many there were (fewer at the
// file's end), -1 on a read error.
long long read_part(int fd, char *buf, std::size_t length, std::size_t offset) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, buf + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(got);
}

// The first `length` bytes of the file into buf, large files on all threads;
// what the file holds beyond them (it grew since its length was taken) into
// more. Returns the bytes put into buf, -1 on a read error.
long long read_file_into(int fd, char *buf, std::size_t length, std::string &more) {
  const std::size_t parts = length >= kParallelRead ? (length + kReadPart - 1) / kReadPart : 1;
  auto part_length = [&](std::size_t k) { return parts == 1 ? length : std::min(kReadPart, length - k * kReadPart); };
  std::vector<long long> got(parts);
  parallel_for(parts, [&](std::size_t k) {
    got[k] = read_part(fd, buf + k * kReadPart, part_length(k), k * kReadPart);
  });
  std::size_t total = 0;
  for (std::size_t k = 0; k < parts; ++k) {
    if (got[k] < 0) return -1;
    total += static_cast<std::size_t>(got[k]);
    if (static_cast<std::size_t>(got[k]) < part_length(k))
      return static_cast<long long>(total);  // the file is shorter now: its end is here
  }
  char chunk[1 << 16];
  for (long long n; (n = read_part(fd, chunk, sizeof chunk, total + more.size())) != 0;) {
    if (n < 0) return -1;
    more.append(chunk, static_cast<std::size_t>(n));
  }
  return static_cast<long long>(total);
}

}  // namespace

bool read_file(const std::string &path, std::string &out) {
  out.clear();
  std::size_t length = 0;
  const int fd = open_regular_file(path, length);
  if (fd < 0) return false;
  long long got = -1;
  try {
    // Sized once from the length; a file that grows meanwhile is read to its end.
    out.resize(length);
    std::string more;
    got = read_file_into(fd, &out[0], length, more);
    out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    out += more;
  } catch (const std::bad_alloc &) {
    ::close(fd);
    std::string().swap(out);
    fatal("Error: not enough memory to read " + path + ".\n");
  }
  ::close(fd);
  return got >= 0;
}

bool read_file(const std::string &path, std::string &out, std::size_t max_line, ControlBytes control_bytes) {
  out.clear();
  std::size_t size = 0;
  const int fd = open_regular_file(path, size);
  if (fd < 0) return false;
  std::FILE *fp = fdopen(fd, "rb");
  if (!fp) {
    ::close(fd);
    return false;
  }
  char block[1 << 16];
  std::size_t got, length = 0;  // characters of the line being read so far
  int line = 1;
  int control = -1;  // the first control byte of the line, -1 none
  while ((got = std::fread(block, 1, sizeof block, fp)) > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      const unsigned char c = static_cast<unsigned char>(block[i]);
      if (c == '\n') {
        // A control byte is refused at the end of its line (an over-long
        // line first: the zeros of a sparse file are told as that).
        if (control >= 0) {
          std::fclose(fp);
          refuse_control_byte(path, line, 0, static_cast<unsigned char>(control));
        }
        ++line;
        length = 0;
      } else if (++length > max_line + 1 || (length == max_line + 1 && c != '\r')) {
        // A carriage return may follow the longest line (before its line feed).
        std::fclose(fp);
        fatal_at(path, line, strprintf("line longer than %zu characters", max_line));
      } else if (control < 0 && is_control_byte(c) && control_bytes == ControlBytes::refused) {
        control = c;
      }
    }
    try {
      out.append(block, got);
    } catch (const std::bad_alloc &) {
      std::fclose(fp);
      std::string().swap(out);
      fatal("Error: not enough memory to read " + path + ".\n");
    }
  }
  const bool ok = !std::ferror(fp);
  std::fclose(fp);
  if (control >= 0) refuse_control_byte(path, line, 0, static_cast<unsigned char>(control));  // a last line without line feed
  return ok;
}

bool file_exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void LineStream::refuse_long_line(const std::string &path) {
  fatal(strprintf("Error: %s holds a line longer than %zu characters: it is no text file of lines.\n", path.c_str(),
                  kMaxStreamLine));
}

LineStream::~LineStream() {
  if (fp_) std::fclose(fp_);
}

bool LineStream::open(const std::string &path) {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  name_ = path;
  pos_ = lines_ = fill_ = 0;
  base_ = 0;
  eof_ = false;
  std::size_t length = 0;
  const int fd = open_regular_file(path, length);
  if (fd < 0) return false;
  fp_ = fdopen(fd, "rb");
  if (!fp_) {
    ::close(fd);
    return false;
  }
  // Blocks of 4 MB; a smaller file is held whole.
  const std::size_t block = std::clamp<std::size_t>(length + 1, 1 << 16, 1 << 22);
  if (buf_.size() < block) buf_.resize(block);
  return true;
}

bool LineStream::refill() {
  if (pos_ < lines_) return true;
  if (eof_ || !fp_) return false;
  // Keeps the unfinished line, reads on until a line feed or the end arrives.
  std::size_t keep = fill_ - pos_;
  std::memmove(&buf_[0], buf_.data() + pos_, keep);
  base_ += pos_;
  pos_ = 0;
  fill_ = keep;
  lines_ = 0;
  for (;;) {
    // A line without end (a file that is no text) would grow the block until
    // the memory runs out: a line of kMaxStreamLine characters ends the run.
    if (fill_ > kMaxStreamLine) refuse_long_line(name_);
    if (fill_ == buf_.size()) {
      try {
        buf_.resize(buf_.size() * 2);
      } catch (const std::bad_alloc &) {
        std::string().swap(buf_);
        fatal("Error: not enough memory to read " + name_ + ".\n");
      }
    }
    std::size_t got = std::fread(&buf_[fill_], 1, buf_.size() - fill_, fp_);
    if (got == 0) {
      if (std::ferror(fp_)) fatal("Error: cannot read " + name_ + ".\n");
      eof_ = true;
      lines_ = fill_;
      return fill_ > 0;
    }
    const char *from = buf_.data() + fill_;
    fill_ += got;
    const char *last = static_cast<const char *>(memrchr(from, '\n', got));
    if (last) {
      lines_ = static_cast<std::size_t>(last - buf_.data()) + 1;
      return true;
    }
    // A line that goes on: binary data in it ends the run here, before the
    // rest of the file is read in search of its end.
    if (const char *c = find_control_byte(std::string_view(from, got)))
      refuse_control_byte(name_, 0, base_ + static_cast<std::uint64_t>(c - buf_.data()), static_cast<unsigned char>(*c));
  }
}

bool LineStream::getline(std::string_view &line) {
  if (!refill()) return false;
  char *start = &buf_[pos_];
  const char *nl = find_line_end(start, buf_.data() + lines_);
  if (nl < buf_.data() + lines_ && *nl != '\n')
    refuse_control_byte(name_, 0, base_ + static_cast<std::uint64_t>(nl - buf_.data()), static_cast<unsigned char>(*nl));
  if (nl == buf_.data() + lines_) nl = nullptr;
  std::size_t len = nl ? static_cast<std::size_t>(nl - start) + 1 : lines_ - pos_;
  pos_ += len;
  // A line end written on Windows ("\r\n") is handed out as "\n": the line
  // feed moves onto the carriage return in the buffer.
  if (nl && len >= 2 && start[len - 2] == '\r') {
    start[len - 2] = '\n';
    --len;
  } else if (!nl && len >= 1 && start[len - 1] == '\r') {
    --len;
  }
  line = std::string_view(start, len);
  return true;
}

bool LineStream::find_line(std::string_view key, std::string_view &line, Passed passed) {
  while (refill()) {
    const char *start = buf_.data() + pos_;
    const char *hit = find_text(start, buf_.data() + lines_, key);
    const char *head = hit ? static_cast<const char *>(memrchr(start, '\n', static_cast<std::size_t>(hit - start)))
                           : nullptr;
    const char *next = !hit ? buf_.data() + lines_ : head ? head + 1 : start;  // the line after those passed over
    // Binary data in the lines passed over (a key it hid: "in \0kB") ends
    // the run rather than the search moving on to a later line.
    if (passed == Passed::checked)
      if (const char *c = find_control_byte(std::string_view(start, static_cast<std::size_t>(next - start))))
        refuse_control_byte(name_, 0, base_ + static_cast<std::uint64_t>(c - buf_.data()), static_cast<unsigned char>(*c));
    pos_ = static_cast<std::size_t>(next - buf_.data());
    if (hit) return getline(line);
  }
  return false;
}

bool RangeReader::fill() {
  std::size_t rest = len_ - cur_;
  if (rest > max_line_) {
    error_ = too_long_ = true;
    return false;
  }
  if (rest + kSlice > cap_) {
    std::size_t cap = std::max(cap_ * 2, rest + kSlice);
    std::unique_ptr<char[]> b(new char[cap]);
    if (rest) std::memcpy(b.get(), buf_.get() + cur_, rest);
    buf_ = std::move(b);
    cap_ = cap;
  } else if (rest) {
    std::memmove(buf_.get(), buf_.get() + cur_, rest);
  }
  base_ += cur_;
  cur_ = 0;
  len_ = rest;
  for (;;) {
    ssize_t got = ::pread(fd_, buf_.get() + len_, kSlice, static_cast<off_t>(next_read_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = true;
      return false;
    }
    if (got == 0) size_ = next_read_;  // the file is shorter than it was
    len_ += static_cast<std::size_t>(got);
    next_read_ += static_cast<std::uint64_t>(got);
    return true;
  }
}

TextReader::~TextReader() {
  if (fp_) std::fclose(fp_);
}

void TextReader::reset(const std::string &name, std::size_t max_line) {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  max_line_ = max_line;
  name_ = name;
  pos_ = 0;
  line_ = 0;
  consumed_ = 0;
  lines_counted_ = true;
  text_.clear();
  file_.reset();
  data_ = text_.data();
  size_ = 0;
  map_.reset();
}

bool TextReader::open(const std::string &path) { return open_whole(path, false); }

bool TextReader::open_scan(const std::string &path) { return open_whole(path, true); }

bool TextReader::open_whole(const std::string &path, bool any_size) {
  reset(path, 0);
  std::size_t length = 0;
  const int fd = open_regular_file(path, length);
  if (fd < 0) return false;
  // A large file is mapped, unless it has grown since its length was taken.
  // One larger than the memory is refused as its reading into memory would
  // be: a command's work on it would never end.
  if (!any_size && length > memory_bytes()) {
    ::close(fd);
    fatal("Error: not enough memory to read " + path + ".\n");
  }
  char past_end;
  if (length >= kMapFrom && read_part(fd, &past_end, 1, length) == 0 && map_.map(fd, length, path)) {
    ::close(fd);
    data_ = map_.data();
    size_ = length;
    return true;
  }
  // Memory sized once from the length, filled by the reads alone (no zero
  // fill first).
  try {
    file_ = make_large<char>(length + 1);
  } catch (const std::bad_alloc &) {
    ::close(fd);
    fatal("Error: not enough memory to read " + path + ".\n");
  }
  std::string more;
  const long long got = read_file_into(fd, file_.get(), length, more);
  ::close(fd);
  if (got < 0) {
    file_.reset();
    return false;
  }
  if (!more.empty()) {  // the file grew while it was read
    text_.assign(file_.get(), static_cast<std::size_t>(got));
    text_ += more;
    file_.reset();
    data_ = text_.data();
    size_ = text_.size();
    return true;
  }
  data_ = file_.get();
  size_ = static_cast<std::size_t>(got);
  return true;
}

bool TextReader::open_lines(const std::string &path, std::size_t max_line) {
  reset(path, max_line);
  std::size_t length = 0;
  const int fd = open_regular_file(path, length);
  if (fd < 0) return false;
  fp_ = fdopen(fd, "rb");
  if (!fp_) ::close(fd);
  return fp_ != nullptr;
}

bool TextReader::more() {
  if (!fp_) return false;
  text_.erase(0, pos_);
  consumed_ += pos_;
  pos_ = 0;
  char block[1 << 16];
  const std::size_t got = std::fread(block, 1, sizeof block, fp_);
  if (got == 0) {
    if (std::ferror(fp_)) fatal("Error: cannot read " + name_ + ".\n");
    std::fclose(fp_);
    fp_ = nullptr;
  } else {
    text_.append(block, got);
  }
  data_ = text_.data();
  size_ = text_.size();
  return got > 0;
}

void TextReader::assign(std::string text, std::string name) {
  reset(name, 0);
  text_ = std::move(text);
  data_ = text_.data();
  size_ = text_.size();
}

bool TextReader::getline(std::string_view &line) {
  // Line by line: blocks are read until the line feed (or the end of the file)
  // is held, and no further once a line is longer than the limit (with room
  // for a carriage return before its line feed).
  while (max_line_ > 0 && (fp_ || pos_ < size_)) {
    const std::size_t held = size_ - pos_;
    const std::size_t look = std::min(held, max_line_ + 2);
    if (std::memchr(data_ + pos_, '\n', look)) break;
    if (held > max_line_ + 1)
      fatal_at(name_, line_ + 1, strprintf("line longer than %zu characters", max_line_));
    if (!more()) break;
  }
  if (pos_ >= size_) return false;
  const char *start = data_ + pos_;
  const char *stop = end();
  // The search ends at the first control byte too: binary data (the zeros of
  // a sparse file after a text that reads well) is refused there, unscanned.
  const char *nl = find_line_end(start, stop);
  if (nl < stop && *nl != '\n')
    refuse_control_byte(name_, lines_counted_ ? line_ + 1 : 0, offset_of(nl), static_cast<unsigned char>(*nl));
  if (nl == stop) nl = nullptr;
  std::size_t len = nl ? static_cast<std::size_t>(nl - start) : static_cast<std::size_t>(stop - start);
  pos_ += len + (nl ? 1 : 0);
  if (len > 0 && start[len - 1] == '\r') --len;
  if (max_line_ > 0 && len > max_line_)
    fatal_at(name_, line_ + 1, strprintf("line longer than %zu characters", max_line_));
  line = std::string_view(start, len);
  ++line_;
  return true;
}

void TextReader::check_text(std::string_view taken) const {
  if (const char *c = find_control_byte(taken))
    refuse_control_byte(name_, 0, offset_of(c), static_cast<unsigned char>(*c));
}

static inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool parse_double(const char *&p, const char *end, double &value) {
  while (p < end && is_blank(*p)) ++p;
  if (p >= end) return false;
  const char *s = p;
  if (*s == '+' && ++s < end && *s == '-') return false;  // "+-5" is no number
  auto r = std::from_chars(s, end, value);
  if (r.ec == std::errc::result_out_of_range) {
    // Keep strtod's answer for numbers beyond the range (denormals, overflow).
    char *stop = nullptr;
    std::string tmp(s, r.ptr);
    value = std::strtod(tmp.c_str(), &stop);
  } else if (r.ec != std::errc()) {
    return false;
  }
  p = r.ptr;
  return true;
}

bool parse_long(const char *&p, const char *end, long &value) {
  while (p < end && is_blank(*p)) ++p;
  if (p >= end) return false;
  const char *s = p;
  if (*s == '+' && ++s < end && *s == '-') return false;
  auto r = std::from_chars(s, end, value);
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  return true;
}

static inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

void fortran_exponent(const char *start, const char *&p, const char *end, double &value) {
  const char *e = p;
  if (end - e < 4 || (*e != '-' && *e != '+') || !is_digit(e[1]) || !is_digit(e[2]) ||
      !is_digit(e[3]) || (end - e > 4 && is_digit(e[4])))
    return;
  // Rebuild the number with its 'E' so that it is rounded once, exactly.
  std::string text(start, e);
  text += 'E';
  text.append(e, 4);
  const char *t = text.c_str();
  double v;
  if (parse_double(t, t + text.size(), v) && t == text.c_str() + text.size()) {
    value = v;
    p = e + 4;
  }
}

bool parse_vasp_double(const char *&p, const char *end, double &value) {
  while (p < end && is_blank(*p)) ++p;
  const char *start = p;
  // The exact fast path first: volumetric files hold millions of numbers.
  if (!parse_double_fast(p, end, value)) return false;
  if (p < end && (*p == '-' || *p == '+')) fortran_exponent(start, p, end, value);
  return true;
}

namespace {

// The decimal digits at s, up to 8 of them, when 8 bytes can be read there:
// their count (digits before the first other byte) and their value.
// Byte by byte, a digit is a byte whose xor with '0' is below 10.
inline int digit_run8(const char *s, std::uint64_t &value) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::uint64_t x;
  std::memcpy(&x, s, 8);
  const std::uint64_t a = x ^ (0x30 * kOnes);
  const std::uint64_t other = (((a & (0x7f * kOnes)) + 0x76 * kOnes) | a) & (0x80 * kOnes);
  const int n = other ? __builtin_ctzll(other) >> 3 : 8;
  if (n == 0) {
    value = 0;
    return 0;
  }
  // The n digits moved to the high end behind zeros: the first digit stays
  // the most significant. Then pairs, quads and the eight are combined.
  std::uint64_t d = (a << (8 * (8 - n))) & (0x0f * kOnes);
  d = d * 10 + (d >> 8);
  d = (((d & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((d >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
  value = d;
  return n;
}

// Reads the digits at s into m (m * 10 + digit each), counting them.
inline void digit_run(const char *&s, const char *end, unsigned long long &m, int &digits, int &scale) {
  static constexpr unsigned long long kPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  while (end - s >= 8) {
    std::uint64_t v;
    const int n = digit_run8(s, v);
    m = m * kPow10[n] + v;  // beyond 19 digits m is not used
    s += n;
    digits += n;
    scale += n;
    if (n < 8) return;
  }
  for (; s < end && *s >= '0' && *s <= '9'; ++s, ++digits, ++scale) m = m * 10 + static_cast<unsigned>(*s - '0');
}

}  // namespace

// Aligned to a cache line: the hot loops of the DOSCAR reader run through it,
// and its speed must not depend on where the linker happens to place it.
__attribute__((aligned(64))) bool parse_double_fast(const char *&p, const char *end, double &value) {
  static const double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char *s = p;
  bool negative = s < end && *s == '-';
  if (negative) ++s;
  unsigned long long m = 0;
  int digits = 0, exp10 = 0, whole = 0;
  digit_run(s, end, m, digits, whole);
  if (s < end && *s == '.') {
    int fraction = 0;
    digit_run(++s, end, m, digits, fraction);
    exp10 = -fraction;
  }
  auto digit = [&](char c) { return c >= '0' && c <= '9'; };
  bool plain = digits > 0 && digits <= 19;
  if (plain && s < end && (*s == 'E' || *s == 'e')) {
    ++s;
    bool eneg = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+')) ++s;
    int e = 0, ed = 0;
    for (; s < end && digit(*s) && ed < 4; ++s, ++ed) e = e * 10 + (*s - '0');
    plain = ed > 0;
    exp10 += eneg ? -e : e;
  }
  // The number must end at a blank or a line end (anything else, such as a
  // Fortran exponent without E, takes the general parser).
  plain = plain && (s >= end || *s == ' ' || *s == '\t' || *s == '\r' || *s == '\n');
  if (plain && m <= (1ULL << 53) && exp10 >= -22 && exp10 <= 22) {
    double v = static_cast<double>(m);
    v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    value = negative ? -v : v;
    p = s;
    return true;
  }
  return parse_double(p, end, value);
}

static inline bool row_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int parse_row(const char *&p, const char *end, double *v, int cap, double largest) {
  int n = 0, bad = kRowNoNumber;
  for (;;) {
    while (p < end && row_blank(*p)) ++p;
    if (p >= end) return n;
    if (*p == '\n') {
      ++p;
      return n;
    }
    double x;
    const char *start = p;
    if (!parse_double_fast(p, end, x)) break;
    if (p < end && (*p == '-' || *p == '+')) fortran_exponent(start, p, end, x);
    if (p < end && !row_blank(*p) && *p != '\n') break;
    if (!(std::fabs(x) <= largest)) {
      bad = kRowOutOfRange;
      break;
    }
    if (n < cap) v[n] = x;
    ++n;
  }
  // The rest of the line is passed over; binary data in it is told apart
  // from a word that is no number.
  for (; p < end && *p != '\n'; ++p)
    if (is_control_byte(static_cast<unsigned char>(*p))) bad = kRowControlByte;
  if (p < end) ++p;
  return bad;
}

const char *find_line_end(const char *p, const char *end) {
#ifdef __SSE2__
  // Bytes below the blank, and DEL, 16 at a time; the few found (a tab, a
  // carriage return) are then told apart one by one.
  const __m128i below_blank = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
  for (; end - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, below_blank), x);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(x, del))));
    while (mask) {
      const int k = __builtin_ctz(mask);
      if (p[k] == '\n' || is_control_byte(static_cast<unsigned char>(p[k]))) return p + k;
      mask &= mask - 1;
    }
  }
#endif
  for (; p < end; ++p)
    if (*p == '\n' || is_control_byte(static_cast<unsigned char>(*p))) return p;
  return end;
}

const char *find_control_byte(std::string_view text) {
  const char *p = text.data(), *end = p + text.size();
  for (;;) {
    p = find_line_end(p, end);
    if (p == end) return nullptr;
    if (*p != '\n') return p;
    ++p;
  }
}

std::string control_byte_text(unsigned char c) {
  return strprintf("a control byte (\\x%02X) where text belongs: the file holds binary data", c);
}

void refuse_control_byte(const std::string &name, long line, std::uint64_t offset, unsigned char c) {
  if (line > 0) fatal_at(name, line, control_byte_text(c));
  fatal(strprintf("Error: %s (%s, byte %llu).\n", control_byte_text(c).c_str(), name.c_str(),
                  static_cast<unsigned long long>(offset) + 1));
}

const char *find_text(const char *begin, const char *end, std::string_view key) {
  const std::size_t n = key.size();
  if (n == 0) return begin;
  if (static_cast<std::size_t>(end - begin) < n) return nullptr;
  const char *p = begin;
#ifdef __SSE2__
  // Candidates are the places where the first and the last byte of the key
  // both match, 16 places at a time; each is then compared whole.
  if (n >= 2) {
    const __m128i first = _mm_set1_epi8(key[0]), last = _mm_set1_epi8(key[n - 1]);
    for (; end - p >= static_cast<std::ptrdiff_t>(n + 15); p += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 1));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask) {
        const int k = __builtin_ctz(mask);
        if (std::memcmp(p + k + 1, key.data() + 1, n - 2) == 0) return p + k;
        mask &= mask - 1;
      }
    }
  }
#endif
  return static_cast<const char *>(memmem(p, static_cast<std::size_t>(end - p), key.data(), n));
}

std::string join_words(const std::vector<std::string> &words, const char *separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += separator;
    out += words[i];
  }
  return out;
}

void strip_carriage_returns(std::string &text) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool line_end = i + 1 == text.size() || text[i + 1] == '\n';
    if (text[i] == '\r' && line_end) continue;
    text[out++] = text[i];
  }
  text.resize(out);
}

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  for (std::size_t b = 0; b < text.size();) {
    std::size_t e = text.find('\n', b);
    e = e == std::string::npos ? text.size() : e + 1;
    lines.emplace_back(text, b, e - b);
    b = e;
  }
  return lines;
}

std::string_view trim_blanks(std::string_view text) {
  const char *blanks = " \t\r\n";
  const std::size_t b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return std::string_view();
  return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n || line[i] == '\r' || line[i] == '\n') break;
    std::size_t j = i;
    while (j < n && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '\n') ++j;
    words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

int parse_doubles(std::string_view line, double *values, int n) {
  const char *p = line.data();
  const char *end = p + line.size();
  int k = 0;
  while (k < n && parse_double(p, end, values[k])) ++k;
  return k;
}

long word_to_long(std::string_view word) {
  std::size_t i = 0, n = word.size();
  while (i < n && (word[i] == ' ' || (word[i] >= '\t' && word[i] <= '\r'))) ++i;
  bool negative = i < n && word[i] == '-';
  if (i < n && (word[i] == '-' || word[i] == '+')) ++i;
  // Accumulated as a negative number, whose range holds LONG_MIN.
  long v = 0;
  bool overflow = false;
  for (; i < n && word[i] >= '0' && word[i] <= '9'; ++i) {
    const int d = word[i] - '0';
    if (v < (LONG_MIN + d) / 10) overflow = true;
    else v = v * 10 - d;
  }
  if (overflow) return negative ? LONG_MIN : LONG_MAX;
  if (negative) return v;
  return v == LONG_MIN ? LONG_MAX : -v;
}

int word_to_int(std::string_view word) {
  // Beyond the int range the word saturates: 4294967298 must not wrap to 2.
  return static_cast<int>(std::clamp<long>(word_to_long(word), INT_MIN, INT_MAX));
}

double word_to_real(std::string_view word) {
  const char *p = word.data();
  double v;
  return parse_double(p, p + word.size(), v) ? v : 0.0;
}

bool is_integer_word(std::string_view word, long &value) {
  std::size_t i = word.size() > 1 && (word[0] == '-' || word[0] == '+') ? 1 : 0;
  // Beyond the range of long the word saturates; the callers' range refuses it.
  if (all_digits(word.substr(i))) {
    value = word_to_long(word);
    return true;
  }
  double v = 0;
  if (!is_real_word(word, v) || v != std::floor(v)) return false;
  // A value that underflowed to 0 ("1e-400") is no whole number.
  if (v == 0 && word.substr(0, word.find_first_of("eE")).find_first_of("123456789") != std::string_view::npos)
    return false;
  constexpr double kLongEnd = 9223372036854775808.0;  // 2^63
  value = v >= kLongEnd ? LONG_MAX : v < -kLongEnd ? LONG_MIN : static_cast<long>(v);
  return true;
}

bool is_real_word(std::string_view word, double &value) {
  // Decimal forms only: digits, one point, an exponent after a digit.
  bool digit = false;
  for (char c : word)
    if (c >= '0' && c <= '9') digit = true;
    else if (!(c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return false;
  const char *p = word.data(), *end = p + word.size();
  if (!digit || word.front() == ' ' || !parse_double(p, end, value) || p != end) return false;
  return std::isfinite(value);
}

std::string integer_word_refusal(std::string_view word, long lo, long hi, long &value) {
  value = 0;
  if (!is_integer_word(word, value))
    return strprintf("Error: the word \"%.*s\" is not an integer; a whole number is expected.\n",
                     static_cast<int>(word.size()), word.data());
  if (value < lo || value > hi)
    return strprintf("Error: the word \"%.*s\" is out of range; an integer from %ld to %ld is expected.\n",
                     static_cast<int>(word.size()), word.data(), lo, hi);
  return std::string();
}

std::string real_word_refusal(std::string_view word, double &value) {
  value = 0;
  if (!is_real_word(word, value))
    return strprintf("Error: the word \"%.*s\" is not a number; a finite decimal number is expected.\n",
                     static_cast<int>(word.size()), word.data());
  return std::string();
}

long integer_word(std::string_view word, long lo, long hi, int status) {
  long v = 0;
  const std::string why = integer_word_refusal(word, lo, hi, v);
  if (!why.empty()) fatal_status(why, status);
  return v;
}

double real_word(std::string_view word, int status) {
  double v = 0;
  const std::string why = real_word_refusal(word, v);
  if (!why.empty()) fatal_status(why, status);
  return v;
}

// A number word the command refuses goes where the command's other refusals go.
[[noreturn]] static void refuse_number_word(const Args &a, const std::string &why) {
  if (a.record) refuse(a.record, why);
  fatal_status(why, a.status);
}

int Args::i(int k) const {
  long v = 0;
  const std::string why = integer_word_refusal(w(k), INT_MIN, INT_MAX, v);
  if (!why.empty()) refuse_number_word(*this, why);
  return static_cast<int>(v);
}

double Args::r(int k) const {
  double v = 0;
  const std::string why = real_word_refusal(w(k), v);
  if (!why.empty()) refuse_number_word(*this, why);
  return v;
}

bool all_digits(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

bool range_word(std::string_view word, long &first, long &second) {
  auto number = [](std::string_view w, std::size_t &i, long &value) {
    std::size_t start = i;
    while (i < w.size() && (w[i] == ' ' || (w[i] >= '\t' && w[i] <= '\r'))) ++i;
    std::size_t sign = i < w.size() && (w[i] == '-' || w[i] == '+') ? 1 : 0;
    std::size_t digits = i + sign;
    while (digits < w.size() && w[digits] >= '0' && w[digits] <= '9') ++digits;
    if (digits == i + sign) {
      i = start;
      return false;
    }
    value = word_to_long(w.substr(i, digits - i));
    i = digits;
    return true;
  };
  std::size_t i = 0;
  if (!number(word, i, first) || i >= word.size()) return false;
  ++i;  // the one character between the numbers
  return number(word, i, second) && i == word.size();
}

// --- formatting --------------------------------------------------------------
//
// printf's "%.Pf" and "%.PE" text from exact integer arithmetic. A finite
// double is m * 2^e2 with an integer m below 2^53; scaled by 10^s it is
// m * 5^s * 2^(e2 + s): one multiplication by an exact power of five and a
// shift by the binary exponent (scaled down: one division by 5^-s). The
// integer part gives the digits, written two at a time from a table, and the
// bits shifted out decide the rounding exactly, half to even as printf
// rounds, so no value needs a second look. The decimal exponent of "%E" comes
// from the binary one. Magnitudes beyond the reach of 128-bit arithmetic
// (and precisions beyond 17 digits) take std::to_chars, exact as well.

namespace {

using u128 = unsigned __int128;

// 5^0 .. 5^27, the largest power of five below 2^63.
constexpr int kMaxPow5 = 27;
struct Pow5Table {
  std::uint64_t v[kMaxPow5 + 1];
  constexpr Pow5Table() : v() {
    v[0] = 1;
    for (int k = 1; k <= kMaxPow5; ++k) v[k] = v[k - 1] * 5;
  }
};
constexpr Pow5Table kPow5;

// 10^0 .. 10^19.
struct Pow10Table {
  std::uint64_t v[20];
  constexpr Pow10Table() : v() {
    v[0] = 1;
    for (int k = 1; k < 20; ++k) v[k] = v[k - 1] * 10;
  }
};
constexpr Pow10Table kPow10;

// "00" "01" ... "99".
struct DigitPairs {
  char c[200];
  constexpr DigitPairs() : c() {
    for (int i = 0; i < 100; ++i) {
      c[2 * i] = static_cast<char>('0' + i / 10);
      c[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

// Precisions the integer path serves; more digits than a 64-bit integer holds
// go to std::to_chars.
constexpr int kMaxFastPrecision = 17;

// Decimal scalings the integer path serves: 10^s for s in [kMinScale, kMaxScale].
constexpr int kMinScale = -kMaxPow5, kMaxScale = kMaxPow5 + 5;

// Powers of ten 10^j as correctly rounded doubles for the decimal exponents of
// the integer path, j = kMinPow10 .. kMaxPow10.
constexpr int kMinPow10 = -kMaxScale + 1, kMaxPow10 = kMaxFastPrecision - kMinScale + 1;
constexpr double kPow10Double[] = {
    1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19,
    1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,
    1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,
    1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,
    1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,
    1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45};
static_assert(sizeof kPow10Double / sizeof(double) == kMaxPow10 - kMinPow10 + 1, "10^j table");

// The integer part q of m * 2^e2 * 10^s (m > 0) and whether it rounds up
// (the rest above one half, or exactly one half and q odd); false when q or an
// intermediate does not fit the 64/128-bit arithmetic.
inline bool scale_exact(std::uint64_t m, int e2, int s, std::uint64_t &q, bool &up) {
  if (s >= 0) {
    if (s > kMaxScale) return false;
    // m < 2^53 and 5^32 < 2^74.3: the product fits in 128 bits.
    u128 num = static_cast<u128>(m) * kPow5.v[s < kMaxPow5 ? s : kMaxPow5];
    if (s > kMaxPow5) num *= kPow5.v[s - kMaxPow5];
    const int b = e2 + s;  // the value is num * 2^b
    if (b >= 0) {
      if (b >= 64 || (num >> (64 - b)) != 0) return false;
      q = static_cast<std::uint64_t>(num << b);
      up = false;
      return true;
    }
    const int sh = -b;
    if (sh >= 128) {  // below one
      q = 0;
      up = sh == 128 && num > (static_cast<u128>(1) << 127);
      return true;
    }
    const u128 whole = num >> sh;
    if (whole >> 64) return false;
    q = static_cast<std::uint64_t>(whole);
    const u128 rem = num - (whole << sh), half = static_cast<u128>(1) << (sh - 1);
    up = (rem > half) | ((rem == half) & (q & 1));
    return true;
  }
  const int t = -s;
  if (t > kMaxPow5) return false;
  // The value is m * 2^(e2 - t) / 5^t.
  const int b = e2 - t;
  u128 num, den;
  if (b >= 0) {
    if (b > 74) return false;
    num = static_cast<u128>(m) << b;
    den = kPow5.v[t];
  } else {
    if (-b > 64) return false;
    num = m;
    den = static_cast<u128>(kPow5.v[t]) << -b;  // below 2^127
  }
  const u128 whole = num / den;
  if (whole >> 64) return false;
  q = static_cast<std::uint64_t>(whole);
  const u128 rem2 = 2 * (num - whole * den);
  up = rem2 > den || (rem2 == den && (q & 1));
  return true;
}

// Writes the n lowest decimal digits of v (leading zeros included) so that
// they end at end and leaves the digits above them in v.
inline void put_digits(char *end, std::uint64_t &v, int n) {
  for (; n >= 2 && v >= (1ULL << 32); n -= 2) {
    const std::uint64_t t = v / 100;
    end -= 2;
    std::memcpy(end, kPairs.c + 2 * (v - t * 100), 2);
    v = t;
  }
  if (v >= (1ULL << 32)) {
    if (n) {
      *--end = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    return;
  }
  std::uint32_t w = static_cast<std::uint32_t>(v);  // the rest in 32-bit arithmetic
  for (; n >= 2; n -= 2) {
    const std::uint32_t t = w / 100;
    end -= 2;
    std::memcpy(end, kPairs.c + 2 * (w - t * 100), 2);
    w = t;
  }
  if (n) {
    *--end = static_cast<char>('0' + w % 10);
    w /= 10;
  }
  v = w;
}

// Decimal digits of v, at least one.
inline int digit_count(std::uint64_t v) {
  int n = 1;
  while (n < 20 && v >= kPow10.v[n]) ++n;
  return n;
}

// A finite nonzero |value| as m * 2^e2.
inline void split_double(double a, std::uint64_t &m, int &e2) {
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int be = static_cast<int>((bits >> 52) & 0x7ff);
  m = bits & ((1ULL << 52) - 1);
  if (be == 0) {
    e2 = -1074;  // subnormal
  } else {
    m |= 1ULL << 52;
    e2 = be - 1075;
  }
}

// floor(e * log10(2)), exact for |e| <= 2620.
inline int floor_log10_pow2(int e) { return (e * 315653) >> 20; }

// The precision of a format: an int, or std::integral_constant for the
// precisions the program writes most, so that the divisions by 10^P and the
// digit loops are fixed at compile time.
template <int P>
using Precision = std::integral_constant<int, P>;

// "%.Pf": |value| * 10^P rounded to an integer; false when out of the integer path.
template <class Prec>
bool fixed_digits(double a, Prec precision, std::uint64_t &q) {
  q = 0;
  if (precision > kMaxFastPrecision) return false;
  if (a == 0.0) return true;
  std::uint64_t m;
  int e2;
  split_double(a, m, e2);
  bool up;
  if (!scale_exact(m, e2, precision, q, up) || q == ~0ULL) return false;
  q += up;
  return true;
}

// Writes the text of fixed_digits' q at p; returns the end.
template <class Prec>
char *write_fixed(char *p, std::uint64_t q, Prec precision, bool negative, int width) {
  std::uint64_t whole = q / kPow10.v[precision];
  const int whole_digits = digit_count(whole);
  const int len = negative + whole_digits + (precision > 0 ? precision + 1 : 0);
  for (int pad = width - len; pad > 0; --pad) *p++ = ' ';
  *p = '-';
  p += negative;
  char *end = p + len - negative;
  put_digits(end, q, precision);
  if (precision > 0) end[-precision - 1] = '.';
  put_digits(p + whole_digits, whole, whole_digits);
  return end;
}

// "%.PE": the P + 1 significant digits n of |value| rounded, and its decimal
// exponent; false when out of the integer path.
template <class Prec>
bool sci_digits(double a, Prec precision, std::uint64_t &n, int &e10) {
  n = 0;
  e10 = 0;
  if (precision > kMaxFastPrecision) return false;
  if (a == 0.0) return true;
  std::uint64_t m;
  int e2;
  split_double(a, m, e2);
  // A normal a lies in [2^(e2+52), 2^(e2+53)): its decimal exponent is k or
  // k + 1, told apart by the power of ten between them.
  e10 = floor_log10_pow2(e2 + 52);
  if (e10 + 1 < kMinPow10 || e10 + 1 > kMaxPow10) return false;
  e10 += a >= kPow10Double[e10 + 1 - kMinPow10];
  const std::uint64_t low = kPow10.v[precision], top = kPow10.v[precision + 1];
  std::uint64_t q;
  bool up;
  if (!scale_exact(m, e2, precision - e10, q, up)) return false;
  if (q < low || q >= top) {
    // A double power of ten that is not exact put a near neighbour of it on
    // the wrong side: one step more.
    e10 += q >= top ? 1 : -1;
    if (!scale_exact(m, e2, precision - e10, q, up) || q < low || q >= top) return false;
  }
  n = q + up;
  if (n == top) {  // 9.9999996 -> 1.000000E+01
    n = low;
    ++e10;
  }
  return true;
}

// Writes the text of sci_digits' n and e10 at p; the sign is '-' or, when not
// negative, sign_char (0 for none). Returns the end.
template <class Prec>
char *write_sci(char *p, std::uint64_t n, int e10, Prec precision, bool negative, bool upper,
                char sign_char) {
  // Without a branch: the signs of neighbouring values are not predictable.
  const char sign = negative ? '-' : sign_char;
  *p = sign;
  p += sign != 0;
  const unsigned ae = static_cast<unsigned>(e10 < 0 ? -e10 : e10);
  const int exp_digits = ae >= 100 ? 3 : 2;
  char *mant_end = p + (precision > 0 ? precision + 2 : 1);
  char *end = mant_end + 2 + exp_digits;
  put_digits(mant_end, n, precision);  // leaves the leading digit in n
  p[0] = static_cast<char>('0' + n);
  if (precision > 0) p[1] = '.';
  mant_end[0] = upper ? 'E' : 'e';
  mant_end[1] = e10 < 0 ? '-' : '+';
  std::uint64_t v = ae;
  put_digits(end, v, exp_digits);
  return end;
}

// printf's text of a value the integer path does not serve (infinities, NaN,
// a negative precision) at p, with room characters there; returns the end.
char *printf_text(char *p, std::size_t room, const char *format, int width, int precision, double value) {
  const int n = std::snprintf(p, room, format, width, precision, value);
  return p + std::min(static_cast<std::size_t>(std::max(n, 0)), room - 1);
}

// The integer path's text of the common precisions and any other one at p;
// nullptr for what it does not serve.
char *fast_fixed(char *p, double value, int width, int precision) {
  if (!std::isfinite(value) || precision < 0) return nullptr;
  const double a = std::fabs(value);
  const bool negative = std::signbit(value);
  std::uint64_t q;
  if (precision == 6)
    return fixed_digits(a, Precision<6>(), q) ? write_fixed(p, q, Precision<6>(), negative, width) : nullptr;
  return fixed_digits(a, precision, q) ? write_fixed(p, q, precision, negative, width) : nullptr;
}

char *fast_sci(char *p, double value, int precision, bool upper, bool blank_sign) {
  if (!std::isfinite(value) || precision < 0) return nullptr;
  const double a = std::fabs(value);
  const bool negative = std::signbit(value);
  const char sign = blank_sign ? ' ' : 0;
  std::uint64_t n;
  int e10;
  if (precision == 6)
    return sci_digits(a, Precision<6>(), n, e10) ? write_sci(p, n, e10, Precision<6>(), negative, upper, sign)
                                                 : nullptr;
  if (precision == 4)
    return sci_digits(a, Precision<4>(), n, e10) ? write_sci(p, n, e10, Precision<4>(), negative, upper, sign)
                                                 : nullptr;
  return sci_digits(a, precision, n, e10) ? write_sci(p, n, e10, precision, negative, upper, sign) : nullptr;
}

// Characters the integer path writes at most, beside the padding.
constexpr std::size_t kFastRoom = 48;

}  // namespace

char *put_fixed(char *p, double value, int width, int precision) {
  if (char *end = fast_fixed(p, value, width, precision)) return end;
  const std::size_t room = fixed_room(width, precision);
  if (!std::isfinite(value) || precision < 0) return printf_text(p, room, "%*.*f", width, precision, value);
  // Exact as well, for magnitudes and precisions beyond the integer path:
  // written after the padding's room, then moved into place.
  char *const digits = p + std::max(width, 0);
  auto r = std::to_chars(digits, p + room, value, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return printf_text(p, room, "%*.*f", width, precision, value);
  const int len = static_cast<int>(r.ptr - digits);
  const int pad = std::max(width - len, 0);
  std::memmove(p + pad, digits, static_cast<std::size_t>(len));
  std::memset(p, ' ', static_cast<std::size_t>(pad));
  return p + pad + len;
}

char *put_sci(char *p, double value, int precision, bool upper, bool blank_sign) {
  if (char *end = fast_sci(p, value, precision, upper, blank_sign)) return end;
  const std::size_t room = sci_room(precision);
  const char *format = upper ? (blank_sign ? "% *.*E" : "%*.*E") : (blank_sign ? "% *.*e" : "%*.*e");
  if (!std::isfinite(value) || precision < 0) return printf_text(p, room, format, 0, precision, value);
  if (blank_sign && !std::signbit(value)) *p++ = ' ';
  auto r = std::to_chars(p, p + room - 1, value, std::chars_format::scientific, precision);
  if (upper)
    for (char *q = p; q < r.ptr; ++q)
      if (*q == 'e') *q = 'E';
  return r.ptr;
}

char *open_room(std::string &out, std::size_t n) {
  const std::size_t used = out.size();
  if (out.capacity() < used + n) out.reserve(std::max(used + n, 2 * out.capacity()));
  out.resize(used + n);
  return &out[used];
}

void close_room(std::string &out, const char *end) {
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void append_fixed(std::string &out, double value, int width, int precision) {
  char buf[kFastRoom];
  if (width < static_cast<int>(kFastRoom)) {  // the padded text fits
    if (char *end = fast_fixed(buf, value, width, precision)) {
      out.append(buf, static_cast<std::size_t>(end - buf));
      return;
    }
  }
  char *p = open_room(out, fixed_room(width, precision));
  close_room(out, put_fixed(p, value, width, precision));
}

void append_sci(std::string &out, double value, int precision, bool upper, bool blank_sign) {
  char buf[kFastRoom];
  if (char *end = fast_sci(buf, value, precision, upper, blank_sign)) {
    out.append(buf, static_cast<std::size_t>(end - buf));
    return;
  }
  char *p = open_room(out, sci_room(precision));
  close_room(out, put_sci(p, value, precision, upper, blank_sign));
}

void append_sci6(std::string &out, double value, bool blank_sign) {
  append_sci(out, value, 6, true, blank_sign);
}

double printed_value(double value, int precision) {
  std::uint64_t q;
  // q / 10^P with q below 2^53 and an exact power of ten is one correctly
  // rounded division: the nearest double to the printed decimal.
  if (std::isfinite(value) && precision >= 0 && precision <= 22 &&
      (precision == 6 ? fixed_digits(std::fabs(value), Precision<6>(), q)
                      : fixed_digits(std::fabs(value), precision, q)) &&
      q <= (1ULL << 53)) {
    const double v = static_cast<double>(q) / kPow10Double[precision - kMinPow10];
    return std::signbit(value) ? -v : v;
  }
  std::string text;
  append_fixed(text, value, 0, precision);
  const char *p = text.data();
  double v = 0.0;
  return parse_double(p, p + text.size(), v) ? v : value;
}

void append_int(std::string &out, long value, int width) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  int len = static_cast<int>(r.ptr - buf);
  if (len < width) out.append(static_cast<std::size_t>(width - len), ' ');
  out.append(buf, static_cast<std::size_t>(len));
}

// --- writing ---------------------------------------------------------------------

TextWriter::~TextWriter() { discard(); }

// The file a path finally names: symbolic links followed one by one, a
// relative target taken against the link's directory; also when the last
// target does not exist yet. The path itself when a link cannot be read or the
// chain does not end.
static std::string final_link_target(const std::string &path) {
  std::string p = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return path;
    std::string target(buf.data(), static_cast<std::size_t>(n));
    auto slash = p.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) target = p.substr(0, slash + 1) + target;
    p = target;
  }
  return path;
}

// The directory of a path ("." for a bare name) and the name in it.
static std::string directory_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The name a temporary beside path is made from: ".NAME.XXXXXX" (mkstemp's form).
static std::string temporary_template(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return directory_of(path) + "/." + base + ".XXXXXX";
}

namespace {

// The locks of lock_for_edit: the file (device, inode) and its open descriptor.
struct EditLock {
  dev_t device;
  ino_t inode;
  int fd;
};
struct EditLocks {
  std::mutex lock;
  std::vector<EditLock> held;
};
EditLocks &edit_locks() {
  static EditLocks e;
  return e;
}

// True when the run holds the edit lock of that file (the lock held).
bool holds_edit_lock(const EditLocks &e, dev_t device, ino_t inode) {
  for (const EditLock &l : e.held)
    if (l.device == device && l.inode == inode) return true;
  return false;
}

bool batch_open();

// Lets go of the run's locks (the batch has put its files in place or taken them back).
void release_edit_locks() {
  EditLocks &e = edit_locks();
  std::lock_guard<std::mutex> hold(e.lock);
  for (const EditLock &l : e.held) ::close(l.fd);
  e.held.clear();
}

// Waits for the exclusive lock of an open file; false (errno set) when it cannot be had.
bool take_flock(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

// Without its lock, an edit could lose another run's change: it stops.
[[noreturn]] static void cannot_lock(const std::string &path, int error) {
  fatal(strprintf("Error: cannot lock %s for this edit (%s); %s is left as it was.\n", path.c_str(),
                  system_reason(error), path.c_str()));
}

void lock_for_edit(const std::string &path) {
  if (!batch_open()) return;
  const std::string target = final_link_target(path);
  const std::string dir = directory_of(target);
  EditLocks &e = edit_locks();
  std::lock_guard<std::mutex> hold(e.lock);
  for (;;) {
    // The file, or its directory while there is none; what is no regular
    // file is left to the refusals of its reader and writer.
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return;
    // A path that neither names a file nor is free (a link to itself, a
    // directory that is a file) is no file to lock: left to the refusals too.
    if (!exists && errno != ENOENT) return;
    const std::string &locked = exists ? target : dir;
    // A file the run may write but not read is locked through a descriptor for writing.
    int fd = ::open(locked.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && exists && errno == EACCES) fd = ::open(locked.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile: looked at again
    if (fd < 0) cannot_lock(path, errno);
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (!exists && S_ISDIR(st.st_mode)))) {
      ::close(fd);
      return;
    }
    if (holds_edit_lock(e, st.st_dev, st.st_ino)) {
      ::close(fd);
      return;
    }
    if (!take_flock(fd)) {
      const int error = errno;
      ::close(fd);
      cannot_lock(path, error);
    }
    // The path must still name what was locked: a run that held the lock
    // may have replaced the file (or made it) meanwhile.
    struct stat now;
    const bool same = exists ? ::stat(target.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino
                             : ::stat(target.c_str(), &now) != 0 && errno == ENOENT;
    if (same) {
      e.held.push_back({st.st_dev, st.st_ino, fd});
      return;
    }
    ::close(fd);
  }
}

// What a path that is no regular file leads to, for the refusal.
static const char *file_kind(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// An output whose path (after its links) is a device, a FIFO or a socket is
// never written to nor replaced: a rename would put a regular file in place
// of the node, a write would block or go to the device.
[[noreturn]] static void refuse_special_output(const std::string &path, const std::string &target, mode_t mode) {
  std::string where = path;
  if (target != path) where += " (it leads to " + target + ")";
  fatal("Error: " + where + " is not a regular file but " + file_kind(mode) + "; nothing is written to it.\n");
}

// --- appended records ------------------------------------------------------------

namespace {

// A file opened to take a record at its end, under its lock.
struct AppendTarget {
  std::string path;
  int fd = -1;
  off_t before = 0;   // its size before this run's record
  bool made = false;  // the run made it (it goes again when the record is taken back)
  bool taken_back = false;
};

// Opens path to append to it and takes its lock (the lock of lock_for_edit),
// waiting for a run that holds it; the path must then still name the file
// locked, as another run may have removed a file it had made. 0, or the errno.
int open_append_target(const std::string &path, AppendTarget &t) {
  t.path = path;
  for (int attempt = 0;; ++attempt) {
    bool made = true;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    }
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return EINVAL;
    }
    {
      EditLocks &e = edit_locks();
      std::lock_guard<std::mutex> hold(e.lock);
      // A file this run locked for an edit is its own already (a second
      // lock on it would wait for the first).
      if (!holds_edit_lock(e, st.st_dev, st.st_ino) && !take_flock(fd)) {
        const int error = errno;
        ::close(fd);
        return error;
      }
    }
    struct stat now;
    if (::stat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      ::close(fd);
      if (attempt < 1000) continue;
      return EAGAIN;
    }
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    t.fd = fd;
    t.before = st.st_size;
    t.made = made && st.st_size == 0;
    // A file the run made is one of its temporaries until its record is in
    // place: a signal meanwhile removes it, as a failure does (take_back).
    if (t.made) remember_temporary(t.path);
    return 0;
  }
}

// Takes back what was written to the target: its size before, or the file,
// when the run made it (also when nothing was written to it yet).
void take_back(AppendTarget &t) {
  if (t.fd < 0 || t.taken_back) return;
  t.taken_back = true;
  if (::ftruncate(t.fd, t.before) != 0) {
  }
  if (t.made) {
    ::unlink(t.path.c_str());
    forget_temporary(t.path);
  }
}

// The record is in place: a file the run made is no longer a temporary.
void keep_target(const AppendTarget &t) {
  if (t.made) forget_temporary(t.path);
}

// Appends the record: one write(2) (more only when the system writes part of
// it), the lock held, so a record is never split by another run's. 0, or the
// errno after the part written is taken back (a full disk).
int append_to_target(AppendTarget &t, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(t.fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      take_back(t);
      return error;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void close_target(AppendTarget &t) {
  if (t.fd >= 0) ::close(t.fd);  // lets go of its lock
  t.fd = -1;
}

// Appends a record to path at once; 0, or the errno.
int append_record(const std::string &path, std::string_view text) {
  AppendTarget t;
  int error = open_append_target(path, t);
  if (error == 0) error = append_to_target(t, text);
  if (error == 0) keep_target(t);
  close_target(t);
  return error;
}

}  // namespace

// --- the writer ----------------------------------------------------------------------

bool TextWriter::fail(int error) {
  if (!failed_) {
    failed_ = true;
    error_ = error != 0 ? error : EIO;
  }
  errno = error_;
  return false;
}

// A file edited in place (or appended to) may be changed when it has a write
// permission bit and the run may write it: root, whom access() lets write
// anything, leaves a file of mode 0444 as it is, as its owner would.
static bool may_change_in_place(const std::string &path, const struct stat &st) {
  if ((st.st_mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  return ::access(path.c_str(), W_OK) == 0;
}

bool TextWriter::open(const std::string &path, bool append, bool keep_file) {
  discard();
  failed_ = false;
  error_ = 0;
  kind_ = append ? Kind::append : Kind::replace;
  if (keep_file) lock_for_edit(path);
  path_ = keep_file ? final_link_target(path) : path;
  // Whatever the path leads to must be a regular file (or nothing yet); a
  // directory is refused by the callers' own message below. A link is
  // followed (one look at the path where there is none).
  struct stat there;
  bool exists = ::lstat(path_.c_str(), &there) == 0;
  const bool is_link = exists && S_ISLNK(there.st_mode);
  if (is_link) exists = ::stat(path_.c_str(), &there) == 0;
  // A file edited in place through a link that leads to no file (a loop of
  // links) has nothing to edit: writing would replace the link itself.
  if (!exists && keep_file && errno == ELOOP)
    fatal("Error: " + path + " is a symbolic link that leads to no file (a loop of links); nothing is written "
          "to it.\n");
  if (exists && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode)) {
    struct stat link;
    char resolved[PATH_MAX];
    const bool through_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    refuse_special_output(path, through_link && ::realpath(path.c_str(), resolved) ? std::string(resolved) : path,
                          there.st_mode);
  }
  // A directory in the output's place could not be replaced nor appended to
  // at the end: refused now, before anything is written.
  if (exists && S_ISDIR(there.st_mode)) return fail(EISDIR);
  if (append) {
    // The record is written at the commit; whether it can be is seen now.
    const bool may = exists ? may_change_in_place(path_, there)
                            : ::access(directory_of(path_).c_str(), W_OK | X_OK) == 0;
    if (!may) return fail(errno);
    open_ = true;
    return true;
  }
  // A file edited in place that its owner made read-only stays as it is.
  if (keep_file && exists && !may_change_in_place(path_, there)) return fail(errno);
  std::vector<char> name;
  {
    const std::string templ = temporary_template(path_);
    name.assign(templ.begin(), templ.end());
    name.push_back('\0');
  }
  int fd = -1;
  {
    CreationWindow window;
    fd = mkstemp(name.data());
    if (fd < 0) return fail(errno);
    tmp_ = name.data();
    remember_temporary(tmp_);
  }
  // The process's umask, read once: reading it sets it for a moment, which
  // writers opened on other threads must not see.
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  mode_t mode = 0666 & ~mask;
  // The file replaced (the link's final target for an edit in place; an
  // output that replaces a link is a new file) gives its mode and owner.
  if (exists && S_ISREG(there.st_mode) && !is_link) {
    // Another owner is kept only where the system allows it (root, or a
    // group of the user's); the mode is set afterwards, since a change of
    // owner clears set-id bits.
    static const uid_t uid = ::geteuid();
    static const gid_t gid = ::getegid();
    if ((there.st_uid != uid || there.st_gid != gid) && fchown(fd, there.st_uid, there.st_gid) != 0) {
    }
    mode = there.st_mode & 07777;
  }
  fchmod(fd, mode);
  fp_ = fdopen(fd, "wb");
  if (!fp_) {
    const int error = errno;
    ::close(fd);
    ::unlink(tmp_.c_str());
    forget_temporary(tmp_);
    tmp_.clear();
    return fail(error);
  }
  open_ = true;
  return true;
}

bool TextWriter::open_log(const std::string &path) {
  if (!open(path, true)) return false;
  kind_ = Kind::log;
  return true;
}

void TextWriter::printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  buf_ += vstrprintf(fmt, ap);
  va_end(ap);
  maybe_flush();
}

void TextWriter::put(std::string_view s) {
  if (s.size() < kFlushSize || !fp_) {
    buf_.append(s);
    maybe_flush();
    return;
  }
  flush();
  if (std::fwrite(s.data(), 1, s.size(), fp_) != s.size()) fail(errno);
}

// An appended record stays in the buffer until the commit.
void TextWriter::flush() {
  if (!fp_) return;
  if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), fp_) != buf_.size()) fail(errno);
  buf_.clear();
}

bool TextWriter::finish() {
  if (!open_) return fail(EBADF);
  if (kind_ != Kind::replace) return failed_ ? fail(error_) : true;
  if (fp_) {
    flush();
    if (std::fclose(fp_) != 0) fail(errno);
    fp_ = nullptr;
  }
  return failed_ ? fail(error_) : true;
}

// The open batch of outputs: temporaries and the final names they take.
namespace {
// A record held to be appended when the batch ends: text that the run's
// writers gave one file, in order.
struct HeldRecord {
  std::string path;
  std::string text;
  bool log;               // a running record: appended whatever the run's outcome
  bool withdrawn = false;  // the file goes with the run's outputs (remove_appended_file): appended only on a failure
};
struct Batch {
  std::mutex lock;
  int depth = 0;
  std::vector<std::pair<std::string, std::string>> held;  // temporary, final path
  std::vector<std::string> made;  // directories the run made, in order
  std::vector<HeldRecord> records;
  std::vector<std::string> removed;  // appended files removed once the outputs are in place
};
Batch &output_batch() {
  static Batch b;
  return b;
}

// Appends the running records (a log that cannot be written does not change
// the run's outcome); those of a file removed with the outputs (committed) are not.
void append_logs(const std::vector<HeldRecord> &records, bool committed) {
  for (const HeldRecord &r : records)
    if (r.log && !(committed && r.withdrawn)) append_record(r.path, r.text);
}
}  // namespace

// Files a failed run had finished but not put in place.
static std::size_t &withheld_outputs() {
  static std::size_t n = 0;
  return n;
}

OutputBatch::OutputBatch() {
  Batch &b = output_batch();
  std::lock_guard<std::mutex> hold(b.lock);
  outer_ = b.depth++ == 0;
}

OutputBatch::~OutputBatch() {
  Batch &b = output_batch();
  std::vector<std::pair<std::string, std::string>> left;
  std::vector<std::string> made;
  std::vector<HeldRecord> records;
  {
    std::lock_guard<std::mutex> hold(b.lock);
    --b.depth;
    if (outer_) {
      left.swap(b.held);
      made.swap(b.made);
      records.swap(b.records);
      b.removed.clear();  // a run that failed removes nothing
    }
  }
  for (const auto &[tmp, path] : left) {
    ::unlink(tmp.c_str());
    forget_temporary(tmp);
  }
  if (!left.empty()) withheld_outputs() += left.size();
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    ::rmdir(it->c_str());
    forget_temporary(*it);
  }
  append_logs(records, false);
  if (outer_) release_edit_locks();
}

// Puts a finished temporary in place of the file at path (the temporary lies
// beside it) by exchanging the two names in one step: the replaced file is
// then under the temporary's name, still listed among the temporaries, for
// the caller to remove (remove_replaced) - or to put back. A rename over an
// existing file costs more: ext4 (auto_da_alloc) starts writing the new
// file's blocks out before such a rename returns, and a run that rewrote a
// folder of 1,200 tables spent most of its time there; an exchange replaces
// no file and is not followed by that write-out. The final name is at no
// moment missing nor half-written: it names the old file, then the new one. A
// signal after the exchange removes the old file with the temporaries; a kill
// -9 or a crash of the system before it is removed leaves it under the hidden
// temporary name, as such an end leaves any temporary. What the write-out
// guarded: after a power loss shortly after the run, a new file whose blocks
// were not yet on disk may be found empty rather than as the old one - as a
// file written where there was none may always be found. False, and nothing
// done, when nothing (or a directory) is at path or the file system cannot
// exchange names: the caller renames.
static bool exchange_into_place(const std::string &tmp, const std::string &path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0;
}

// Removes a file exchange_into_place replaced, then drops its name from the
// temporaries (a signal in between finds it gone).
static void remove_replaced(const std::string &tmp) {
  ::unlink(tmp.c_str());
  forget_temporary(tmp);
}

namespace {

// One file a batch put in place, with what puts the old state back.
struct Placed {
  std::string tmp, path;
  enum class How {
    exchanged,  // the names exchanged: the old file is under tmp
    made,       // renamed where there was no file
    renamed,    // renamed over the old file (a file system that cannot exchange names)
  } how = How::made;
  std::string backup;  // renamed: a second name of the old file, "" when none could be made
};

// A second name (a hard link) of the file at path, beside it under a
// temporary's name and listed among the temporaries; "" when the file system
// makes none.
std::string second_name(const std::string &path) {
  const std::string templ = temporary_template(path);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    CreationWindow window;
    const int fd = mkstemp(name.data());  // a free name, taken by the link
    if (fd < 0) return std::string();
    ::close(fd);
    ::unlink(name.data());
    if (::link(path.c_str(), name.data()) == 0) {
      remember_temporary(name.data());
      return name.data();
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

// Puts tmp in place at path; false, errno set, when it cannot be.
bool put_in_place(const std::string &tmp, const std::string &path, Placed &p) {
  p.tmp = tmp;
  p.path = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    p.how = Placed::How::made;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
  }
  if (!S_ISDIR(st.st_mode) && ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    p.how = Placed::How::exchanged;
    return true;
  }
  p.how = Placed::How::renamed;
  p.backup = second_name(path);
  if (std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  const int error = errno;
  if (!p.backup.empty()) remove_replaced(p.backup);
  errno = error;
  return false;
}

// Puts the old state back: the old file at path, the new one under tmp (or
// gone, for a rename over the old file). An old file that cannot be put back
// stays under its hidden name, dropped from the temporaries so that nothing
// removes it.
void put_back(const Placed &p) {
  switch (p.how) {
  case Placed::How::exchanged:
    if (::renameat2(AT_FDCWD, p.tmp.c_str(), AT_FDCWD, p.path.c_str(), RENAME_EXCHANGE) != 0) forget_temporary(p.tmp);
    break;
  case Placed::How::made:
    if (std::rename(p.path.c_str(), p.tmp.c_str()) != 0) ::unlink(p.path.c_str());
    break;
  case Placed::How::renamed:
    // Without a second name the old file is lost: such a file system keeps
    // the new one.
    if (!p.backup.empty()) {
      std::rename(p.backup.c_str(), p.path.c_str());  // failing, the old file stays under its hidden name
      forget_temporary(p.backup);
    }
    break;
  }
}

#ifdef LATTIVOX_TEST_HOOKS
// The test build widens the put-in-place step for the signal tests: a pause
// of LATTIVOX_TEST_PLACE_PAUSE_US microseconds after each file put in place.
void pause_after_placing() {
  static const long pause = [] {
    const char *text = std::getenv("LATTIVOX_TEST_PLACE_PAUSE_US");
    return text ? std::strtol(text, nullptr, 10) : 0L;
  }();
  if (pause > 0) ::usleep(static_cast<useconds_t>(pause));
}
#else
void pause_after_placing() {}
#endif

}  // namespace

bool OutputBatch::commit() {
  if (!outer_) return true;
  Batch &b = output_batch();
  std::vector<std::pair<std::string, std::string>> held;
  std::vector<std::string> made;
  std::vector<HeldRecord> records;
  std::vector<std::string> removed;
  {
    std::lock_guard<std::mutex> hold(b.lock);
    held.swap(b.held);
    made.swap(b.made);
    records.swap(b.records);
    removed.swap(b.removed);
  }
  int error = 0;
  // The appended files are opened and locked first: a lock another run
  // holds is waited for while a signal can still end this run.
  std::vector<HeldRecord *> appended;
  for (HeldRecord &r : records)
    if (!r.log && !r.withdrawn) appended.push_back(&r);
  std::vector<AppendTarget> targets(appended.size());
  for (std::size_t i = 0; i < appended.size() && error == 0; ++i) {
    error = open_append_target(appended[i]->path, targets[i]);
    if (error != 0) failed_path_ = appended[i]->path;
  }
  std::vector<Placed> placed;
  placed.reserve(held.size());
  {
    PlacingWindow window;
    for (std::size_t i = 0; i < held.size() && error == 0; ++i) {
      Placed p;
      if (put_in_place(held[i].first, held[i].second, p)) {
        placed.push_back(std::move(p));
        pause_after_placing();
      } else {
        error = errno != 0 ? errno : EIO;
        failed_path_ = held[i].second;
      }
    }
    std::size_t written = 0;  // records appended whole (a failed one takes itself back)
    while (written < targets.size() && error == 0) {
      error = append_to_target(targets[written], appended[written]->text);
      if (error != 0)
        failed_path_ = appended[written]->path;
      else
        ++written;
    }
    if (error != 0) {
      // Everything back as it was, the last change first: the files the run
      // made to append to go again, also those it had not written to yet.
      for (AppendTarget &t : targets) take_back(t);
      for (auto it = placed.rbegin(); it != placed.rend(); ++it) put_back(*it);
    } else {
      for (const AppendTarget &t : targets) keep_target(t);
      for (const std::string &dir : made) forget_temporary(dir);  // the run's now
      for (const std::string &path : removed) ::unlink(path.c_str());
    }
  }
  for (AppendTarget &t : targets) close_target(t);
  if (error != 0) {
    // The new files, under the temporaries' names again (an old file that
    // could not be put back is no longer listed: it stays).
    for (const auto &[tmp, path] : held) {
      if (is_listed_temporary(tmp)) remove_replaced(tmp);
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      ::rmdir(it->c_str());
      forget_temporary(*it);
    }
    withheld_outputs() += held.size();
    append_logs(records, false);
    errno = error;
    return false;
  }
  // Removing the replaced files (their cached pages dropped, their blocks
  // freed) is what a rewrite spends beyond a run into an empty folder: done
  // on the run's threads.
  std::vector<const std::string *> replaced;  // names now holding the files replaced
  for (const Placed &p : placed) {
    if (p.how == Placed::How::exchanged) replaced.push_back(&p.tmp);
    if (p.how != Placed::How::exchanged) forget_temporary(p.tmp);
    if (!p.backup.empty()) replaced.push_back(&p.backup);
  }
  parallel_for(replaced.size(), [&](std::size_t i) { remove_replaced(*replaced[i]); }, thread_count_if_read());
  append_logs(records, true);
  return true;
}

namespace {
bool batch_open() {
  Batch &b = output_batch();
  std::lock_guard<std::mutex> hold(b.lock);
  return b.depth > 0;
}
}  // namespace

// Hands a finished temporary to the open batch; false when there is none.
static bool hold_in_batch(const std::string &tmp, const std::string &path) {
  Batch &b = output_batch();
  std::lock_guard<std::mutex> hold(b.lock);
  if (b.depth == 0) return false;
  b.held.emplace_back(tmp, path);
  return true;
}

// Hands a record to the open batch, after the text the run gave the same
// file before (one record a file and run); false when there is no batch.
static bool hold_record_in_batch(const std::string &path, std::string &text, bool log) {
  Batch &b = output_batch();
  std::lock_guard<std::mutex> hold(b.lock);
  if (b.depth == 0) return false;
  for (HeldRecord &r : b.records)
    if (r.path == path && r.log == log && !r.withdrawn) {
      r.text += text;
      return true;
    }
  b.records.push_back({path, std::move(text), log});
  return true;
}

void remove_appended_file(const std::string &path) {
  {
    Batch &b = output_batch();
    std::lock_guard<std::mutex> hold(b.lock);
    if (b.depth > 0) {
      // Removed together with the outputs put in place, or not at all: a run
      // that fails keeps the file, with the records it held for it.
      for (HeldRecord &r : b.records)
        if (r.path == path) r.withdrawn = true;
      if (std::find(b.removed.begin(), b.removed.end(), path) == b.removed.end()) b.removed.push_back(path);
      return;
    }
    b.records.erase(std::remove_if(b.records.begin(), b.records.end(),
                                   [&](const HeldRecord &r) { return r.path == path; }),
                    b.records.end());
  }
  std::remove(path.c_str());
}

bool TextWriter::commit() {
  if (!open_) return fail(EBADF);  // never opened, or committed already
  open_ = false;
  if (kind_ != Kind::replace) {
    std::string text;
    text.swap(buf_);
    if (failed_) return fail(error_);
    if (hold_record_in_batch(path_, text, kind_ == Kind::log)) return true;
    const int error = append_record(path_, text);
    return error == 0 || fail(error);
  }
  if (fp_) {
    flush();
    if (std::fclose(fp_) != 0) fail(errno);
    fp_ = nullptr;
  }
  if (!failed_ && hold_in_batch(tmp_, path_)) {
    tmp_.clear();
    return true;
  }
  if (!failed_ && exchange_into_place(tmp_, path_)) {
    remove_replaced(tmp_);
    tmp_.clear();
    return true;
  }
  const bool moved = !failed_ && std::rename(tmp_.c_str(), path_.c_str()) == 0;
  if (!moved) {
    if (!failed_) fail(errno);
    ::unlink(tmp_.c_str());
  }
  forget_temporary(tmp_);  // after the rename (see OutputBatch::commit)
  tmp_.clear();
  return moved || fail(error_);
}

void TextWriter::discard() {
  buf_.clear();
  open_ = false;
  if (fp_) {
    std::fclose(fp_);
    fp_ = nullptr;
  }
  if (!tmp_.empty()) {
    ::unlink(tmp_.c_str());
    forget_temporary(tmp_);
    tmp_.clear();
  }
}

bool make_output_directory(const std::string &path) {
  {
    // Made and listed with the termination signals held back, as a temporary is.
    CreationWindow window;
    if (::mkdir(path.c_str(), 0777) == 0) {
      Batch &b = output_batch();
      bool held = false;
      {
        std::lock_guard<std::mutex> hold(b.lock);
        if (b.depth > 0) b.made.push_back(path);
        held = b.depth > 0;
      }
      if (held) remember_temporary(path, true);
      return true;
    }
  }
  struct stat st;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_file(const std::string &path, std::string_view text, bool keep_file) {
  TextWriter w;
  if (!w.open(path, false, keep_file)) return false;
  w.put(text);
  return w.commit();
}
