// The thread helpers: every task once, the first failure reported, texts cut
// at line ends, and blocks written in order whatever the thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "parallel.h"
#include "testutil.h"
#include "textio.h"

TEST(Parallel, EveryTaskRunsOnceForAnyThreadCount) {
  for (int threads : {1, 2, 7, 64}) {
    std::vector<std::atomic<int>> runs(1000);
    parallel_for(runs.size(), [&](std::size_t i) { ++runs[i]; }, threads);
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i], 1) << i << " with " << threads;
  }
  int calls = 0;
  parallel_for(0, [&](std::size_t) { ++calls; }, 4);
  EXPECT_EQ(calls, 0);
}

TEST(Parallel, TheFailureOfTheLowestTaskIsRethrown) {
  for (int threads : {1, 3, 16}) {
    try {
      parallel_for(500, [](std::size_t i) {
        if (i == 123 || i == 124 || i == 400) throw std::runtime_error(std::to_string(i));
      }, threads);
      ADD_FAILURE() << "no exception with " << threads << " threads";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "123") << threads;
    }
  }
}

TEST(Parallel, SplitAtLinesKeepsWholeLines) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::string(static_cast<std::size_t>(i % 37), 'x') + "\n";
  text += "last line without a line feed";
  for (std::size_t pieces : {1, 2, 5, 16, 5000}) {
    auto parts = split_at_lines(text.data(), text.data() + text.size(), pieces);
    ASSERT_LE(parts.size(), pieces);
    std::string joined;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      EXPECT_FALSE(parts[k].empty());
      if (k + 1 < parts.size()) {
        EXPECT_EQ(parts[k].back(), '\n') << pieces;
      }
      joined += std::string(parts[k]);
    }
    EXPECT_EQ(joined, text) << pieces;
  }
  const std::string one = "no line feed at all";
  auto parts = split_at_lines(one.data(), one.data() + one.size(), 8);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0], one);
  EXPECT_TRUE(split_at_lines(one.data(), one.data(), 8).empty());
}

TEST(Parallel, LineStartsAreFoundForAnyThreadCount) {
  // Line l holds l % 23 characters; the text ends without a line feed.
  std::string text;
  std::vector<std::size_t> offset;  // where each line starts
  for (int l = 0; l < 2000; ++l) {
    offset.push_back(text.size());
    text += std::string(static_cast<std::size_t>(l % 23), 'a' + l % 26) + (l + 1 < 2000 ? "\n" : "");
  }
  const char *p = text.data(), *end = p + text.size();
  // Wanted lines: repeated ones, the first and last, and some past the end.
  const std::vector<std::size_t> wanted = {0, 0, 1, 2, 22, 23, 500, 500, 1000, 1998, 1999, 2000, 5000};
  for (int threads : {1, 2, 3, 16, 64}) {
    const std::vector<const char *> at = line_starts_at(p, end, wanted, threads);
    ASSERT_EQ(at.size(), wanted.size());
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      if (wanted[k] < offset.size())
        EXPECT_EQ(at[k], p + offset[wanted[k]]) << wanted[k] << " with " << threads;
      else
        EXPECT_EQ(at[k], nullptr) << wanted[k] << " with " << threads;
    }
    // Blocks of 7 lines: every seventh line, none past the end.
    const std::vector<const char *> blocks = line_starts(p, end, 7, 300, threads);
    for (std::size_t b = 0; b < blocks.size(); ++b)
      EXPECT_EQ(blocks[b], b * 7 < offset.size() ? p + offset[b * 7] : nullptr) << b << " with " << threads;
  }
  // A text ending with a line feed: the line after it starts at the end.
  const std::string two = "a\nb\n";
  EXPECT_EQ(line_starts_at(two.data(), two.data() + two.size(), {2, 3}, 4),
            (std::vector<const char *>{two.data() + two.size(), nullptr}));
}

