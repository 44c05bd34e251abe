// The shared text layer: number parsers and formatters, word conversions,
// the error and refusal helpers and the committed writer.
#include <gtest/gtest.h>

#include <climits>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <unistd.h>

#include "testutil.h"
#include "textio.h"

TEST(TextIO, FormattersGivePrintfText) {
  // Chosen for the awkward cases: a negative zero keeps its sign, 0.1234567895 has to be rounded
  // at the ninth decimal, 1e-300 vanishes in fixed form, and -7.77777e22 is wider than the field
  // of 16, which must grow instead of cutting digits.
  const double values[] = {0.0, -0.0, 1.5, -2.25, 1e-300, 123456.789e10, 0.1234567895, 2.5e-7, -7.77777e22};
  for (double v : values) {
    std::string a, b;
    append_fixed(a, v, 16, 9);
    EXPECT_EQ(a, strprintf("%16.9lf", v));
    append_sci(b, v, 6);
    EXPECT_EQ(b, strprintf("% .6E", v));
  }
  std::string i;
  // The last argument is the field width: 42 in a field of 5 gets three blanks in front.
  append_int(i, 42, 5);
  EXPECT_EQ(i, "   42");
}

TEST(TextIO, NumberParser) {
  const char *s = "  1.5 +2 -3e-2 x";
  // parse_double moves p behind the number it has read, so repeated calls walk through the text;
  // leading blanks are skipped and a plus sign is accepted.
  const char *p = s, *e = s + std::strlen(s);
  double v;
  ASSERT_TRUE(parse_double(p, e, v));
  EXPECT_EQ(v, 1.5);
  ASSERT_TRUE(parse_double(p, e, v));
  EXPECT_EQ(v, 2);
  ASSERT_TRUE(parse_double(p, e, v));
  EXPECT_EQ(v, -0.03);
  // Only " x" is left, which holds no number, so the call reports failure.
  EXPECT_FALSE(parse_double(p, e, v));
  EXPECT_EQ(word_to_int("12abc"), 12);
  EXPECT_EQ(word_to_int("abc"), 0);
  EXPECT_EQ(word_to_real("0.5x"), 0.5);
}

TEST(TextIO, FortranExponentWithoutE) {
  // Fortran drops the E when the exponent needs three digits, so "0.1234-104" means 0.1234e-104. A
  // sign followed by two or four digits is not taken as an exponent, and rest is the text where p
  // must then stand.
  struct Case { const char *text; double value; const char *rest; } cases[] = {
      {" 0.1234-104 5", 0.1234e-104, " 5"},
      {"-0.5000+100\n", -0.5e100, "\n"},
      {"0.1234E-04 x", 0.1234e-4, " x"},
      {"0.6+01 ", 0.6, "+01 "},      // not Fortran's form: left for the caller
      {"0.6-1000", 0.6, "-1000"},
  };
  for (auto &c : cases) {
    const char *p = c.text, *e = c.text + std::strlen(c.text);
    double v = 0;
    ASSERT_TRUE(parse_vasp_double(p, e, v)) << c.text;
    // Compared exactly: the parser must give the same double as the compiler does for the literal.
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }
}

