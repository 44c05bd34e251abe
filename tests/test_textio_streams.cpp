// The block-wise line reader (lines across block boundaries, a line longer
// than a block, a last line without its line feed, Windows line ends, the key
// search), the reader of a byte range of an open file, the readers of formats
// of short lines, the appending writer, which takes back what it added when
// the run fails, and the word helpers shared by the readers of small text
// files.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testutil.h"
#include "textio.h"

TEST(LineStream, LinesAcrossBlocksComeBackWhole) {
  TempDir dir;
  // About 11 MB: short and long lines, one line of 5 MB, no final line feed.
  std::string text;
  std::vector<std::string> key_lines;
  std::size_t n = 0;
  for (; text.size() < 6000000; ++n) {
    std::string line = "line " + std::to_string(n) + std::string(n % 97, n % 2 ? ' ' : 'x');
    if (n % 9973 == 0) line += " KEY";
    line += '\n';
    if (n % 9973 == 0) key_lines.push_back(line);
    text += line;
  }
  key_lines.push_back(std::string(5000000, 'y') + " KEY\n");
  text += key_lines.back() + "\n\n";
  key_lines.push_back("last KEY without a line feed");
  text += key_lines.back();
  n += 4;
  dir.write("big", text);

  LineStream in;
  ASSERT_TRUE(in.open(dir.file("big")));
  std::string back;
  std::size_t lines = 0;
  std::string_view line;
  while (in.getline(line)) {
    back.append(line);
    ++lines;
    ASSERT_TRUE(line.back() == '\n' || back.size() == text.size());
  }
  EXPECT_EQ(lines, n);
  EXPECT_TRUE(back == text);

  ASSERT_TRUE(in.open(dir.file("big")));
  std::vector<std::string> found;
  while (in.find_line(" KEY", line)) found.emplace_back(line);
  EXPECT_TRUE(found == key_lines) << found.size() << " of " << key_lines.size();

  EXPECT_FALSE(in.open(dir.file("missing")));
  EXPECT_FALSE(in.getline(line));
}

// Line ends written on Windows: every line comes without its carriage return,
// also one split from its line feed by a block boundary, and the last line.
TEST(LineStream, CarriageReturnsAreLeftOut) {
  TempDir dir;
  std::string text, want;
  for (int n = 0; text.size() < 9000000; ++n) {
    const std::string line = "energy(sigma->0) = " + std::to_string(n) + std::string(n % 61, ' ');
    text += line + "\r\n";
    want += line + "\n";
  }
  text += "last\r";
  want += "last";
  dir.write("crlf", text);
  LineStream in;
  ASSERT_TRUE(in.open(dir.file("crlf")));
  std::string back;
  std::string_view line;
  while (in.getline(line)) back.append(line);
  EXPECT_TRUE(back == want);
  // A lone carriage return inside a line stays.
  dir.write("inner", "a\rb\r\n");
  ASSERT_TRUE(in.open(dir.file("inner")));
  ASSERT_TRUE(in.getline(line));
  EXPECT_EQ(line, "a\rb\n");
  std::string copy = "a\r\nb\rc\r\n\r";
  strip_carriage_returns(copy);
  EXPECT_EQ(copy, "a\nb\rc\n");
}

