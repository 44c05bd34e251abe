#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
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

// Starts count - 1 threads running body (the caller runs it too) and joins
// them all, also when the caller's body throws. A thread the system refuses
// leaves the work to those that started.
template <class Body>
void run_threads(std::size_t count, Body body) {
  std::vector<std::thread> pool;
  try {
    for (std::size_t k = 1; k < count; ++k) pool.emplace_back(body);
  } catch (const std::system_error &) {
  }
  try {
    body();
  } catch (...) {
    for (std::thread &t : pool) t.join();
    throw;
  }
  for (std::thread &t : pool) t.join();
}

}  // namespace

int thread_count() {
  static const int count = [] {
    const int n = threads_from_environment();
    return n > 0 ? n : machine_cores();
  }();
  return count;
}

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
  run_threads(workers, [&] {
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
  });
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

std::vector<std::string_view> split_at_lines(const char *begin, const char *end, std::size_t pieces) {
  std::vector<std::string_view> parts;
  const std::size_t total = static_cast<std::size_t>(end - begin);
  pieces = std::max<std::size_t>(pieces, 1);
  const char *p = begin;
  for (std::size_t k = 1; k <= pieces && p < end; ++k) {
    const char *cut = k == pieces ? end : std::max(p, begin + total / pieces * k);
    if (cut < end) {
      const void *nl = std::memchr(cut, '\n', static_cast<std::size_t>(end - cut));
      cut = nl ? static_cast<const char *>(nl) + 1 : end;
    }
    parts.emplace_back(p, static_cast<std::size_t>(cut - p));
    p = cut;
  }
  return parts;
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
  // written; the caller writes the slots in order while the workers format.
  const std::size_t window = 2 * workers;
  struct Slot {
    std::string text;
    bool ready = false;
  };
  std::vector<Slot> slots(window);
  std::mutex m;
  // Workers wait for room in the window, the caller for its next block.
  std::condition_variable room, filled;
  std::size_t next = 0, written = 0, failed_at = n;  // guarded by m
  std::exception_ptr error;
  bool done = false;  // the caller ends the workers
  auto worker = [&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      room.wait(lock, [&] { return done || next >= n || next > failed_at || next < written + window; });
      if (done || next >= n || next > failed_at) return;
      const std::size_t i = next++;
      Slot &slot = slots[i % window];
      lock.unlock();
      std::exception_ptr thrown;
      slot.text.clear();
      try {
        format(i, slot.text);
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      if (thrown && i < failed_at) {
        failed_at = i;
        error = thrown;
        room.notify_all();  // blocks past the failed one are not started
      }
      slot.ready = !thrown;
      filled.notify_one();
    }
  };
  std::vector<std::thread> pool;
  try {
    for (std::size_t k = 0; k < workers; ++k) pool.emplace_back(worker);
  } catch (const std::system_error &) {
  }
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    room.notify_all();
    for (std::thread &t : pool) t.join();
  };
  if (pool.empty()) {  // no thread could start: the caller formats alone
    finish();
    write_blocks(w, n, format, 1);
    return;
  }
  try {
    for (std::size_t i = 0; i < n; ++i) {
      Slot &slot = slots[i % window];
      {
        std::unique_lock<std::mutex> lock(m);
        filled.wait(lock, [&] { return slot.ready || failed_at <= i; });
        if (!slot.ready) break;
      }
      w.put(slot.text);
      {
        std::lock_guard<std::mutex> lock(m);
        slot.ready = false;
        written = i + 1;
      }
      room.notify_one();  // one more block may start
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (error) std::rethrow_exception(error);
}