TEST(TextIO, FatalErrorRemovesOpenTemporaryFiles) {
  TempDir dir;
  // The statement runs in a child process, as it ends in std::exit; the directory is examined
  // afterwards by the parent.
  EXPECT_EXIT(
      {
        try {
          TextWriter w;
          // A status of its own, so that a failure to open cannot pass for the expected status 1.
          if (!w.open(dir.file("out"))) std::exit(3);
          w.put("partial");
          // fatal throws instead of exiting: unwinding destroys w, which removes its temporary
          // file, before the handler runs. A direct std::exit would not run the destructor of a
          // local object.
          fatal("Error: stop.\n");
        } catch (const Failure &f) {
          std::exit(report_failure(f));
        }
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(dir.listing(), std::vector<std::string>{});
}

// Large files are mapped rather than read: the same text, and a file cut
// short by another program meanwhile ends the run with a message (status 1,
// no temporary left) instead of a bus error.
TEST(TextIO, LargeFileMappedAndCutShortMeanwhile) {
  TempDir dir;
  std::string text;
  // 3 x 2^20 bytes, a little over 3 million characters, to reach the size from which files are
  // mapped.
  for (int i = 0; text.size() < (3u << 20); ++i) text += "line " + std::to_string(i) + "\n";
  // Without a final line feed the end of the text must come from the file size, not from a
  // terminator.
  text += "last line without a line feed";
  dir.write("big", text);
  TextReader in;
  ASSERT_TRUE(in.open(dir.file("big")));
  EXPECT_EQ(std::string(in.cursor(), in.end()), text);
  std::string_view line;
  ASSERT_TRUE(in.getline(line));
  EXPECT_EQ(line, "line 0");
  // The child cuts the file to nothing and then reads one byte in every 4096 of the mapping;
  // touching a page beyond the new end raises SIGBUS, which has to end in status 1. If the reads
  // went through, the status would be 5 or 6, and using the sum for it keeps the loop from being
  // optimised away. Statuses 3 and 4 mark a failed setup.
  EXPECT_EXIT(
      {
        TextWriter w;
        if (!w.open(dir.file("out"))) std::exit(3);
        w.put("partial");
        if (::truncate(dir.file("big").c_str(), 0) != 0) std::exit(4);
        long sum = 0;
        for (const char *p = in.cursor(); p < in.end(); p += 4096) sum += *p;
        std::exit(static_cast<int>(sum & 1) + 5);
      },
      testing::ExitedWithCode(1), "");
  // The input remains, though empty; neither "out" nor its temporary may be there.
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"big"});
}

TEST(TextIO, WriterLeavesNoPartialFile) {
  TempDir dir;
  {
    // This writer goes out of scope without commit(), so its destructor has to discard the text.
    TextWriter w;
    ASSERT_TRUE(w.open(dir.file("out")));
    w.put("half");
  }
  EXPECT_EQ(dir.listing(), std::vector<std::string>{});
  TextWriter w;
  ASSERT_TRUE(w.open(dir.file("out")));
  w.put("whole\n");
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(dir.read("out"), "whole\n");
  // Checked while w still exists: commit() itself must have put the file in place and left no
  // temporary.
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"out"});
}

TEST(TextIO, WordConversionsReadTheLeadingNumber) {
  // The integer conversions stop at a point or an exponent, so "1e3" is 1 as an integer and 1000
  // as a real. Values beyond the type are held at its limit: 4294967298 is 2^32 + 2, which a plain
  // cast to int would usually turn into 2.
  struct Case { const char *word; long as_long; int as_int; double as_real; } cases[] = {
      {"12", 12, 12, 12},
      {" +7x", 7, 7, 7},
      {"-3.75", -3, -3, -3.75},
      {"abc", 0, 0, 0},
      {"", 0, 0, 0},
      {"+-5", 0, 0, 0},  // a second sign makes no number
      {"1e3", 1, 1, 1000},
      {"4294967298", 4294967298L, std::numeric_limits<int>::max(), 4294967298.0},
      {"-99999999999999999999", std::numeric_limits<long>::min(), std::numeric_limits<int>::min(), -1e20},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(word_to_long(c.word), c.as_long) << c.word;
    EXPECT_EQ(word_to_int(c.word), c.as_int) << c.word;
    EXPECT_EQ(word_to_real(c.word), c.as_real) << c.word;
  }
}