// Ranges of one open file: each line that starts in the range comes once,
// whole (also past the range's end and across slices), with its offset and
// without its line end; ranges cut at line starts give the file's lines
// once; a line longer than the limit stops the reader.
TEST(RangeReader, EveryLineThatStartsInTheRangeWithItsOffset) {
  TempDir dir;
  std::string text;
  std::vector<std::uint64_t> starts;
  std::vector<std::string> lines;
  for (int n = 0; text.size() < 2 * RangeReader::kSlice + 12345; ++n) {
    std::string line = "k-point " + std::to_string(n) + std::string(n % 83, n % 3 ? ' ' : '7');
    starts.push_back(text.size());
    lines.push_back(line);
    text += line + (n % 5 ? "\n" : "\r\n");
  }
  starts.push_back(text.size());
  lines.push_back("last, no line feed");
  text += lines.back();
  dir.write("procar", text);
  const int fd = ::open(dir.file("procar").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::uint64_t size = text.size();
  // The lines read from [begin, end), with their offsets checked.
  auto read = [&](std::uint64_t begin, std::uint64_t end, std::uint64_t told_size) {
    RangeReader in(fd, begin, end, told_size, 1u << 20);
    std::vector<std::string> got;
    std::string_view line;
    std::uint64_t at = 0;
    while (in.next(line, at)) {
      const std::size_t k = got.size() + static_cast<std::size_t>(
          std::lower_bound(starts.begin(), starts.end(), begin) - starts.begin());
      EXPECT_EQ(at, starts.at(k));
      got.emplace_back(line);
      EXPECT_EQ(in.position(), k + 1 < starts.size() ? starts[k + 1] : size);
    }
    EXPECT_FALSE(in.failed());
    return got;
  };
  EXPECT_TRUE(read(0, size, size) == lines);
  EXPECT_TRUE(read(0, size, size + 4096) == lines);  // the file is shorter than it was
  // Cut at line starts, around the first slice boundary and before the last line.
  const std::size_t k =
      static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), RangeReader::kSlice) - starts.begin());
  const std::uint64_t cuts[] = {0, starts[3], starts[k - 1], starts[k], starts[k + 1], starts.back(), size};
  std::vector<std::string> joined;
  for (std::size_t c = 0; c + 1 < std::size(cuts); ++c) {
    const std::vector<std::string> piece = read(cuts[c], cuts[c + 1], size);
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  EXPECT_TRUE(joined == lines);
  // A range ending inside a line still gives that line whole.
  const std::vector<std::string> two = read(starts[10], starts[11] + 1, size);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], lines[11]);
  ::close(fd);

  // A line longer than the limit across a slice boundary.
  dir.write("no_text", "title\n" + std::string(RangeReader::kSlice + 10, 'z') + "\nafter\n");
  const int bad = ::open(dir.file("no_text").c_str(), O_RDONLY);
  ASSERT_GE(bad, 0);
  RangeReader in(bad, 0, RangeReader::kSlice + 23, RangeReader::kSlice + 23, 1u << 20);
  std::string_view line;
  std::uint64_t at = 0;
  ASSERT_TRUE(in.next(line, at));
  EXPECT_EQ(line, "title");
  EXPECT_FALSE(in.next(line, at));
  EXPECT_TRUE(in.failed());
  EXPECT_TRUE(in.too_long());
  ::close(bad);
}

// The readers of formats of short lines: a line of the limit is read (with
// a carriage return before its line feed too), one character more ends the
// run naming the file and the line, the whole file or line by line alike.
TEST(BoundedLines, TheFirstLongLineEndsTheRun) {
  TempDir dir;
  const std::string ok = std::string(10, 'a');
  dir.write("fits", "x\r\n" + ok + "\r\n" + ok + "\n" + ok);
  dir.write("long", "x\n" + ok + "\n" + ok + "b\r\nrest\n");
  dir.write("last", "x\n" + ok + "b");
  TextReader in;
  ASSERT_TRUE(in.open_lines(dir.file("fits"), 10));
  std::string_view line;
  int n = 0;
  while (in.getline(line)) EXPECT_EQ(line, ++n == 1 ? "x" : ok) << n;
  EXPECT_EQ(n, 4);
  std::string text;
  ASSERT_TRUE(read_file(dir.file("fits"), text, 10));
  EXPECT_EQ(text, "x\r\n" + ok + "\r\n" + ok + "\n" + ok);
  for (const char *name : {"long", "last"}) {
    const int at = std::string(name) == "long" ? 3 : 2;
    const std::string message = strprintf("Error: line longer than 10 characters (%s, line %d).\n",
                                           dir.file(name).c_str(), at);
    Failure f = failure_of([&] {
      TextReader r;
      ASSERT_TRUE(r.open_lines(dir.file(name), 10));
      for (std::string_view l; r.getline(l);) {
      }
    });
    EXPECT_EQ(f.message, message);
    f = failure_of([&] {
      std::string t;
      read_file(dir.file(name), t, 10);
    });
    EXPECT_EQ(f.message, message);
  }
  EXPECT_FALSE(in.open_lines(dir.file("missing"), 10));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  EXPECT_EQ(failure_of([&] { in.open_lines(dir.file("fifo"), 10); }).message,
            "Error: " + dir.file("fifo") + " is not a regular file.\n");
}

