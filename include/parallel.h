// Threads of the heavy commands (std::thread, no other dependency): a count
// taken from the machine, independent tasks run on it, a text cut into pieces
// at line ends, and output formatted in blocks on every thread but written in
// order. Every use gives the same result for any thread count.
#ifndef LATTIVOX_PARALLEL_H
#define LATTIVOX_PARALLEL_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TextWriter;

// Threads a heavy command uses: the machine's cores, or the environment
// variable LATTIVOX_THREADS when it holds a positive integer (any other value
// is ignored with a warning). Read once per run.
int thread_count();
// thread_count() once the run has read it (a command that computes on
// threads), else 1: for work that gains from threads but must not be the
// first to read LATTIVOX_THREADS, and warn of a bad value, in a run that
// computes nothing on them.
int thread_count_if_read();
// Makes thread_count give n from now on (n < 1: the count above again), for
// the tests and harnesses that compare a reading on one and on several threads.
void set_thread_count(int n);

// Runs task(i) for every i in [0, n) on up to `threads` threads, the calling
// one among them; tasks start in the order of i. When tasks throw, every
// thread still ends, and the exception of the lowest i is rethrown.
void parallel_for(std::size_t n, const std::function<void(std::size_t)> &task,
                  int threads = thread_count());

// Runs task(i, report) for every i in [0, n) on all threads, each task
// putting its messages into its report, and prints the reports on standard
// output in the order of i, so that the run reads as one task after the other.
// When tasks throw, the reports before the first failed task are printed and
// its exception is rethrown.
void run_reported(std::size_t n, const std::function<void(std::size_t, std::string &)> &task,
                  int threads = thread_count());

// [begin, end) cut into at most `pieces` parts of about equal size, every cut
// right after a line feed: the parts hold whole lines, and together all of it.
// With max_line, the longest line the text's format allows: a cut that finds
// no line feed within max_line + 1 characters lies in a longer line, which
// is left to the reader of the lines to refuse; the last part then ends at
// that cut, inside the line, short of end (a file that is no text of lines is
// not scanned to its end for a line feed).
std::vector<std::string_view> split_at_lines(const char *begin, const char *end, std::size_t pieces,
                                             std::size_t max_line = 0);

// Where blocks of `lines` lines each start in [p, end): the first at p, block
// k after k * lines line feeds (nullptr when the text ends before). The line
// feeds are counted on `threads` threads, in the parts split_at_lines gives;
// with max_line, no further than the first line longer than that (nullptr
// for the blocks after it, which are not looked for).
std::vector<const char *> line_starts(const char *p, const char *end, std::size_t lines, std::size_t blocks,
                                      int threads = thread_count(), std::size_t max_line = 0);
// Where the lines numbered in `lines` (ascending; line 0 starts at p) start in
// [p, end): nullptr for a line past its end. Counted as line_starts counts.
std::vector<const char *> line_starts_at(const char *p, const char *end, const std::vector<std::size_t> &lines,
                                         int threads = thread_count(), std::size_t max_line = 0);

// Writes the text of blocks 0 .. n-1 to w in order; format(i, out) appends the
// text of block i to an empty out. Blocks are formatted on `threads` threads,
// a few per thread ahead of the one written, so memory stays bounded. An
// exception of format ends the writing and is rethrown (nothing later of it
// written).
void write_blocks(TextWriter &w, std::size_t n,
                  const std::function<void(std::size_t, std::string &)> &format,
                  int threads = thread_count());

#endif