// Command-line number words are whole numbers or nothing: the run ends
// naming the word (with the status asked for) instead of reading a part of it.
TEST(TextIO, NumberWordsAreWholeOrRefused) {
  // The flags say whether the word is accepted as an integer and as a real; a value is compared
  // only where its flag is true. An accepted integer too large for long is held at the limit, as
  // with 1e30, while a real beyond double, as 1e999, is refused.
  struct Case { const char *word; bool integer; long as_long; bool real; double as_real; } cases[] = {
      {"12", true, 12, true, 12},       {"-3", true, -3, true, -3},
      {"+7", true, 7, true, 7},         {"1e3", true, 1000, true, 1000},
      {"-3.75", false, 0, true, -3.75}, {".5", false, 0, true, 0.5},
      {"2.", true, 2, true, 2},         {"2x", false, 0, false, 0},
      {"100e1", true, 1000, true, 1000}, {"2.5", false, 0, true, 2.5},
      {"1e30", true, LONG_MAX, true, 1e30},
      {"abc", false, 0, false, 0},      {"", false, 0, false, 0},
      {"+-5", false, 0, false, 0},      {"inf", false, 0, false, 0},
      {"nan", false, 0, false, 0},      {"1e999", false, 0, false, 0},
      {"0x10", false, 0, false, 0},     {" 4", false, 0, false, 0},
      {"-", false, 0, false, 0},        {"e5", false, 0, false, 0},
      // Underflow: a number, but no whole one ("--super 1e-400 1 1" was 0 cells).
      {"1e-400", false, 0, true, 0},    {"0e5", true, 0, true, 0},
      {"0.000e-999", true, 0, true, 0},
  };
  for (const Case &c : cases) {
    long l = 0;
    double d = 0;
    EXPECT_EQ(is_integer_word(c.word, l), c.integer) << c.word;
    if (c.integer) {
      EXPECT_EQ(l, c.as_long) << c.word;
    }
    EXPECT_EQ(is_real_word(c.word, d), c.real) << c.word;
    if (c.real) {
      EXPECT_EQ(d, c.as_real) << c.word;
    }
  }
  // failure_of runs the call and hands back the Failure it throws, so status and text can be
  // checked without ending the test program.
  Failure f = failure_of([] { integer_word("2.5", 1, 100); });
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.message, "Error: the word \"2.5\" is not an integer; a whole number is expected.\n");
  // One above INT_MAX, so the word is an integer but outside the limits given. The fourth argument
  // replaces the usual status 1.
  f = failure_of([] { integer_word("2147483648", INT_MIN, INT_MAX, 255); });
  EXPECT_EQ(f.status, 255);
  EXPECT_EQ(f.message, "Error: the word \"2147483648\" is out of range; an integer from -2147483648 to "
                       "2147483647 is expected.\n");
  f = failure_of([] { real_word("abc"); });
  EXPECT_EQ(f.message, "Error: the word \"abc\" is not a number; a finite decimal number is expected.\n");
}

TEST(TextIO, RangeWords) {
  // Either "-" or "x" separates the two numbers. A minus sign at the start is no separator, so
  // "-3" is refused, and "10-1" is accepted as it stands: the order of the bounds is left to the
  // caller.
  struct Case { const char *word; bool ok; long first, second; } cases[] = {
      {"2-5", true, 2, 5},      {"2x5", true, 2, 5},   {"10-1", true, 10, 1},
      {"1-99999999999", true, 1, 99999999999L},      {"3-", false, 0, 0},
      {"-3", false, 0, 0},      {"a-3", false, 0, 0},  {"7", false, 0, 0},
  };
  for (const Case &c : cases) {
    long a = 0, b = 0;
    EXPECT_EQ(range_word(c.word, a, b), c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(a, c.first) << c.word;
      EXPECT_EQ(b, c.second) << c.word;
    }
  }
}

TEST(TextIO, RowParserCountsChecksAndSkipsTheLine) {
  // Four lines, one for each call of parse_row below; the calls share p and depend on each other's
  // order.
  const char *text = " 1.5 -2 0.1234-104\n7 x 8\n1 3.5e39\n4 5\r\n";
  const char *p = text, *e = text + std::strlen(text);
  double v[3] = {0, 0, 0};
  EXPECT_EQ(parse_row(p, e, v, 3, 1e38), 3);
  EXPECT_EQ(v[1], -2);
  EXPECT_EQ(v[2], 0.1234e-104);
  // The status stands for the whole line, and p moves to the next one even though "x" stopped the
  // reading; otherwise the next call would start within this line.
  EXPECT_EQ(parse_row(p, e, v, 3, 1e38), kRowNoNumber);
  // 3.5e39 is a valid double but above the limit of 1e38 passed in.
  EXPECT_EQ(parse_row(p, e, v, 3, 1e38), kRowOutOfRange);
  EXPECT_EQ(parse_row(p, e, v, 1, 1e38), 2);  // the count beyond the cap, CR before the line end
  EXPECT_EQ(v[0], 4);
  // The carriage return and line feed were consumed along with the last row.
  EXPECT_EQ(p, e);
}