// The one rule of the line readers: the scan for a line end stops at the
// first control byte (16 bytes at a time, so every place in and around a
// block is tried); tab, vertical tab, form feed, carriage return and bytes
// above 127 are text.
TEST(ControlBytes, TheLineScanStopsAtTheFirstOne) {
  for (std::size_t length = 1; length <= 40; ++length)
    for (std::size_t at = 0; at < length; ++at) {
      for (char c : {'\0', '\x01', '\x08', '\x0e', '\x1f', '\x7f', '\n'}) {
        std::string text(length, 'x');
        text[at] = c;
        EXPECT_EQ(find_line_end(text.data(), text.data() + length), text.data() + at) << length << " " << at;
      }
      for (char c : {'\t', '\v', '\f', '\r', ' ', '\x80', '\xff'}) {
        std::string text(length, 'x');
        text[at] = c;
        EXPECT_EQ(find_line_end(text.data(), text.data() + length), text.data() + length) << length << " " << at;
      }
    }
  EXPECT_EQ(find_control_byte("a\tb\nc\r\n"), nullptr);
  const std::string nul("1\n2\0003\n", 6);
  EXPECT_EQ(find_control_byte(nul), nul.data() + 3);
}

// Each line reader refuses the line that holds one: the whole-file and the
// line-by-line reader name the line (the byte after a seek past uncounted
// lines), the short-line file reader the line, the stream the byte; the
// range reader stops and tells where.
TEST(ControlBytes, EveryLineReaderRefusesTheLine) {
  TempDir dir;
  const std::string text("t\n 94  1\0002.570956\n", 18);
  dir.write("text", text);
  const std::string reason = "Error: a control byte (\\x00) where text belongs: the file holds binary data";
  for (bool by_lines : {false, true}) {
    TextReader in;
    ASSERT_TRUE(by_lines ? in.open_lines(dir.file("text"), kMaxLine) : in.open(dir.file("text")));
    std::string_view line;
    ASSERT_TRUE(in.getline(line));
    EXPECT_EQ(failure_of([&] { in.getline(line); }).message, reason + " (" + dir.file("text") + ", line 2).\n");
  }
  TextReader seeked;
  seeked.assign(text, "EIGENVAL");
  seeked.seek(seeked.cursor() + 2);
  std::string_view line;
  EXPECT_EQ(failure_of([&] { seeked.getline(line); }).message, reason + " (EIGENVAL, byte 9).\n");
  std::string out;
  EXPECT_EQ(failure_of([&] { read_file(dir.file("text"), out, kMaxLine); }).message,
            reason + " (" + dir.file("text") + ", line 2).\n");
  EXPECT_TRUE(read_file(dir.file("text"), out, kMaxLine, ControlBytes::kept));  // a copy keeps its bytes
  EXPECT_EQ(out, text);
  LineStream stream;
  ASSERT_TRUE(stream.open(dir.file("text")));
  ASSERT_TRUE(stream.getline(line));
  EXPECT_EQ(failure_of([&] { stream.getline(line); }).message, reason + " (" + dir.file("text") + ", byte 9).\n");
  const int fd = ::open(dir.file("text").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  RangeReader range(fd, 0, text.size(), text.size(), 1u << 20);
  std::uint64_t at = 0;
  ASSERT_TRUE(range.next(line, at));
  EXPECT_FALSE(range.next(line, at));
  EXPECT_TRUE(range.failed() && range.control_byte() && !range.too_long());
  EXPECT_EQ(range.control_at(), 8u);
  EXPECT_EQ(range.control_byte_value(), 0);
  ::close(fd);
}

// The stream's search for a key refuses binary data in the lines it passes
// over too (where it may hide the key: "in \0kB" would have the search take
// a later line), unless asked to pass them unchecked; the line it stops at
// is checked as getline hands it out.
TEST(ControlBytes, TheStreamSearchRefusesTheLinesItPasses) {
  TempDir dir;
  const std::string reason = "Error: a control byte (\\x00) where text belongs: the file holds binary data";
  dir.write("passed", std::string("in \0", 4) + "kB 9\nin kB 1\n");
  dir.write("found", std::string("x\nin kB \0", 9) + " 1\n");
  std::string_view line;
  LineStream stream;
  ASSERT_TRUE(stream.open(dir.file("passed")));
  EXPECT_EQ(failure_of([&] { stream.find_line("in kB", line); }).message,
            reason + " (" + dir.file("passed") + ", byte 4).\n");
  ASSERT_TRUE(stream.open(dir.file("passed")));
  ASSERT_TRUE(stream.find_line("in kB", line, LineStream::Passed::unchecked));
  EXPECT_EQ(line, "in kB 1\n");
  for (LineStream::Passed passed : {LineStream::Passed::checked, LineStream::Passed::unchecked}) {
    ASSERT_TRUE(stream.open(dir.file("found")));
    EXPECT_EQ(failure_of([&] { stream.find_line("in kB", line, passed); }).message,
              reason + " (" + dir.file("found") + ", byte 9).\n");
  }
}

TEST(TextWriterAppend, CommittedOrTakenBack) {
  TempDir dir;
  dir.write("log", "first\n");
  {
    TextWriter w;
    ASSERT_TRUE(w.open(dir.file("log"), true));
    w.put("second\n");
    EXPECT_TRUE(w.commit());
  }
  EXPECT_EQ(dir.read("log"), "first\nsecond\n");
  {
    TextWriter w;
    ASSERT_TRUE(w.open(dir.file("log"), true));
    w.put(std::string(3 << 20, 'z'));  // more than one buffer: part of it reaches the file
    w.discard();
  }
  EXPECT_EQ(dir.read("log"), "first\nsecond\n");
  {
    TextWriter w;  // left without commit, as when a run fails
    ASSERT_TRUE(w.open(dir.file("new"), true));
    w.put("half");
  }
  EXPECT_FALSE(dir.exists("new"));
  {
    TextWriter w;  // finished, then the run fails before its commit
    ASSERT_TRUE(w.open(dir.file("log"), true));
    w.put("third\n");
    EXPECT_TRUE(w.finish());
  }
  EXPECT_EQ(dir.read("log"), "first\nsecond\n");
  {
    TextWriter w;
    ASSERT_TRUE(w.open(dir.file("log"), true));
    w.put("third\n");
    EXPECT_TRUE(w.finish());
    EXPECT_TRUE(w.commit());
  }
  EXPECT_EQ(dir.read("log"), "first\nsecond\nthird\n");
}

TEST(TextWords, TrimAndJoin) {
  const struct {
    const char *text, *trimmed;
  } cases[] = {
      {"  /opt/pot lib \t\r\n", "/opt/pot lib"},  // inner blanks stay
      {"PBE", "PBE"},
      {" \t \r\n", ""},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(trim_blanks(c.text), c.trimmed) << c.text;
  EXPECT_EQ(join_words({"sv", "GW"}, "_"), "sv_GW");
  EXPECT_EQ(join_words({"one"}, " "), "one");
  EXPECT_EQ(join_words({}, " "), "");
}