// Lines of up to 22 characters, then a line of a million zero bytes (what a
// sparse file holds) and more short lines: with the longest line allowed,
// the lines before the long one are found, those after it are not looked
// for, and the text beyond is not cut for a line feed.
TEST(Parallel, ALineLongerThanAllowedEndsTheSplit) {
  std::string text;
  std::vector<std::size_t> offset;
  for (int l = 0; l < 500; ++l) {
    offset.push_back(text.size());
    text += std::string(static_cast<std::size_t>(l % 23), 'a') + "\n";
  }
  const std::size_t long_start = text.size();
  text += std::string(1000000, '\0') + "\n";
  for (int l = 0; l < 500; ++l) text += "after\n";
  const char *p = text.data(), *end = p + text.size();
  for (std::size_t pieces : {1, 4, 64}) {
    const auto parts = split_at_lines(p, end, pieces, 100);
    ASSERT_FALSE(parts.empty());
    if (pieces > 1) {  // a cut falls inside the long line: the parts end there
      EXPECT_LE(parts.back().data() + parts.back().size(), p + long_start + 1000000) << pieces;
      EXPECT_GT(parts.back().data() + parts.back().size(), p + long_start) << pieces;
    }
  }
  for (int threads : {1, 3, 16}) {
    const std::vector<const char *> at = line_starts_at(p, end, {0, 250, 499, 500, 501, 900}, threads, 100);
    EXPECT_EQ(at[0], p) << threads;
    EXPECT_EQ(at[1], p + offset[250]) << threads;
    EXPECT_EQ(at[2], p + offset[499]) << threads;
    EXPECT_EQ(at[3], p + long_start) << threads;  // the long line's start is known
    EXPECT_EQ(at[4], nullptr) << threads;
    EXPECT_EQ(at[5], nullptr) << threads;
    // Without the limit every line is found.
    EXPECT_NE(line_starts_at(p, end, {900}, threads)[0], nullptr) << threads;
  }
}

namespace {

// Block i: its number, then i * 997 % 3000 characters, some blocks larger
// than the writer's buffer.
void format_block(std::size_t i, std::string &out) {
  out += "block " + std::to_string(i) + "\n";
  out.append(i % 50 == 7 ? (3u << 20) : i * 997 % 3000, static_cast<char>('a' + i % 26));
  out += '\n';
}

std::string written_blocks(const TempDir &dir, std::size_t n, int threads) {
  TextWriter w;
  EXPECT_TRUE(w.open(dir.file("blocks.txt")));
  write_blocks(w, n, format_block, threads);
  EXPECT_TRUE(w.commit());
  return dir.read("blocks.txt");
}

}  // namespace

TEST(Parallel, BlocksAreWrittenInOrderWhateverTheThreads) {
  TempDir dir;
  std::string expected;
  for (std::size_t i = 0; i < 300; ++i) format_block(i, expected);
  for (int threads : {1, 4, 16}) EXPECT_TRUE(written_blocks(dir, 300, threads) == expected) << threads;
  EXPECT_EQ(written_blocks(dir, 0, 4), "");
}

TEST(Parallel, AFailingBlockEndsTheWritingAtIt) {
  TempDir dir;
  for (int threads : {1, 4}) {
    TextWriter w;
    ASSERT_TRUE(w.open(dir.file("out.txt")));
    std::string seen;
    try {
      write_blocks(w, 100, [](std::size_t i, std::string &out) {
        if (i == 40 || i == 41 || i == 90) throw std::runtime_error(std::to_string(i));
        out += std::to_string(i) + " ";
      }, threads);
      ADD_FAILURE() << "no exception with " << threads << " threads";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "40");
    }
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += std::to_string(i) + " ";
    EXPECT_EQ(w.buffer(), expected) << threads;
    w.discard();
  }
}

// The threads are kept for the run: steps inside steps (each file of
// several written at once on its share) and a forked child (which has none
// of the parent's threads) still run every task once.
TEST(Parallel, NestedStepsAndForkedChildrenRunEveryTask) {
  std::vector<std::atomic<int>> runs(64 * 50);
  parallel_for(64, [&](std::size_t i) {
    parallel_for(50, [&](std::size_t k) { ++runs[i * 50 + k]; }, 4);
  }, 8);
  for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i], 1) << i;
  EXPECT_EXIT(
      {
        std::atomic<int> sum{0};
        parallel_for(1000, [&](std::size_t i) { sum += static_cast<int>(i); }, 8);
        std::exit(sum == 499500 ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}
