#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "textio.h"

namespace {

// Threads LATTIVOX_THREADS may ask for: beyond this a value is a mistake.
constexpr long kMostThreads = 1024;

int machine_cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// LATTIVOX_THREADS as a count; 0 when unset or not a positive integer (warned).
int threads_from_environment() {
  const char *text = std::getenv("LATTIVOX_THREADS");
  if (!text) return 0;
  long n = 0;
  bool valid = *text != '\0';
  for (const char *c = text; *c && valid; ++c) {
    valid = *c >= '0' && *c <= '9';
    n = std::min(n * 10 + (*c - '0'), kMostThreads + 1);
  }
  if (valid && n >= 1 && n <= kMostThreads) return static_cast<int>(n);
  warn(strprintf("Warning: LATTIVOX_THREADS=\"%.40s\" is not a whole number from 1 to %ld; the %d cores of "
                 "the machine are used.\n",
                 text, kMostThreads, machine_cores()));
  return 0;
}

// Threads kept for the whole run, so that the many short parallel steps of
// a command (count, parse, format) do not each pay for starting threads: a
// team runs one body at a time on as many of its threads as asked.
class Team {
public:
  // Runs body on up to count threads of the team (started when first needed)
  // and returns how many took it; 0 when the team is busy with a body already
  // (a call from inside one) - the caller then starts threads of its own.
  std::size_t start(std::size_t count, const std::function<void()> &body) {
    bool idle = false;
    if (!busy_.compare_exchange_strong(idle, true)) return 0;
    std::lock_guard<std::mutex> lock(m_);
    try {
      while (threads_.size() < count) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error &) {  // the system refuses more threads
    }
    body_ = &body;
    wanted_ = std::min(count, threads_.size());
    taken_ = finished_ = 0;
    if (wanted_ == 0) busy_ = false;
    else work_.notify_all();
    return wanted_;
  }
  // Waits until every thread that took the body is done with it.
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [this] { return finished_ == wanted_; });
    wanted_ = 0;
    busy_ = false;
  }
  // A forked child holds the parent's memory but none of its threads.
  void forget_threads() {
    for (std::thread &t : threads_) new (&t) std::thread();  // left, never joined
    threads_.clear();
  }

private:
  void serve() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      work_.wait(lock, [this] { return taken_ < wanted_; });
      ++taken_;
      const std::function<void()> &body = *body_;
      lock.unlock();
      body();  // bodies keep their exceptions to themselves
      lock.lock();
      if (++finished_ == wanted_) done_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable work_, done_;
  std::vector<std::thread> threads_;
  const std::function<void()> *body_ = nullptr;
  std::size_t wanted_ = 0, taken_ = 0, finished_ = 0;  // guarded by m_
  std::atomic<bool> busy_{false};
};

// The run's team. It is never destroyed: its threads wait until the process
// ends, and a forked child (which has none of them) gets a new team.
Team *the_team = nullptr;
std::once_flag team_made;

Team &team() {
  std::call_once(team_made, [] {
    the_team = new Team;
    pthread_atfork(nullptr, nullptr, [] {
      the_team->forget_threads();
      the_team = new Team;
    });
  });
  return *the_team;
}

// Threads running one body beside the caller: the team's, or threads of
// their own when the team is busy. join() waits for them all.
class Crew {
public:
  Crew(std::size_t count, std::function<void()> body) : body_(std::move(body)) {
    if (count == 0) return;
    size_ = team().start(count, body_);
    if (size_ > 0) {
      on_team_ = true;
      return;
    }
    try {
      for (std::size_t k = 0; k < count; ++k) own_.emplace_back(body_);
    } catch (const std::system_error &) {
    }
    size_ = own_.size();
  }
  ~Crew() { join(); }
  Crew(const Crew &) = delete;
  Crew &operator=(const Crew &) = delete;
  std::size_t size() const { return size_; }
  void join() {
    if (on_team_) team().wait();
    on_team_ = false;
    for (std::thread &t : own_) t.join();
    own_.clear();
  }

private:
  std::function<void()> body_;
  std::vector<std::thread> own_;
  std::size_t size_ = 0;
  bool on_team_ = false;
};