TEST(TextIO, SplitWordsEndsAtTheLineEnd) {
  // split_words yields views into the line, which are copied into strings for the comparison.
  auto words = [](const char *line) {
    std::vector<std::string> out;
    for (std::string_view w : split_words(line)) out.emplace_back(w);
    return out;
  };
  EXPECT_EQ(words(" a\tbb  c "), (std::vector<std::string>{"a", "bb", "c"}));
  // The line end stops the splitting, so "c" on the next line is not a word, and the carriage
  // return does not stick to "b".
  EXPECT_EQ(words("a b\r\nc"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(words(""), std::vector<std::string>{});
}

// A refusal ends the run with status 1: the message on standard output, or,
// for the structure family, in its running record closed by the separator
// line and on standard error (`shown` in its place where given).
TEST(TextIO, RefusalGoesToTheTerminalAndTheRecord) {
  TempDir dir;
  const std::string record = dir.file("record");
  // The cases run in order and append to the same record, so the text compared after the loop
  // depends on their sequence.
  struct Case {
    std::function<void()> call;
    const char *message;
    Failure::Channel channel;
  } cases[] = {
      {[] { refuse("plain\n"); }, "plain\n", Failure::Channel::out},
      {[&] { refuse(record, "ERROR! first\n"); }, "ERROR! first\n", Failure::Channel::err},
      {[&] { refuse(record, "in the record\n", "shown\n"); }, "shown\n", Failure::Channel::err},
      {[&] { refuse(record, "also shown\n", ""); }, "also shown\n", Failure::Channel::err},
      {[] { refuse("", "no record\n"); }, "no record\n", Failure::Channel::out},
  };
  for (const Case &c : cases) {
    Failure f = failure_of(c.call);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.channel, c.channel);
  }
  const std::string separator = std::string(52, '*') + "\n";
  // Only the three calls that name a record wrote to it; each message is followed by its own
  // separator, and "shown" does not appear.
  EXPECT_EQ(dir.read("record"), "ERROR! first\n" + separator + "in the record\n" + separator +
                                    "also shown\n" + separator);
  // For a caller that has already printed its message: the run still ends with status 1, but there
  // is no further text.
  Failure quiet = failure_of([] { stop_after_message(); });
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.message, "");
}

TEST(TextIO, FatalHelpersThrowTheirMessageAndStatus) {
  try {
    // FAIL() is reached only if the call returns, so a helper that stops throwing cannot pass
    // unnoticed.
    fatal_status("Axis is wrong!\n", 255);
    FAIL();
  } catch (const Failure &f) {
    EXPECT_EQ(f.message, "Axis is wrong!\n");
    EXPECT_EQ(f.status, 255);
    EXPECT_EQ(f.channel, Failure::Channel::out);
  }
  try {
    internal_error("no table");
    FAIL();
  } catch (const Failure &f) {
    EXPECT_EQ(f.message, "Internal error: no table\n");
    // A broken internal rule has a status of its own, 70, and goes to standard error, apart from
    // the status 1 of ordinary errors.
    EXPECT_EQ(f.status, 70);
    EXPECT_EQ(f.channel, Failure::Channel::err);
  }
  TextReader in;
  in.assign("a\nb\n", "IN");
  std::string_view line;
  in.getline(line);
  in.getline(line);
  try {
    fatal_at(in, "bad value");
    FAIL();
  } catch (const Failure &f) {
    EXPECT_EQ(f.message, "Error: bad value (IN, line 2).\n");
    EXPECT_EQ(f.status, 1);
  }
}

// The five spellings of a missing input, each exactly as callers match it.
TEST(TextIO, MissingInputTexts) {
  EXPECT_EQ(missing_text("DOSCAR"), "DOSCAR IS NOT EXIST!\n");
  EXPECT_EQ(missing_text("a.cif", Missing::lower), "a.cif is not exist!\n");
  EXPECT_EQ(missing_text("redef.in", Missing::bare), "redef.in is not exist\n");
  EXPECT_EQ(missing_text("INPOS", Missing::error_the), "ERROR!The INPOS is not exist!\n");
  EXPECT_EQ(missing_text("OUTCAR", Missing::in), "OUTCAR in not exist!\n");
  try {
    // Without a spelling given, missing_input uses the same capital form as missing_text.
    missing_input("KPOINTS");
    FAIL();
  } catch (const Failure &f) {
    EXPECT_EQ(f.message, "KPOINTS IS NOT EXIST!\n");
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.channel, Failure::Channel::out);
  }
}