// Runs f with the lock released and takes it again; the exception f threw.
template <class F>
std::exception_ptr unlocked(std::unique_lock<std::mutex> &lock, F f) {
  lock.unlock();
  std::exception_ptr thrown;
  try {
    f();
  } catch (...) {
    thrown = std::current_exception();
  }
  lock.lock();
  return thrown;
}

// A count set by set_thread_count; 0 when none is.
std::atomic<int> set_count{0};
// The count of the environment once read; 0 before.
std::atomic<int> read_count{0};

}  // namespace

int thread_count() {
  const int set = set_count.load(std::memory_order_relaxed);
  if (set > 0) return set;
  static const int count = [] {
    const int n = threads_from_environment();
    return n > 0 ? n : machine_cores();
  }();
  read_count.store(count, std::memory_order_relaxed);
  return count;
}

int thread_count_if_read() {
  const int set = set_count.load(std::memory_order_relaxed);
  if (set > 0) return set;
  const int read = read_count.load(std::memory_order_relaxed);
  return read > 0 ? read : 1;
}

void set_thread_count(int n) { set_count.store(n > 0 ? n : 0, std::memory_order_relaxed); }

void parallel_for(std::size_t n, const std::function<void(std::size_t)> &task, int threads) {
  const std::size_t workers = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(threads, 1)));
  if (workers <= 1) {
    for (std::size_t i = 0; i < n; ++i) task(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::size_t failed_at = n;  // lowest task that threw (guarded by m)
  std::exception_ptr error;
  auto body = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      {
        // A run without threads would have stopped at the failed task.
        std::lock_guard<std::mutex> lock(m);
        if (i > failed_at) return;
      }
      try {
        task(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(m);
        if (i < failed_at) {
          failed_at = i;
          error = std::current_exception();
        }
      }
    }
  };
  Crew crew(workers - 1, body);
  body();  // tasks keep their exceptions, so the body does not throw
  crew.join();
  if (error) std::rethrow_exception(error);
}