// No source file writes such a text by hand: a new command cannot add a
// sixth spelling beside missing_text's.
TEST(TextIO, MissingInputTextsAreBuiltInOnePlace) {
  const std::filesystem::path root = std::filesystem::path(EXAMPLES_DIR).parent_path();
  int files = 0;
  for (const char *dir : {"src", "include"})
    for (const auto &entry : std::filesystem::directory_iterator(root / dir)) {
      const std::string name = entry.path().filename().string();
      // These two define the texts and are the only files allowed to contain them.
      if (name == "textio.cpp" || name == "textio.h") continue;
      ++files;
      const std::vector<std::string> lines = split_lines(slurp(entry.path().string()));
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string_view code = trim_blanks(lines[k]);
        // Only lines that are comments as a whole are passed over; a comment behind code is still
        // searched.
        if (code.substr(0, 2) == "//") continue;
        std::string lower(code);
        // Lower case makes one search cover "IS NOT EXIST" as well. The cast matters because
        // tolower is undefined for negative char values, which bytes beyond ASCII can have.
        for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lower.find("is not exist"), std::string::npos) << name << " line " << k + 1 << ": " << code;
        EXPECT_EQ(lower.find("in not exist"), std::string::npos) << name << " line " << k + 1 << ": " << code;
      }
    }
  // Guards against an empty pass: if the directories held hardly any files, the loop would find
  // nothing and the test would prove nothing.
  EXPECT_GT(files, 60);
}

// One table form for the sub-option words of every command.
TEST(TextIO, SubOptionTableFindsSpellingAndWordCount) {
  struct Run { std::string called; };
  // An entry holds the spellings, the least and greatest number of words, and the action. The
  // sub-option itself is counted, so 1, 1 means "-t" alone and "-s" with a minimum of 2 needs at
  // least one word after it.
  const std::vector<SubOption<Run>> table = {
      {{"-t", "-T"}, 1, 1, [](Run &r, const Args &) { r.called = "t"; }},
      {{"-s"}, 2, kAnyWords, [](Run &r, const Args &a) { r.called = std::string("s ") + a.w(2); }},
  };
  auto run = [&](std::vector<std::string> words) {
    // The program name and the option come first, as in a real command line, so w(1) is the
    // sub-option and w(2) the word behind it.
    words.insert(words.begin(), {"lattivox", "--x"});
    std::vector<char *> argv;
    // argv points into the strings of words, which must not be changed or moved as long as the
    // Args is used.
    for (std::string &w : words) argv.push_back(&w[0]);
    const Args a{static_cast<int>(argv.size()), argv.data()};
    Run r;
    // No matching entry gives a null pointer, and called stays empty.
    if (const SubOption<Run> *s = find_suboption(table, a)) s->call(r, a);
    return r.called;
  };
  EXPECT_EQ(run({"-T"}), "t");
  EXPECT_EQ(run({"-t", "extra"}), "");
  EXPECT_EQ(run({"-s", "1", "2"}), "s 1");
  EXPECT_EQ(run({"-s"}), "");
  // Spellings are matched by case: "-T" works above only because it is listed.
  EXPECT_EQ(run({"-S", "1"}), "");
  EXPECT_EQ(run({}), "");
}

// The words seen from one of them on: the sub-option words that may stand
// anywhere (--thermo, --wfun) are read with the same w(), and a number word
// refused there keeps the option's status.
TEST(TextIO, ArgsSeenFromAWord) {
  std::vector<std::string> words = {"lattivox", "--thermo", "-t", "300", "-p", "x"};
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(&w[0]);
  Args a{static_cast<int>(argv.size()), argv.data()};
  a.status = 255;
  EXPECT_STREQ(a.option(), "--thermo");
  // from(k) makes word k the new first word. The words are "-t", "300", "-p", "x", so from(3)
  // begins at "-p" and has two words left.
  const Args at = a.from(3);
  EXPECT_STREQ(at.w(1), "-p");
  EXPECT_STREQ(at.w(2), "x");
  // A word beyond the end is an empty string, not a null pointer, so it can be compared directly.
  EXPECT_STREQ(at.w(3), "");
  EXPECT_EQ(at.n(), 2);
  EXPECT_EQ(a.from(2).i(1), 300);
  // Starting one past the last of the four words is allowed and leaves none.
  EXPECT_EQ(a.from(5).n(), 0);
  EXPECT_EQ(a.from(1).words_from(1), a.words_from(1));
  try {
    // The word "x" is refused with status 255, which the view took over from a.
    at.r(2);
    ADD_FAILURE() << "the word x was taken as a number";
  } catch (const Failure &f) {
    EXPECT_EQ(f.status, 255);
    EXPECT_NE(f.message.find("x"), std::string::npos);
  }
  EXPECT_STREQ((Args{1, argv.data()}).option(), "");
}