void run_reported(std::size_t n, const std::function<void(std::size_t, std::string &)> &task, int threads) {
  std::vector<std::string> reports(n);
  std::vector<std::exception_ptr> errors(n);
  parallel_for(n, [&](std::size_t i) {
    try {
      task(i, reports[i]);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  }, threads);
  for (std::size_t i = 0; i < n; ++i) {
    std::fputs(reports[i].c_str(), stdout);
    if (errors[i]) std::rethrow_exception(errors[i]);
  }
}

std::vector<std::string_view> split_at_lines(const char *begin, const char *end, std::size_t pieces,
                                             std::size_t max_line) {
  std::vector<std::string_view> parts;
  const std::size_t total = static_cast<std::size_t>(end - begin);
  pieces = std::max<std::size_t>(pieces, 1);
  const char *p = begin;
  for (std::size_t k = 1; k <= pieces && p < end; ++k) {
    const char *cut = k == pieces ? end : std::max(p, begin + total / pieces * k);
    if (cut < end) {
      const std::size_t look = static_cast<std::size_t>(end - cut);
      const bool bounded = max_line > 0 && look > max_line + 1;
      const void *nl = std::memchr(cut, '\n', bounded ? max_line + 1 : look);
      if (!nl && bounded) {  // in a line longer than the format allows
        parts.emplace_back(p, static_cast<std::size_t>(cut - p));
        break;
      }
      cut = nl ? static_cast<const char *>(nl) + 1 : end;
    }
    parts.emplace_back(p, static_cast<std::size_t>(cut - p));
    p = cut;
  }
  return parts;
}

std::vector<const char *> line_starts(const char *p, const char *end, std::size_t lines, std::size_t blocks,
                                      int threads, std::size_t max_line) {
  std::vector<std::size_t> numbers(blocks);
  for (std::size_t k = 0; k < blocks; ++k) numbers[k] = k * lines;
  return line_starts_at(p, end, numbers, threads, max_line);
}

std::vector<const char *> line_starts_at(const char *p, const char *end, const std::vector<std::size_t> &lines,
                                         int threads, std::size_t max_line) {
  std::vector<const char *> starts(lines.size(), nullptr);
  // Line 0 starts at p; the others each after a line feed, counted in parts
  // of the text, then found in a second pass over the parts.
  const std::size_t zeros = static_cast<std::size_t>(std::upper_bound(lines.begin(), lines.end(), 0) - lines.begin());
  std::fill(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(zeros), p);
  if (zeros == lines.size()) return starts;
  const std::size_t pieces = 4 * static_cast<std::size_t>(std::max(threads, 1));
  std::vector<std::string_view> parts = split_at_lines(p, end, pieces, max_line);
  std::vector<std::size_t> before(parts.size() + 1, 0);  // line feeds before each part
  std::vector<char> long_line(parts.size(), 0);           // the part holds a line longer than max_line
  parallel_for(parts.size(), [&](std::size_t k) {
    std::size_t feeds = 0;
    const char *q = parts[k].data(), *stop = q + parts[k].size();
    for (;;) {
      const std::size_t left = static_cast<std::size_t>(stop - q);
      const bool bounded = max_line > 0 && left > max_line + 1;
      const char *nl = static_cast<const char *>(std::memchr(q, '\n', bounded ? max_line + 1 : left));
      if (!nl) {
        long_line[k] = bounded;
        break;
      }
      q = nl + 1;
      ++feeds;
    }
    before[k + 1] = feeds;
  }, threads);
  // Nothing after the first line longer than max_line is looked for.
  const auto first_long = std::find(long_line.begin(), long_line.end(), 1);
  if (first_long != long_line.end()) parts.resize(static_cast<std::size_t>(first_long - long_line.begin()) + 1);
  for (std::size_t k = 0; k < parts.size(); ++k) before[k + 1] += before[k];
  parallel_for(parts.size(), [&](std::size_t k) {
    // The wanted lines that start after a line feed of this part.
    std::size_t next = static_cast<std::size_t>(
        std::upper_bound(lines.begin(), lines.end(), before[k]) - lines.begin());
    std::size_t feeds = before[k];
    const char *q = parts[k].data(), *stop = q + parts[k].size();
    while (next < lines.size() && lines[next] <= before[k + 1]) {
      const char *nl = static_cast<const char *>(std::memchr(q, '\n', static_cast<std::size_t>(stop - q)));
      q = nl + 1;
      if (++feeds == lines[next])
        for (; next < lines.size() && lines[next] == feeds; ++next) starts[next] = q;
    }
  }, threads);
  return starts;
}

void write_blocks(TextWriter &w, std::size_t n, const std::function<void(std::size_t, std::string &)> &format,
                  int threads) {
  const std::size_t workers = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(threads, 1)));
  if (workers <= 1) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      out.clear();
      format(i, out);
      w.put(out);
    }
    return;
  }
  // Block i is formatted into slot i % window once block i - window is
  // written. No thread waits to write: the thread that finishes the next
  // block in order writes it, and on with those others finished meanwhile,
  // while the rest go on formatting.
  const std::size_t window = 2 * workers;
  struct Slot {
    std::string text;
    bool ready = false;
  };
  std::vector<Slot> slots(window);
  std::mutex m;
  std::condition_variable room;  // a slot became free, or the work ended
  std::size_t next = 0, written = 0, failed_at = n;  // guarded by m
  bool writing = false;  // a thread is writing (guarded by m)
  std::exception_ptr error;
  // Records a failure at block i (the lowest one is kept).
  auto fail = [&](std::size_t i, std::exception_ptr e) {
    if (i < failed_at) {
      failed_at = i;
      error = e;
    }
    room.notify_all();  // blocks past the failed one are not started
  };
  auto body = [&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      room.wait(lock, [&] { return next >= n || next > failed_at || next < written + window; });
      if (next >= n || next > failed_at) return;
      const std::size_t i = next++;
      Slot &slot = slots[i % window];
      slot.text.clear();
      std::exception_ptr thrown = unlocked(lock, [&] { format(i, slot.text); });
      if (thrown) {
        fail(i, thrown);
        continue;
      }
      slot.ready = true;
      if (writing) continue;  // the writing thread takes this block too
      writing = true;
      while (written < failed_at && written < n && slots[written % window].ready) {
        Slot &out = slots[written % window];
        thrown = unlocked(lock, [&] { w.put(out.text); });
        if (thrown) {
          fail(written, thrown);
          break;
        }
        out.ready = false;
        ++written;
        room.notify_one();  // one more block may start
      }
      writing = false;
    }
  };
  Crew crew(workers - 1, body);
  body();
  crew.join();
  if (error) std::rethrow_exception(error);
}