// A form without spellings (the dispatcher's forms told by their word count
// alone) takes any w1; the first entry that matches is taken.
TEST(TextIO, SubOptionWithoutSpellingTakesAnyFirstWord) {
  // The order of entries decides. The last one would accept any words at all, so it has to come
  // after the narrower ones.
  const std::vector<SubOption<std::string>> table = {
      {{"-pcd"}, 1, kAnyWords, [](std::string &r, const Args &) { r = "pcd"; }},
      {{}, 0, 2, [](std::string &r, const Args &a) { r = std::string("any ") + a.w(1); }},
      {{}, 0, kAnyWords, [](std::string &r, const Args &) { r = "more"; }},
  };
  auto run = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"lattivox", "--i"});
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    const Args a{static_cast<int>(argv.size()), argv.data()};
    std::string r = "none";
    if (const SubOption<std::string> *s = find_suboption(table, a)) s->call(r, a);
    return r;
  };
  // Four words fit the last entry too, but "-pcd" is listed first.
  EXPECT_EQ(run({"-pcd", "-ib", "3", "4"}), "pcd");
  // No words at all satisfy the minimum of 0, and w(1) is then empty.
  EXPECT_EQ(run({}), "any ");
  EXPECT_EQ(run({"stc", "rlx"}), "any stc");
  EXPECT_EQ(run({"stc", "rlx", "dos"}), "more");
}

// The key search of the OUTCAR scans gives memmem's answer: keys of every
// length, at every place of haystacks of every length, and near misses.
TEST(TextIO, FindTextGivesTheFirstOccurrence) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  unsigned seed = 11;
  // The low 8 bits are dropped because in such a generator they repeat after short periods.
  auto rnd = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 8) & 0xffff; };
  for (int round = 0; round < 20000; ++round) {
    std::string hay(rnd() % 90, ' ');
    // So few different characters make partial matches frequent, which is where a search that
    // skips ahead can go wrong. The key is drawn from the same set without the line feed.
    for (char &c : hay) c = "ab c-1m\n"[rnd() % 8];
    std::string key(1 + rnd() % 6, ' ');
    for (char &c : key) c = "ab c-1m"[rnd() % 7];
    // In about half the rounds the key is planted if it fits, at any place from the start to the
    // very end; the other rounds mostly give absent keys.
    if (rnd() % 2 && hay.size() >= key.size()) hay.replace(rnd() % (hay.size() - key.size() + 1), key.size(), key);
    const char *want = static_cast<const char *>(memmem(hay.data(), hay.size(), key.data(), key.size()));
    // Pointers are compared, so the place must be that of the first occurrence, and both sides are
    // null when there is none.
    ASSERT_EQ(find_text(hay.data(), hay.data() + hay.size(), key), want) << '"' << hay << "\" \"" << key << '"';
  }
  const std::string text = std::string(1000, 'x') + "energy(sigma->0) =  -12.5\n";
  EXPECT_EQ(find_text(text.data(), text.data() + text.size(), "energy(sigma->0)"), text.data() + 1000);
  // Differs from the text in one character near the end of the key, so nearly all of it matches
  // before the search must give up.
  EXPECT_EQ(find_text(text.data(), text.data() + text.size(), "energy(sigma->1)"), nullptr);
}

TEST(TextIO, LargeArraysRefuseSizesBeyondAnyMemory) {
  // Sizes near the top of the address range must not wrap to a small block.
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  // Rounding such a size up, or adding anything to it, could pass the top and start again near 0.
  // In the element count below, with 64-bit sizes, 2^61 doubles of 8 bytes make 2^64 bytes, which
  // wraps to 0.
  for (std::size_t bytes : {most, most - 1, most - (1u << 20)})
    EXPECT_THROW(allocate_large(bytes), std::bad_alloc) << bytes;
  // A count whose bytes wrap to 0.
  EXPECT_THROW(make_large<double>(most / sizeof(double) + 1), std::bad_alloc);
  // An ordinary size still works, up to its last element.
  LargeArray<double> small = make_large<double>(5);
  small[4] = 1.5;
  EXPECT_EQ(small[4], 1.5);
}
