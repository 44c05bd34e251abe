// Volumetric data: the CHGCAR-layout reader and writers on real VASP files,
// the --vcd, --bader, --chg2cub and --cub2chg commands, and grid refinement.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "chgcar.h"
#include "testutil.h"
#include "textio.h"
#include "tools.h"

namespace {

// Adds the values in storage order and works for both std::vector and LargeVector. An empty
// container gives 0. Dividing the sum of a CHGCAR block by its number of points gives the electron
// count, because the file stores density times cell volume.
template <class Values>
double sum_of(const Values &v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

// Builds an object from one file for direct inspection. Nothing is reported here when a read goes
// wrong, so tests that walk over whole blocks assert the sizes before they index.
CHGCAR load(const std::string &path) {
  CHGCAR c;
  c.readchgcar(path.c_str());
  return c;
}

// A small CHGCAR-layout text: one-atom cubic cell, grid g, values v, then tail.
std::string small_chgcar(const char *grid, const std::vector<double> &v, const std::string &tail = "",
                         const char *atoms = "H\n1\nDirect\n0 0 0\n") {
  // The cell edge is 2 with scale 1.0, so the volume is 8. The empty line between the atoms and
  // the grid line belongs to the layout. The texts "1.0\n" and "2 0 0\n0 2 0\n0 0 2" are searched
  // for and replaced by other tests, so changing them here breaks those tests.
  std::string s = std::string("test\n1.0\n2 0 0\n0 2 0\n0 0 2\n") + atoms + "\n" + grid + "\n";
  // Three values go on a line, each as a blank plus a ten-decimal number. Eight values make lines
  // of 3, 3 and 2, and the line break added below ends the short one. With 27 values the last line
  // is already ended, so the same break leaves an empty line before the tail.
  for (std::size_t i = 0; i < v.size(); ++i) s += strprintf(" %.10E%s", v[i], i % 3 == 2 ? "\n" : "");
  return s + "\n" + tail;
}

// A split also writes CHGTOT.vasp, but without announcing it, so that file has no line in this
// text.
const char *kSplitMessages =
    "Written CHGSPIN.vasp file!\nWritten CHGSPIN_UP.vasp file!\nWritten CHGSPIN_DW.vasp file!\n";

}  // namespace

// --- reading real files --------------------------------------------------------------------

TEST(Chgcar, RealFilesHoldTheElectronCountAndMoment) {
  // NELECT and the magnetisation from the runs' OUTCARs (tests/data/chgcar/README).
  struct Case {
    const char *file;
    // Points along one axis; the files used here have the same count on all three.
    int grid;
    int atoms;
    double nelect;
    bool spin;
    double mag_lo, mag_hi;  // total magnetisation range, muB
  } cases[] = {
      {"chgcar/si_CHGCAR", 32, 2, 8.0, false, 0, 0},
      {"chgcar/fe_bcc_conv_CHGCAR", 28, 2, 16.0, false, 0, 0},
      {"chgcar/ga4_spin_CHGCAR", 40, 4, 12.0, true, -1e-3, 1e-3},
      {"chgcar/fe_bcc_spin_CHGCAR", 28, 1, 8.0, true, 2.1, 2.4},  // bcc Fe, about 2.2 muB
  };
  // The trace puts the file name into every failure message of the loop body.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    CHGCAR chg = load(data_path(c.file));
    // The cast makes the product 64-bit, matching the type of points(). It is an assertion because
    // the sums below are divided by this count.
    ASSERT_EQ(chg.points(), static_cast<std::int64_t>(c.grid) * c.grid * c.grid);
    EXPECT_EQ(chg.ngrid[0], c.grid);
    EXPECT_EQ(chg.pos.nant[0], c.atoms);
    // The mean of density times volume is the integral of the density. For Si that is the sum over
    // 32 x 32 x 32 = 32768 values divided by 32768, which must give 8 electrons.
    EXPECT_NEAR(sum_of(chg.data) / chg.points(), c.nelect, 1e-3);
    // One augmentation list per atom in each block.
    EXPECT_EQ(chg.augmentation.size(), static_cast<std::size_t>(c.atoms));
    // The second block is the magnetisation density, so its mean is the total moment in the same
    // way as the mean of the first block is the electron count.
    if (c.spin) {
      ASSERT_EQ(chg.data2.size(), chg.data.size());
      EXPECT_EQ(chg.augmentation2.size(), static_cast<std::size_t>(c.atoms));
      double m = sum_of(chg.data2) / chg.points();
      EXPECT_GE(m, c.mag_lo);
      EXPECT_LE(m, c.mag_hi);
    } else {
      // Without a second block its members keep their empty state: no values, a zero grid and no
      // moments line. The writer test further down sets the same state by hand.
      EXPECT_TRUE(chg.data2.empty());
      EXPECT_EQ(chg.ngrid2[0], 0);
      EXPECT_EQ(chg.line, "");
    }
  }
  // Single numbers are pinned as well, because a sum would not notice values stored in the wrong
  // order. The moments line is kept as text, with its leading blanks.
  CHGCAR fe = load(data_path("chgcar/fe_bcc_spin_CHGCAR"));
  EXPECT_EQ(fe.line, "  0.200000000000E+01");
  EXPECT_EQ(fe.augmentation[0].size(), 138u);
  EXPECT_DOUBLE_EQ(fe.augmentation[0][0], 3.847446);
  EXPECT_DOUBLE_EQ(fe.at(0, 0, 0), 100.36647056);
  EXPECT_DOUBLE_EQ(fe.at(1, 0, 0), 97.258956825);  // x fastest
}

TEST(Chgcar, FullWriteKeepsBothBlocksAndAugmentation) {
  TempDir dir;
  CHGCAR ga = load(data_path("chgcar/ga4_spin_CHGCAR"));
  // The second argument selects the full form, with both blocks and their augmentation lists. With
  // false only the first block is written.
  ga.writechgcar(dir.file("full").c_str(), true);
  CHGCAR back = load(dir.file("full"));
  ASSERT_EQ(back.data.size(), ga.data.size());
  ASSERT_EQ(back.data2.size(), ga.data2.size());
  ASSERT_EQ(back.augmentation.size(), 4u);
  ASSERT_EQ(back.augmentation2.size(), 4u);
  EXPECT_EQ(back.augmentation2[3].size(), 78u);
  // A step of 997 samples 65 of the 64000 values. As 997 is prime and shares no factor with the
  // edge of 40, the samples fall on changing x, y and z positions.
  for (std::size_t i = 0; i < ga.data.size(); i += 997) {
    // Six decimals after a leading digit from 1 to 9 leave a relative rounding error of at most
    // 5e-7, so 1e-6 allows for the rewrite and for nothing larger.
    EXPECT_NEAR(back.data[i], ga.data[i], 1e-6 * std::fabs(ga.data[i]));
    // The added 1e-300 keeps the bound above zero where the moment itself is exactly 0.
    EXPECT_NEAR(back.data2[i], ga.data2[i], 1e-6 * std::fabs(ga.data2[i]) + 1e-300);
  }
  EXPECT_NEAR(back.augmentation2[3][5], ga.augmentation2[3][5], 1e-12);
}

TEST(Chgcar, WriterFormat) {
  TempDir dir;
  // Seven values given three per line; written five per line as " % E ".
  dir.write("in", small_chgcar("7 1 1", {0.5, -12.25, 1e-120, 2.0000004, 0.0, -0.0, 123456789.0}));
  CHGCAR c = load(dir.file("in"));
  c.writechgcar(dir.file("out").c_str(), false);
  std::string out = dir.read("out");
  // A blank follows each number, also the last on a line. Two values remain after the first five,
  // so they get a line of their own. 2.0000004 loses its last digit, negative zero keeps its sign,
  // and the three-digit exponent widens its field instead of being cut.
  std::string expect_tail =
      "\n   7   1   1\n"
      "  5.000000E-01  -1.225000E+01   1.000000E-120   2.000000E+00   0.000000E+00 \n"
      " -0.000000E+00   1.234568E+08 \n";
  // If the output were shorter than the expected tail, the unsigned subtraction below would wrap
  // to a huge position and substr would throw, so the test stops here first.
  ASSERT_GE(out.size(), expect_tail.size());
  EXPECT_EQ(out.substr(out.size() - expect_tail.size()), expect_tail);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // text starts with this header. The same idiom is used in later tests.
  EXPECT_EQ(out.rfind("test \n     1.000000000 \n", 0), 0u);
  CHGCAR back = load(dir.file("out"));
  EXPECT_DOUBLE_EQ(back.data[2], 1e-120);
  // Augmentation lists in the full form: 10 values -> two lines and an empty line.
  c.augmentation = {std::vector<double>(10, 1.0), std::vector<double>(7, -1.0)};
  // The same object is written again with lists that did not come from a file. The writer numbers
  // them from 1 and takes the count in each header from the size of the vector.
  c.writechgcar(dir.file("full").c_str(), true);
  std::string full = dir.read("full");
  // List values have no blank in front of the sign column, unlike the grid values, so a negative
  // number starts in the first column.
  std::string ten(" 1.000000E+00  1.000000E+00  1.000000E+00  1.000000E+00  1.000000E+00 \n");
  std::string five_neg("-1.000000E+00 -1.000000E+00 -1.000000E+00 -1.000000E+00 -1.000000E+00 \n");
  // Ten values fill two lines exactly, and an empty line follows before the next header. Seven
  // values leave a partial line of two, and its line break is the end of the list, so no empty
  // line appears there.
  EXPECT_NE(full.find("augmentation occupancies   1 10\n" + ten + ten + "\n"
                      "augmentation occupancies   2 7\n" + five_neg +
                      "-1.000000E+00 -1.000000E+00 \n"),
            std::string::npos);
}

// Fortran writes exponents beyond 99 without the 'E' ("0.12345-101"); such
// values are read as VASP meant them.
TEST(Chgcar, FortranExponentWithoutE) {
  TempDir dir;
  std::string text = small_chgcar("2 1 1", {1.0, 2.0});
  // The searched text is 17 characters long: a blank, twelve for the digits and the point, and
  // four for the exponent. The replacement below removes just that, leaving the first value
  // untouched.
  std::string::size_type at = text.find(" 2.0000000000E+00");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 17, " 0.12345-101");
  dir.write("in", text);
  CHGCAR c = load(dir.file("in"));
  // Two values prove that the odd number was taken as one, and not as 0.12345 followed by -101.
  ASSERT_EQ(c.data.size(), 2u);
  // The comparison is exact: the converted text must give the same double as the literal, not
  // merely a neighbour that a multiplication by a power of ten could produce.
  EXPECT_EQ(c.data[1], 0.12345e-101);
}

TEST(Chgcar, FastExponentFormatMatchesPrintf) {
  // The fixed seed makes a failure repeatable from run to run.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> ex(-310, 310);
  // These are the edges of the format: both zeros, numbers on either side of the carry from
  // 9.999999 to 1.000000 with a raised exponent, the smallest subnormal and the largest double.
  std::vector<double> values = {0.0, -0.0, 0.5, 9.9999995, 9.99999949999, 1e-300, 4.9e-324,
                                1.7976931348623157e308, 0.00000125, 2.5e-7, 1234567.5, 999999.95};
  // The remainder keeps the sign of the exponent, so these values stay between about 1e-39 and
  // 1e40 in size, where most densities lie.
  for (int i = 0; i < 200000; ++i) values.push_back(mant(rng) * std::pow(10.0, ex(rng) % 40));
  // The whole exponent range follows. Powers of 309 and 310 overflow to infinity and those near
  // -310 are subnormal, so the text for both kinds is compared with that of printf as well.
  for (int i = 0; i < 20000; ++i) values.push_back(mant(rng) * std::pow(10.0, ex(rng)));
  // Values whose seventh digit is exactly on a half (ties round to even in printf).
  for (int i = 0; i < 20000; ++i) values.push_back((std::floor(mant(rng) * 1e6) + 0.5) / 1e6);
  for (double v : values) {
    std::string mine;
    // append_sci6 adds to the end of its string, so each value needs a fresh one.
    append_sci6(mine, v);
    ASSERT_EQ(mine, strprintf("% E", v)) << v;
  }
}

// --- errors of the reader ------------------------------------------------------------------------

TEST(Chgcar, MalformedFilesAreErrorsAndNothingIsWritten) {
  std::vector<double> v8(8, 1.0), v27(27, 1.0);
  std::string good = small_chgcar("2 2 2", v8);
  std::string with_nan = small_chgcar("2 2 2", {1, 2, 3, 4, 5, 6, 7, 8});
  // Sixteen characters are the whole number without the blank before it, so "nan" remains a word
  // of its own and the block still has eight words.
  with_nan.replace(with_nan.find("3.0000000000E+00"), 16, "nan");
  // "0.6+01" would read as the two values 0.6 and 1, keeping the count.
  std::string glued = small_chgcar("2 2 2", {1, 2, 3, 4, 5, 6, 7, 8});
  // The 33 characters cover two numbers of 16 and the blank between them. Seven words remain where
  // eight values are announced, so counting words alone would blame a missing value instead of the
  // glued one.
  glued.replace(glued.find("1.0000000000E+00 2.0000000000E+00"), 33, "0.6+01");
  std::string nan_scale = good;
  // The first "1.0\n" in the text is the scale line, and only its three leading characters are
  // replaced, which keeps the line break.
  nan_scale.replace(nan_scale.find("1.0\n"), 3, "nan");
  struct Case {
    // Names the case in failure messages only; it is not part of the input.
    const char *what;
    std::string text;
    // A fragment that must occur somewhere in the standard output, so that a case can pin the
    // telling part without the whole sentence.
    const char *message;
  } cases[] = {
      // The cut leaves "1.0000000000E+" of value 7: six values are whole.
      {"truncated block", good.substr(0, good.size() - 20), "Error: in has 6 of the 8 values"},
      {"grid line larger than the values", small_chgcar("3 2 2", v8), "of the 12 values"},
      {"grid line smaller than the values", small_chgcar("2 2 2", v27), "than its grid line says"},
      {"grid line smaller by whole lines", small_chgcar("3 3 1", std::vector<double>(12, 1.0)),
       "neither an augmentation list nor a second block"},
      {"grid line smaller, then lists and a second block",
       small_chgcar("3 3 1", std::vector<double>(12, 1.0),
                    "augmentation occupancies 1 1\n 1\n 0.1E+01\n 3 3 1\n 1 1 1 1 1 1 1 1 1\n"),
       "neither an augmentation list nor a second block"},
      {"second block of another size",
       small_chgcar("2 2 2", v8, " 0.1E+01\n 3 2 2\n" + std::string(12 * 4, ' ') + "1 1 1 1 1 1 1 1 1 1 1 1\n"),
       "the second block has grid 3 2 2, the first 2 2 2"},
      {"number glued to the next", glued,
       "value 1 of its first block (grid 2 2 2) (\"0.6+01\") is not a number; nothing is written."},
      {"scale factor NaN", nan_scale, "a lattice vector or atom position is not a finite number"},
      {"second block longer than its grid line by whole lines",
       small_chgcar("2 2 2", v8, " 0.1E+01\n 2 2 2\n 1 1 1 1 1 1 1 1\n 1 1\n"),
       "neither an augmentation list nor a further block"},
      {"truncated second block", small_chgcar("2 2 2", v8, " 0.1E+01\n 2 2 2\n 1 1 1\n"),
       "the 8 values of its second block"},
      {"augmentation header without a count", small_chgcar("2 2 2", v8, "augmentation occupancies x\n 1\n"),
       "augmentation header without a count (\"augmentation occupancies x\")"},
      {"augmentation list cut short", small_chgcar("2 2 2", v8, "augmentation occupancies 1 6\n 1 2 3\n"),
       "the 6 values of augmentation list 1"},
      {"no grid line", "test\n1.0\n2 0 0\n0 2 0\n0 0 2\nH\n1\nDirect\n0 0 0\n\n", "ends before its grid line"},
      {"NaN among the values", with_nan,
       "value 3 of its first block (grid 2 2 2) (\"nan\") is not a finite number"},
      {"value beyond the double range in the second block",
       small_chgcar("2 2 2", v8, " 0.1E+01\n 2 2 2\n 1 1 1 1 1 1 1E400 1\n"),
       "value 7 of its second block (grid 2 2 2) (\"1E400\") is not a finite number"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in", c.text);
    // With ISPIN = 2 in place, a split has no other reason to stop than the malformed input file.
    dir.write("INCAR", "ISPIN = 2\n");
    // Each bad text goes through four commands that read such files, so the refusal has to hold
    // whichever command asks for the data. All four share one directory, and a file left by an
    // earlier command would show in the listing of the next.
    for (std::vector<std::string> words :
         {std::vector<std::string>{"--vcd", "-split", "in"}, {"--vcd", "-sum", "in"},
          {"--chg2cub", "in", "out.cube"}, {"--bader", "-comb", "in", "in"}}) {
      RunResult r = run_lattivox(dir.path(), words);
      EXPECT_EQ(r.status, 1) << words[0];
      EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
      // The four letters match both spellings that the program prints, "Written" and "Writteb", so
      // no success message of either kind can slip through.
      EXPECT_EQ(r.out.find("Writ"), std::string::npos);
      // The full listing also catches temporary or half-written files, which a check for the
      // output name alone would miss.
      EXPECT_EQ(dir.listing(), (std::vector<std::string>{"INCAR", "in"}));
    }
  }
  // A cell whose volume overflows would give cube values of 0, a tiny cell
  // under a large value Inf.
  std::string huge_cell = good, tiny_cell = small_chgcar("2 2 2", {1e300, 1, 1, 1, 1, 1, 1, 1});
  // The volume would be 1e200 cubed, which is 1e600 and overflows to infinity; the values 1
  // divided by that are 0.
  huge_cell.replace(huge_cell.find("2 0 0\n0 2 0\n0 0 2"), 17, "1e200 0 0\n0 1e200 0\n0 0 1e200");
  // Here the volume is about 1e-90, and 1e300 divided by it passes the largest double, about
  // 1.8e308.
  tiny_cell.replace(tiny_cell.find("2 0 0\n0 2 0\n0 0 2"), 17, "1e-30 0 0\n0 1e-30 0\n0 0 1e-30");
  for (const std::string &text : {huge_cell, tiny_cell}) {
    TempDir dir;
    dir.write("in", text);
    RunResult r = run_lattivox(dir.path(), {"--chg2cub", "in", "out.cube"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: in: its values divided by its cell volume are beyond double precision; "
                     "out.cube is not written.\n");
    EXPECT_FALSE(dir.exists("out.cube"));
  }
}

TEST(Chgcar, MomentLinesOverSeveralLinesAndMissingFiles) {
  TempDir dir;
  // Both constants are exact in binary, so the sums can be compared without a tolerance: eight
  // moments of 0.5 give 4.0.
  std::vector<double> v8(8, 2.0), m8(8, 0.5);
  std::string second;
  for (double m : m8) second += strprintf(" %E", m);
  // Seven moments on two lines between the blocks (VASP writes five per line).
  std::string moments = " 0.1E+01 0.1E+01 0.1E+01 0.1E+01 0.1E+01\n 0.1E+01 0.1E+01\n";
  // The moments are more than the single atom of the cell needs. The reader has to recognise them
  // as moment lines and go on to the second grid line without matching their number to the atoms.
  dir.write("in", small_chgcar("2 2 2", v8, "augmentation occupancies 1 2\n 1 2\n" + moments +
                                                "   2   2   2\n" + second + "\n"));
  CHGCAR c = load(dir.file("in"));
  // Only the first of the two moment lines is kept, as text; the second is passed over.
  EXPECT_EQ(c.line, " 0.1E+01 0.1E+01 0.1E+01 0.1E+01 0.1E+01");
  EXPECT_EQ(sum_of(c.data2), 4.0);
  EXPECT_EQ(c.augmentation.size(), 1u);

  // The second grid line right after the first block (no moments line, as in
  // LOCPOT), and four blocks of a non-collinear run (the first two are kept).
  std::string block2 = "   2   2   2\n" + second + "\n";
  // The text has neither lists nor moments, so the second grid line must be recognised directly
  // after the values.
  dir.write("locpot", small_chgcar("2 2 2", v8, block2));
  CHGCAR locpot = load(dir.file("locpot"));
  EXPECT_EQ(locpot.line, "");
  EXPECT_EQ(sum_of(locpot.data2), 4.0);
  // A line of blanks stands between the last grid line and its values, and the reader has to skip
  // it.
  dir.write("ncl", small_chgcar("2 2 2", v8, "augmentation occupancies 1 1\n 7\n 0.1E+01 0.0E+00 0.0E+00\n" + block2 +
                                                "augmentation occupancies 1 1\n 8\n 0.1E+01 0.0E+00 0.0E+00\n" +
                                                "   2   2   2\n" + std::string(8 * 3, ' ') + "\n 9 9 9 9 9 9 9 9\n"));
  CHGCAR ncl = load(dir.file("ncl"));
  // The last block consists of nines and would sum to 72, so 4.0 shows that the second block is
  // the one that was kept.
  EXPECT_EQ(sum_of(ncl.data2), 4.0);
  ASSERT_EQ(ncl.augmentation2.size(), 1u);
  // The list holding 8 stands after the second block in the file and the list holding 7 after the
  // first, so the value tells which block a list was assigned to.
  EXPECT_EQ(ncl.augmentation2[0][0], 8.0);
  // A one-block object written in full has no second block.
  locpot.data2.clear();
  // The grid is cleared together with the values, which gives the same state as reading a file
  // with one block. Asking for the full form must then not produce an empty second block.
  locpot.ngrid2[0] = locpot.ngrid2[1] = locpot.ngrid2[2] = 0;
  locpot.writechgcar(dir.file("one").c_str(), true);
  EXPECT_TRUE(load(dir.file("one")).data2.empty());
  // The listings below expect the directory to hold nothing but "in", so the helper files have to
  // go first.
  for (const char *f : {"locpot", "ncl", "one"}) std::remove(dir.file(f).c_str());

  // The missing file stands first in some commands and second in others; where "in" is read
  // successfully before it, still nothing may be written. No INCAR exists here either, and the
  // missing data file must be reported all the same.
  for (std::vector<std::string> words : {std::vector<std::string>{"--vcd", "-split", "nofile"},
                                         {"--vcd", "-sum", "in", "nofile"},
                                         {"--bader", "-comb", "in", "nofile"},
                                         {"--chg2cub", "nofile", "out"}}) {
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("nofile is not exist!\n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"in"});
  }
  // Without a file name the split falls back to CHGCAR in the working directory, and the message
  // names that file.
  RunResult r = run_lattivox(dir.path(), {"--vcd", "-split"});
  EXPECT_EQ(r.out, "CHGCAR is not exist!\n");
}

// --- --vcd -split ------------------------------------------------------------------------------------

TEST(Chgcar, SplitGivesUpAndDownThatAddUpToTotalAndMoment) {
  for (const char *file : {"chgcar/fe_bcc_spin_CHGCAR", "chgcar/ga4_spin_CHGCAR"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    dir.copy_data(file, "CHGCAR");
    dir.write("INCAR", "SYSTEM = x\nISPIN = 2\n");
    RunResult r = run_lattivox(dir.path(), {"--vcd", "-split"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSplitMessages);
    CHGCAR in = load(dir.file("CHGCAR"));
    CHGCAR tot = load(dir.file("CHGTOT.vasp")), mag = load(dir.file("CHGSPIN.vasp"));
    CHGCAR up = load(dir.file("CHGSPIN_UP.vasp")), dw = load(dir.file("CHGSPIN_DW.vasp"));
    // Stops before the loop below indexes the four results with the size of the input.
    ASSERT_EQ(up.data.size(), in.data.size());
    EXPECT_TRUE(up.data2.empty());
    for (std::size_t i = 0; i < in.data.size(); ++i) {
      // Up and down are half the sum and half the difference of total and moment, each rounded to
      // six decimals when written. Where the moment is near 0 it is the difference of two large
      // rounded numbers, so the bound must grow with the total and not with the moment alone.
      double scale = std::fabs(in.data[i]) + std::fabs(in.data2[i]);
      ASSERT_NEAR(up.data[i] + dw.data[i], in.data[i], 1e-6 * scale) << i;
      ASSERT_NEAR(up.data[i] - dw.data[i], in.data2[i], 1e-6 * scale) << i;
      // Total and moment are copied and rounded just once, so half a unit of the sixth decimal is
      // enough here.
      ASSERT_NEAR(tot.data[i], in.data[i], 5e-7 * std::fabs(in.data[i]));
      ASSERT_NEAR(mag.data[i], in.data2[i], 5e-7 * std::fabs(in.data2[i]));
    }
    EXPECT_EQ(up.pos.nant[0], in.pos.nant[0]);
  }
}

// The four files of a split are put in place together: a spin-down value
// beyond the double range (total minus a moment of the other sign) leaves none
// of them, also not the total and the moment announced before it.
TEST(Chgcar, SplitFailingInItsLastFileWritesNone) {
  TempDir dir;
  // The third pair is the one that fails. Total minus moment is 1.5e308 + 1.5e308 = 3e308, beyond
  // the largest double of about 1.8e308, while total plus moment is 0 and the other pairs are
  // ordinary.
  const std::vector<double> total = {1.0, 2.0, 1.5e308, 3.0, 4.0, 5.0, 6.0, 7.0};
  const std::vector<double> moment = {0.1, 0.2, -1.5e308, 0.3, 0.4, 0.5, 0.6, 0.7};
  std::string second = "  1.0\n2 2 2\n";  // the moment line and the grid of the moment block
  for (double m : moment) second += strprintf(" %.10E", m);
  dir.write("CHGCAR", small_chgcar("2 2 2", total, second + "\n"));
  dir.write("INCAR", "ISPIN = 2\n");
  RunResult r = run_lattivox(dir.path(), {"--vcd", "-split"});
  EXPECT_EQ(r.status, 1);
  // The announcement of CHGSPIN.vasp has already been printed when the error comes, so the last
  // sentence has to take it back. Values are counted from 1 in the message.
  EXPECT_EQ(r.out, "Written CHGSPIN.vasp file!\nError: value 3 of CHGSPIN_DW.vasp would be inf, beyond double "
                   "precision; CHGSPIN_DW.vasp is not written.\nNo file of this run is written: its files are put in place together, when it ends well.\n");
  // Neither finished nor temporary files may remain of the three outputs that were in order.
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"CHGCAR", "INCAR"}));
}

// Every input is checked before the first file is written: without INCAR, or
// with ISPIN = 2 for a file without magnetisation block, nothing is written; a
// magnetisation block that INCAR does not ask to split is named in a warning.
TEST(Chgcar, SplitWithoutSpinWritesOnlyTheTotal) {
  // Expected both when INCAR gives ISPIN = 1 and when it has no ISPIN at all. X is the name under
  // which each case copies its input.
  const char *kUnsplit =
      "Warning: X holds a magnetisation block, but INCAR does not give ISPIN = 2: CHGSPIN.vasp, "
      "CHGSPIN_UP.vasp and CHGSPIN_DW.vasp are not written (set ISPIN = 2 in INCAR to write them).\n";
  const char *kIspinIgnored = "Note: INCAR sets LSORBIT = .TRUE., so the run is noncollinear and its ISPIN = 2 is "
                              "ignored, as VASP ignores it.\n";
  const char *kNoncollinearBlocks =
      "Warning: X holds the magnetisation blocks (mx, my, mz) of a noncollinear run (INCAR sets LSORBIT or "
      "LNONCOLLINEAR): they make no spin-up and spin-down densities, and CHGSPIN.vasp, CHGSPIN_UP.vasp and "
      "CHGSPIN_DW.vasp are not written.\n";
  // The note comes before the warning. The joined text needs a variable of its own because a case
  // below stores only a pointer into it, and a temporary would be gone before the loop runs.
  const std::string ignored_and_blocks = std::string(kIspinIgnored) + kNoncollinearBlocks;
  struct Case {
    const char *file;
    const char *incar;  // nullptr: no INCAR
    int status;
    // Only the newly written files; the input and INCAR are added before the comparison with the
    // listing.
    std::vector<std::string> files;
    const char *message;  // on standard output and error
  } cases[] = {
      {"chgcar/si_CHGCAR", "ISPIN = 1\n", 0, {"CHGTOT.vasp"}, ""},
      {"chgcar/si_CHGCAR", "ENCUT = 400\n", 0, {"CHGTOT.vasp"}, ""},
      {"chgcar/fe_bcc_spin_CHGCAR", "ISPIN = 1.0\n", 0, {"CHGTOT.vasp"}, kUnsplit},
      {"chgcar/fe_bcc_spin_CHGCAR", "ISPIN = 1\r\n", 0, {"CHGTOT.vasp"}, kUnsplit},
      {"chgcar/fe_bcc_spin_CHGCAR", "ENCUT = 400\n", 0, {"CHGTOT.vasp"}, kUnsplit},
      {"chgcar/fe_bcc_spin_CHGCAR", nullptr, 1, {}, "INCAR IS NOT EXIST!"},
      // ISPIN = 2 but a one-block file.
      {"chgcar/si_CHGCAR", "ISPIN = 2\n", 1, {},
       "Error: ISPIN = 2 but X has no magnetisation block; nothing is written.\n"},
      // A spin-orbit INCAR that keeps ISPIN = 2 (VASP ignores it): the blocks
      // after the total are mx, my, mz, which split into no up and down.
      {"chgcar/fe_bcc_spin_CHGCAR", "ISPIN = 2\nLSORBIT = .TRUE.\n", 0, {"CHGTOT.vasp"},
       ignored_and_blocks.c_str()},
      {"chgcar/fe_bcc_spin_CHGCAR", "LNONCOLLINEAR = T\n", 0, {"CHGTOT.vasp"}, kNoncollinearBlocks},
      {"chgcar/si_CHGCAR", "ISPIN = 2\nLSORBIT = .TRUE.\n", 0, {"CHGTOT.vasp"}, kIspinIgnored},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.incar ? c.incar : "no INCAR"));
    TempDir dir;
    dir.copy_data(c.file, "X");
    if (c.incar) dir.write("INCAR", c.incar);
    RunResult r = run_lattivox(dir.path(), {"--vcd", "-split", "X"});
    EXPECT_EQ(r.status, c.status);
    // A successful run keeps its standard output empty and sends the note or warning to standard
    // error, compared in full. For a failed run the text may be on either stream.
    if (c.status == 0) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.message);
    } else {
      EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    }
    std::vector<std::string> expect = c.files;
    expect.push_back("X");
    if (c.incar) expect.push_back("INCAR");
    // The listing is compared as a sorted sequence, so the names collected here have to be put in
    // the same order.
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(dir.listing(), expect);
    // A failed run left no CHGTOT.vasp that could be read.
    if (c.status != 0) continue;
    CHGCAR x = load(dir.file("X")), tot = load(dir.file("CHGTOT.vasp"));
    // The total must be carried over whether or not a split was possible.
    EXPECT_NEAR(sum_of(tot.data), sum_of(x.data), 1e-6 * sum_of(x.data));
  }
}

// --- --vcd -sum / -diff and --bader -comb ---------------------------------------------------------------

TEST(Chgcar, SumAndDifference) {
  TempDir dir;
  dir.copy_data("chgcar/si_CHGCAR", "A");
  std::vector<double> b(8), c(8), a(8);
  // All values are multiples of 0.25 and need few digits, so they survive writing and reading
  // exactly. That is what allows the tests below to compare without a rounding margin.
  for (int i = 0; i < 8; ++i) a[i] = 10 + i, b[i] = 0.5 * i, c[i] = -1.25 * i;
  dir.write("a", small_chgcar("2 2 2", a));
  dir.write("b", small_chgcar("2 2 2", b));
  // The same grid with two atoms of two elements, used to show that the structures may differ
  // while the grids agree.
  dir.write("c", small_chgcar("2 2 2", c, "", "H O\n1 1\nDirect\n0 0 0\n0.5 0.5 0.5\n"));

  RunResult r = run_lattivox(dir.path(), {"--vcd", "-sum", "A", "A"});
  EXPECT_EQ(r.out, "Points in file1: 32768, Points in file2: 32768\nWritteb CHGSUMM.vasp file!\n");
  CHGCAR in = load(dir.file("A")), twice = load(dir.file("CHGSUMM.vasp"));
  // The same density added to itself doubles the electron count from 8 to 16, and the tolerance is
  // doubled too.
  EXPECT_NEAR(sum_of(twice.data) / twice.points(), 16.0, 2e-3);
  for (std::size_t i = 0; i < in.data.size(); i += 101) EXPECT_NEAR(twice.data[i], 2 * in.data[i], 1e-6 * std::fabs(in.data[i]));

  r = run_lattivox(dir.path(), {"--vcd", "-diff", "A", "A"});
  EXPECT_EQ(r.status, 0);
  std::string diff = dir.read("CHGDIFF.vasp");
  // The grid line is 16 characters long, three fields of five and a line break, so the text starts
  // at the first value.
  std::string zeros = diff.substr(diff.find("   32   32   32\n") + 16);
  std::string line;
  for (int k = 0; k < 5; ++k) line += "  0.000000E+00 ";
  std::string expect;
  // 32768 values make 6553 full lines of five, which hold 32765, and the last three values follow
  // on a line of their own. The comparison is by character, so a negative zero or an extra blank
  // would fail.
  for (int k = 0; k < 32768 / 5; ++k) expect += line + "\n";
  expect += "  0.000000E+00   0.000000E+00   0.000000E+00 \n";
  EXPECT_EQ(zeros, expect);

  // With one file there is nothing to compare, so no line about points is printed and the values
  // are passed through.
  r = run_lattivox(dir.path(), {"--vcd", "-sum", "a"});
  EXPECT_EQ(r.out, "Writteb CHGSUMM.vasp file!\n");
  const CHGCAR summed = load(dir.file("CHGSUMM.vasp"));
  // The range constructor copies the values into a plain std::vector, which can be compared with
  // the input as a whole.
  EXPECT_EQ(std::vector<double>(summed.data.begin(), summed.data.end()), a);
  // Different atom counts are reported and tolerated (fragments of a charge-density difference).
  r = run_lattivox(dir.path(), {"--vcd", "-diff", "a", "b", "c"});
  // Each further file is compared with the first, atoms before points. File b agrees, so it gives
  // only its points line; file c gives the atoms message and then its points line.
  EXPECT_EQ(r.out,
            "Points in file1: 8, Points in file2: 8\nAtoms pos.nant[0] not same in two files!\n"
            "Points in file1: 8, Points in file2: 8\nWritteb CHGDIFF.vasp file!\n");
  CHGCAR d = load(dir.file("CHGDIFF.vasp"));
  // The later files are all subtracted from the first: for i = 7 the result is 17 - 3.5 + 8.75 =
  // 22.25.
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(d.data[i], a[i] - b[i] - c[i]);
  EXPECT_EQ(d.pos.nant[0], 1);  // the first file's structure

  // A file on another grid is an error; nothing is written.
  std::remove(dir.file("CHGDIFF.vasp").c_str());
  // The unsuitable file stands in the middle, between two that fit each other, and still stops the
  // whole run.
  r = run_lattivox(dir.path(), {"--vcd", "-diff", "a", "A", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Points in file1: 8, Points in file2: 32768\nNumber of points not same in two files!\n"
                       "Error: a has grid 2 2 2, A has grid 32 32 32; nothing is written.\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(dir.exists("CHGDIFF.vasp"));
  // The same number of points on another grid is an error too.
  dir.write("t", small_chgcar("4 2 1", b));
  // The earlier sums left this file behind; without removing it the check for its absence below
  // would fail.
  std::remove(dir.file("CHGSUMM.vasp").c_str());
  r = run_lattivox(dir.path(), {"--vcd", "-sum", "a", "t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: a has grid 2 2 2, t has grid 4 2 1"), std::string::npos);
  EXPECT_FALSE(dir.exists("CHGSUMM.vasp"));
  // Other sub-options do nothing.
  for (const char *w : {"-add", "-SUM"}) EXPECT_EQ(run_lattivox(dir.path(), {"--vcd", w, "a"}).out, "");
  // The command without a sub-option is likewise no error.
  EXPECT_EQ(run_lattivox(dir.path(), {"--vcd"}).status, 0);
}

TEST(Chgcar, SumsBeyondTheDoubleRangeAreRefused) {
  TempDir dir;
  // Two times 1.5e308 is 3e308, past the largest double of about 1.8e308, while the other seven
  // values stay harmless. Only the third value can be the one named in the message.
  dir.write("A", small_chgcar("2 2 2", {1, 1, 1.5e308, 1, 1, 1, 1, 1}));
  struct Case {
    std::vector<std::string> words;
    const char *output;
  } cases[] = {{{"--vcd", "-sum", "A", "A"}, "CHGSUMM.vasp"},
               {{"--bader", "-comb", "A", "A", "2"}, "CHGCAR_SUM.vasp"}};
  for (const Case &c : cases) {
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_NE(r.out.find(strprintf("Error: value 3 of %s would be inf, beyond double precision; %s is "
                                   "not written.\n", c.output, c.output)),
              std::string::npos) << r.out;
    // The values before the overflow were fine, but no partial output may remain from them.
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"A"});
  }
  // The difference stays in range.
  EXPECT_EQ(run_lattivox(dir.path(), {"--vcd", "-diff", "A", "A"}).status, 0);
}

TEST(Chgcar, BaderCombination) {
  TempDir dir;
  std::vector<double> a(8), b(8);
  // The values run from 1 to 8 and from 100 to 170, so it is easy to see from a wrong result which
  // file received which weight.
  for (int i = 0; i < 8; ++i) a[i] = 1 + i, b[i] = 100 + 10 * i;
  dir.write("A", small_chgcar("2 2 2", a));
  dir.write("B", small_chgcar("2 2 2", b));
  struct Case {
    // The words given after the two file names, possibly none.
    std::vector<std::string> weights;
    double c1, c2;
  } cases[] = {{{}, 1, 1}, {{"2"}, 2, 1}, {{"1", "-1"}, 1, -1}};
  // A missing weight counts as 1, and a single weight belongs to the first file. With "2" the last
  // point is 2 x 8 + 170 = 186; with "1" and "-1" it is 8 - 170 = -162.
  for (const Case &c : cases) {
    std::vector<std::string> words = {"--bader", "-comb", "A", "B"};
    words.insert(words.end(), c.weights.begin(), c.weights.end());
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0);
    // Unlike --vcd, this command prints the atom counts even when they agree and does not announce
    // the file it writes.
    EXPECT_EQ(r.out, "Atoms in file1: 1, Atoms in file2: 1\nPoints in file1: 8, Points in file2: 8\n");
    CHGCAR s = load(dir.file("CHGCAR_SUM.vasp"));
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(s.data[i], c.c1 * a[i] + c.c2 * b[i]) << words.size();
  }
  std::remove(dir.file("CHGCAR_SUM.vasp").c_str());
  // A third weight (or any word more): the file of A alone was written as the
  // "sum"; refused, nothing written.
  for (std::vector<std::string> words : {std::vector<std::string>{"--bader", "-comb", "A", "B", "1", "1", "1"},
                                         {"--bader", "-comb", "A", "B", "2", "3", "abc"}}) {
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 1);
    // The five words counted are the two file names and the three weights.
    EXPECT_EQ(r.out, "Error: --bader -comb takes two files and at most two weights (c1 c2), not 5 words after -comb; "
                     "CHGCAR_SUM.vasp is not written.\n");
    EXPECT_FALSE(dir.exists("CHGCAR_SUM.vasp"));
  }
  // Too few files, another sub-option or none at all do nothing and count as success, in contrast
  // to too many words above.
  for (std::vector<std::string> words : {std::vector<std::string>{"--bader", "-comb", "A"},
                                         {"--bader", "-sum", "A", "B"}, {"--bader"}}) {
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
  }
  // Different structures or grids: an error, nothing written.
  dir.write("C", small_chgcar("2 2 2", b, "", "H O\n1 1\nDirect\n0 0 0\n0.5 0.5 0.5\n"));
  dir.write("D", small_chgcar("2 4 1", b));
  RunResult r = run_lattivox(dir.path(), {"--bader", "-comb", "A", "C"});
  EXPECT_EQ(r.status, 1);
  // Differing atom counts stop this command, although --vcd -diff accepts them.
  EXPECT_EQ(r.out.rfind("Atoms in file1: 1, Atoms in file2: 2\nAtoms pos.nant[0] not same in two files!\n", 0), 0u);
  r = run_lattivox(dir.path(), {"--bader", "-comb", "A", "D"});
  EXPECT_EQ(r.status, 1);
  // Both grids have 8 points, so comparing the counts would let this pair through; the three
  // dimensions have to be compared one by one.
  EXPECT_NE(r.out.find("Error: A has grid 2 2 2, D has grid 2 4 1"), std::string::npos);
  EXPECT_FALSE(dir.exists("CHGCAR_SUM.vasp"));
  // A weight beyond 32 bits would wrap (99999999999 to 1215752191); a weight
  // that is no whole number would be read as its leading digits (0.5 as 0).
  for (std::vector<std::string> weights :
       {std::vector<std::string>{"99999999999"}, {"1", "-2147483649"}, {"0.5"}, {"2", "3x"}}) {
    std::vector<std::string> words = {"--bader", "-comb", "A", "B"};
    words.insert(words.end(), weights.begin(), weights.end());
    r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, 1);
    // The faulty weight is the last in each list. If it consists of digits and minus signs only,
    // it is a number outside the range, as -2147483649 is by one; otherwise it is no whole number,
    // as 0.5 and 3x are.
    const std::string why = weights.back().find_first_not_of("-0123456789") == std::string::npos
                                ? "\" is out of range; an integer from -2147483648 to 2147483647 is expected.\n"
                                : "\" is not an integer; a whole number is expected.\n";
    EXPECT_EQ(r.out, "Error: the word \"" + weights.back() + why);
    EXPECT_FALSE(dir.exists("CHGCAR_SUM.vasp"));
  }
}

// --- cube files ---------------------------------------------------------------------------------------

namespace {

// An independent reader of the cube layout: voxel rows and the values.
struct PlainCube {
  int natoms = 0;
  int n[3] = {0, 0, 0};
  // One row for each axis, giving the step between neighbouring points in Bohr.
  double voxel[3][3] = {{0}};
  std::vector<std::vector<double>> atoms;  // Z, charge, x, y, z
  std::vector<double> values;
};

// Reads a plain cube in the order of the layout: two comment lines, atom count and origin, three
// axis lines, the atoms, and then the values. A negative atom count with its orbital list is not
// handled, so it suits only cubes made from a CHGCAR.
PlainCube parse_cube(const std::string &text) {
  std::istringstream in(text);
  std::string skip;
  std::getline(in, skip);
  std::getline(in, skip);
  PlainCube c;
  // The origin has to be read to reach the axis lines, but it is not kept.
  double o[3];
  in >> c.natoms >> o[0] >> o[1] >> o[2];
  for (int i = 0; i < 3; ++i) in >> c.n[i] >> c.voxel[i][0] >> c.voxel[i][1] >> c.voxel[i][2];
  // Each atom line has five numbers. The stream skips line breaks like blanks, so only the number
  // of values read keeps the position right.
  for (int a = 0; a < c.natoms; ++a) {
    std::vector<double> atom(5);
    for (double &x : atom) in >> x;
    c.atoms.push_back(atom);
  }
  double v;
  while (in >> v) c.values.push_back(v);
  // The loop ends at the first text that is no number as well as at the end, so callers must
  // compare the count of values with the grid.
  return c;
}

}  // namespace

TEST(Cube, ChgcarToCubeGivesElectronsPerBohrCubed) {
  const std::vector<std::pair<const char *, double>> files = {
      {"chgcar/si_CHGCAR", 8.0}, {"chgcar/ga4_spin_CHGCAR", 12.0}, {"chgcar/fe_bcc_conv_CHGCAR", 16.0}};
  for (auto [file, nelect] : files) {
    SCOPED_TRACE(file);
    TempDir dir;
    dir.copy_data(file, "CHGCAR");
    RunResult r = run_lattivox(dir.path(), {"--chg2cub", "CHGCAR", "out.cube"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Written out.cube file!\n");
    std::string text = dir.read("out.cube");
    PlainCube cube = parse_cube(text);
    CHGCAR chg = load(dir.file("CHGCAR"));
    // The size is settled before the first two values are indexed below.
    ASSERT_EQ(cube.values.size(), static_cast<std::size_t>(chg.points()));
    // rho (e/Bohr^3) integrated over the cell: sum * voxel volume = NELECT.
    EXPECT_NEAR(sum_of(cube.values) * std::fabs(det3(cube.voxel)), nelect, 2e-3);
    EXPECT_EQ(cube.natoms, chg.pos.nant[0]);
    // x outermost, z innermost.
    EXPECT_NEAR(cube.values[1] / cube.values[0], chg.at(0, 0, 1) / chg.at(0, 0, 0), 1e-5);
    // Header as written: origin 0, six values per line, no break after a partial last line.
    EXPECT_EQ(text.rfind("Cube File generated by LATTIVOX\nTotal:  " + std::to_string(chg.points()) +
                             " grid points\n  " + std::to_string(chg.pos.nant[0]).insert(0, 3 - std::to_string(chg.pos.nant[0]).size(), ' ') +
                             "    0.000000    0.000000    0.000000\n",
                         0),
              0u);
    // The grids have 32768, 64000 and 21952 points, leaving 2, 4 and 4 values on the last line.
    // All three files therefore end with the blank that follows a value and not with a line break.
    EXPECT_EQ(text.back(), chg.points() % 6 ? ' ' : '\n');
  }
}

TEST(Cube, RoundTripReproducesLatticePositionsAndValues) {
  TempDir dir;
  dir.copy_data("chgcar/ga4_spin_CHGCAR", "CHGCAR");
  // Everything below reads c.cube or what is made from it, so the test stops when the first
  // conversion fails.
  ASSERT_EQ(run_lattivox(dir.path(), {"--chg2cub", "CHGCAR", "c.cube"}).status, 0);
  RunResult r = run_lattivox(dir.path(), {"--cub2chg", "c.cube", "BACK"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Written BACK file!\n");
  CHGCAR in = load(dir.file("CHGCAR")), back = load(dir.file("BACK"));
  EXPECT_EQ(back.pos.title.rfind("CHGCAR generated by LATTIVOX", 0), 0u);
  // The positions are written as Cartesian coordinates, while the source file has its own form.
  // The reader brings both to the same form, which is why they can be compared directly below.
  EXPECT_EQ(dir.read("BACK").find("Cartes \n") != std::string::npos, true);
  // The cube stores the step between points, a fortieth of the lattice vector, so its rounding
  // error is multiplied by 40 on the way back.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.pos.vec[i][j], in.pos.vec[i][j], 2e-5);
  for (int a = 0; a < 4; ++a)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.pos.xyz[a][j], in.pos.xyz[a][j], 1e-5);
  ASSERT_EQ(back.data.size(), in.data.size());
  // The values are divided by the cell volume for the cube and multiplied by it again afterwards.
  // The second volume comes from rounded voxel vectors, so the bound is wider than for a plain
  // rewrite.
  for (std::size_t i = 0; i < in.data.size(); ++i)
    ASSERT_NEAR(back.data[i], in.data[i], 5e-5 * std::fabs(in.data[i])) << i;
  // 64000 values: a multiple of five, so the file ends with a line break.
  EXPECT_EQ(dir.read("BACK").back(), '\n');
}

TEST(Cube, OrbitalsSpeciesGroupingAndOrigin) {
  TempDir dir;
  // Three atoms C, H, C (atom count -3: an orbital list follows), origin (1, 2, 3) Bohr,
  // a 2 x 1 x 1 grid of 2 Bohr steps, orbitals 11 and 12 (orbital index fastest).
  dir.write("mo.cube",
            "comment\ncomment\n   -3   1.0   2.0   3.0\n"
            "    2   2.0 0.0 0.0\n    1   0.0 2.0 0.0\n    1   0.0 0.0 4.0\n"
            "    6   6.0   1.0 2.0 3.0\n    1   1.0   2.0 2.0 3.0\n    6   6.0   1.0 3.0 5.0\n"
            "    2   11   12\n"
            "  0.1  0.2\n  0.3  0.4\n");
  // The cell has edges of 4, 2 and 4 Bohr, from 2 steps of 2, one of 2 and one of 4, so the volume
  // is 32 cubic Bohr.
  const double v = 4 * 2 * 4 * std::pow(kBohr, 3);  // cell volume in Å^3
  // A first value of 0 marks the case that must fail. An orbital is chosen by its label, 11 or 12,
  // and not by its position; no label or 0 takes the first one.
  struct Case {
    std::vector<std::string> extra;
    std::string out;
    double first, second;  // CHGCAR values of the two points / (V/Bohr^3)
  } cases[] = {{{}, "Written O file!\n", 0.1, 0.3},
               {{"0"}, "Written O file!\n", 0.1, 0.3},
               {{"12"}, "Written O file!\n", 0.2, 0.4},
               {{"13"},
                "The index of orbit is error!Please select again\n"
                "The index of orbit in the current file is\n11 12 \n",
                0, 0}};
  for (const Case &c : cases) {
    // The output of the case before would otherwise pass for the result of this one.
    std::remove(dir.file("O").c_str());
    std::vector<std::string> words = {"--cub2chg", "mo.cube", "O"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    RunResult r = run_lattivox(dir.path(), words);
    EXPECT_EQ(r.status, c.first == 0 ? 1 : 0);
    EXPECT_EQ(r.out, c.out);
    if (c.first == 0) {
      EXPECT_FALSE(dir.exists("O"));
      continue;
    }
    CHGCAR o = load(dir.file("O"));
    // For the first orbital the two points give 0.1 x 32 = 3.2 and 0.3 x 32 = 9.6. For label 12
    // they give 6.4 and 12.8, taken from the second column.
    EXPECT_NEAR(o.data[0], c.first * v / std::pow(kBohr, 3), 1e-5);
    EXPECT_NEAR(o.data[1], c.second * v / std::pow(kBohr, 3), 1e-5);
    // Two element types must exist before the entries 0 and 1 are looked at.
    ASSERT_EQ(o.pos.nant[1], 2);
    // The types keep the order of their first appearance, so C comes before H, and the two C atoms
    // that H separates in the cube are put together.
    EXPECT_EQ(o.pos.elemsym[0], "C");
    EXPECT_EQ(o.pos.typenum[0], 2);
    EXPECT_EQ(o.pos.elemsym[1], "H");
    // Positions grouped C, C, H and measured from the origin (fractional after reading).
    EXPECT_NEAR(o.pos.xyz[0][0], 0.0, 1e-6);
    // The second carbon is at (1, 3, 5) and the origin at (1, 2, 3). The difference (0, 1, 2)
    // divided by the edges 2 and 4 gives 0.5 in both directions.
    EXPECT_NEAR(o.pos.xyz[1][1], 1.0 / 2.0, 1e-6);
    EXPECT_NEAR(o.pos.xyz[1][2], 2.0 / 4.0, 1e-6);
    EXPECT_NEAR(o.pos.xyz[2][0], 1.0 / 4.0, 1e-6);
  }
  // A cube without orbital list asked for an orbital.
  dir.write("plain.cube", "c\nc\n 1 0 0 0\n 1 1 0 0\n 1 0 1 0\n 1 0 0 1\n 1 1.0 0 0 0\n 0.5\n");
  // Asking for any orbital is refused when the atom count is positive, since the file then has no
  // list of labels.
  RunResult r = run_lattivox(dir.path(), {"--cub2chg", "plain.cube", "P", "3"});
  EXPECT_EQ(r.out, "No molecular orbital exists in the current file!\n");
  EXPECT_FALSE(dir.exists("P"));
  // One value of a 1-point grid: the CHGCAR ends without a line break.
  r = run_lattivox(dir.path(), {"--cub2chg", "plain.cube", "P"});
  std::string p = dir.read("P");
  // The cell is one cubic Bohr, so the value 0.5 is not changed by the scaling. This output leaves
  // a partial last line open, whereas the CHGCAR writer tested above ends it with a line break.
  const std::string tail = "   1   1   1\n  5.000000E-01 ";
  EXPECT_EQ(p.substr(p.size() - tail.size()), tail);
}

TEST(Cube, FailuresAndDispatcherStatus) {
  TempDir dir;
  // Too few words give status 255 without any text. A file that cannot be found gives status 1 and
  // a message.
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
  } cases[] = {
      {{"--chg2cub"}, 255, ""},
      {{"--chg2cub", "a"}, 255, ""},
      {{"--cub2chg"}, 255, ""},
      {{"--cub2chg", "a"}, 255, ""},
      {{"--cub2chg", "missing.cube", "O"}, 1, "missing.cube IS NOT EXIST!\n"},
  };
  for (const Case &c : cases) {
    RunResult r = run_lattivox(dir.path(), c.words);
    EXPECT_EQ(r.status, c.status) << c.words.size();
    EXPECT_EQ(r.out, c.out);
  }
  // A truncated cube, a cube in Ångström units and header counts beyond any
  // real file (2e9 points per axis, 1e12 atoms) are errors.
  dir.write("short.cube", "c\nc\n 1 0 0 0\n 2 1 0 0\n 1 0 1 0\n 1 0 0 1\n 1 1.0 0 0 0\n 0.5\n");
  // The negative number of points on the first axis is what marks the lengths as Ångström.
  dir.write("ang.cube", "c\nc\n 1 0 0 0\n -2 1 0 0\n 1 0 1 0\n 1 0 0 1\n 1 1.0 0 0 0\n 0.5 0.5\n");
  // The product of the three counts is 8e27, beyond even 64-bit integers, so the counts must be
  // checked before memory is requested or the product is formed.
  dir.write("huge.cube", "c\nc\n 1 0 0 0\n 2000000000 1 0 0\n 2000000000 0 1 0\n 2000000000 0 0 1\n"
                         " 1 1.0 0 0 0\n 0.5\n");
  dir.write("atoms.cube", "c\nc\n 1e12 0 0 0\n 1 1 0 0\n 1 0 1 0\n 1 0 0 1\n 1 1.0 0 0 0\n 0.5\n");
  // The atomic number 1e10 does not fit a 32-bit integer and belongs to no element.
  dir.write("z.cube", "c\nc\n 1 0 0 0\n 1 1 0 0\n 1 0 1 0\n 1 0 0 1\n 1e10 1.0 0 0 0\n 0.5\n");
  // Voxel vectors in one plane, non-finite header numbers and values, and
  // voxels so long that rho x V overflows: no output of zeros, NaN or Inf.
  const char *kAxes = " 1 1 0 0\n 1 0 1 0\n 1 0 0 1\n";
  // The third vector is the sum of the first two, so the determinant is exactly 0.
  dir.write("flat.cube", "c\nc\n 1 0 0 0\n 1 1 0 0\n 1 0 1 0\n 1 1 1 0\n 1 1.0 0 0 0\n 0.5\n");
  dir.write("origin.cube", std::string("c\nc\n 1 nan 0 0\n") + kAxes + " 1 1.0 0 0 0\n 0.5\n");
  // Every number in this header is finite, but the volume 1e308 x 100 is not.
  dir.write("voxel.cube", "c\nc\n 1 0 0 0\n 1 1e308 0 0\n 1 0 100 0\n 1 0 0 1\n 1 1.0 0 0 0\n 0.5\n");
  dir.write("atom.cube", std::string("c\nc\n 1 0 0 0\n") + kAxes + " 1 1.0 inf 0 0\n 0.5\n");
  dir.write("value.cube", std::string("c\nc\n 1 0 0 0\n") + kAxes + " 1 1.0 0 0 0\n NaN\n");
  // Here even the volume, 1e300 cubic Bohr, is finite; only its product with the value 1e300
  // overflows.
  dir.write("scaled.cube", "c\nc\n 1 0 0 0\n 1 1e100 0 0\n 1 0 1e100 0\n 1 0 0 1e100\n 1 1.0 0 0 0\n"
                          " 1e300\n");
  // Found by fuzzing: a cell of some volume but flat against its vector
  // lengths was written, and its atom had no finite fractional position.
  dir.write("skewed.cube", "c\nc\n 1 0 0 0\n 1 1 0 0\n 1 0 1 0\n 1 1e300 0 1e-300\n 1 1.0 0 0 1\n 0.5\n");
  for (const char *f : {"short.cube", "ang.cube", "huge.cube", "atoms.cube", "z.cube", "flat.cube",
                        "origin.cube", "voxel.cube", "atom.cube", "value.cube", "scaled.cube", "skewed.cube"}) {
    RunResult r = run_lattivox(dir.path(), {"--cub2chg", f, "O"});
    EXPECT_EQ(r.status, 1) << f;
    // The exact sentence is left open, but the output must begin with an error and not with a
    // message of success.
    EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << r.out;
    EXPECT_FALSE(dir.exists("O"));
  }
}

// --- grid refinement ----------------------------------------------------------------------------------

TEST(GridRefinement, KeepsInputPointsAndConstants) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  // Axes of 1, 2 and 3 points are shorter than the four points that the interpolation uses, so its
  // periodic wrapping meets the same point more than once. The unequal shapes would reveal
  // exchanged axes.
  const std::vector<std::array<int, 3>> shapes = {{2, 2, 2}, {3, 4, 5}, {1, 3, 2}};
  for (auto dims : shapes) {
    for (int f : {1, 2, 3}) {
      // The new dimensions start at -1 so that a call that fails to set them cannot pass by
      // chance.
      int d[3] = {dims[0], dims[1], dims[2]}, nd[3] = {-1, -1, -1};
      LargeVector<double> g(d[0] * d[1] * d[2]), out;
      for (double &x : g) x = u(rng);
      ITP_french(d, g, nd, out, f);
      ASSERT_EQ(nd[0], f * d[0]);
      ASSERT_EQ(nd[2], f * d[2]);
      ASSERT_EQ(out.size(), g.size() * f * f * f);
      // Input point (x, y, z) must reappear at (f x, f y, f z), with x fastest in both arrays. For
      // shape 3 x 4 x 5 and f = 2, point (1, 2, 3) is at index 43 of the input and at index 314 of
      // the 6 x 8 x 10 output.
      for (int z = 0; z < d[2]; ++z)
        for (int y = 0; y < d[1]; ++y)
          for (int x = 0; x < d[0]; ++x)
            EXPECT_NEAR(out[f * x + nd[0] * (f * y + nd[1] * f * z)], g[x + d[0] * (y + d[1] * z)], 1e-14);
      // A constant field stays constant only if the interpolation weights add up to 1 at every new
      // point.
      LargeVector<double> c(g.size(), 3.25), cout;
      ITP_french(d, c, nd, cout, f);
      for (double x : cout) ASSERT_NEAR(x, 3.25, 1e-13);
    }
  }
  // A vector of 7 values does not match 2 x 2 x 2 points. The call then leaves the new dimensions
  // as they were and the output empty.
  int d[3] = {2, 2, 2}, nd[3] = {7, 7, 7};
  LargeVector<double> wrong(7, 1.0), out;
  ITP_french(d, wrong, nd, out, 2);
  EXPECT_EQ(nd[0], 7);
  EXPECT_TRUE(out.empty());
  // The size is right this time but the factor is 0. The dimension becomes 0 instead of staying at
  // 7, and the output is empty again.
  LargeVector<double> g(8, 1.0);
  ITP_french(d, g, nd, out, 0);
  EXPECT_EQ(nd[0], 0);
  EXPECT_TRUE(out.empty());
}

TEST(GridRefinement, SmoothPeriodicFieldWithinInterpolationError) {
  // f(x, y, z) = cos(2πx) + 0.5 cos(2πy) + 0.25 cos(4πz) on n^3 points, refined by 2.
  auto field = [](double x, double y, double z) {
    const double t = 6.283185307179586;
    // Each term has period 1, so the field continues smoothly across the cell faces. The last term
    // dominates the error: its fourth derivative reaches 0.25 (4π)^4, about 6200, against about
    // 1560 for x and 780 for y.
    return std::cos(t * x) + 0.5 * std::cos(t * y) + 0.25 * std::cos(2 * t * z);
  };
  double err[2];
  int k = 0;
  for (int n : {16, 32}) {
    // The call fills the new dimensions, so they need no starting value.
    int d[3] = {n, n, n}, nd[3];
    LargeVector<double> g(n * n * n), out;
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) g[x + n * (y + n * z)] = field(double(x) / n, double(y) / n, double(z) / n);
    ITP_french(d, g, nd, out, 2);
    double e = 0;
    const int m = 2 * n;
    for (int z = 0; z < m; ++z)
      for (int y = 0; y < m; ++y)
        for (int x = 0; x < m; ++x)
          e = std::max(e, std::fabs(out[x + m * (y + m * z)] - field(double(x) / m, double(y) / m, double(z) / m)));
    // Keeps the largest deviation over all points, first for 16 and then for 32 points per axis.
    err[k++] = e;
  }
  // Four-point cubic at the mid-points: error about (3/128) h^4 |f''''|.
  EXPECT_LT(err[0], 3e-3);
  // Halving the step divides a fourth-order error by about 16. Asking for more than 8 leaves room
  // for rounding and for the positions of the maxima, yet a second-order method, which gains only
  // a factor of 4, would fail.
  EXPECT_LT(err[1], err[0] / 8);
}

TEST(GridRefinement, ChgcarInterpolationRewritesTheFileInPlace) {
  TempDir dir;
  dir.copy_data("chgcar/fe_bcc_spin_CHGCAR", "F");
  CHGCAR in = load(dir.file("F"));
  // Input and output are the same path, so the file must be read completely before it is replaced.
  Chgcarinterpolation(dir.file("F").c_str(), dir.file("F").c_str(), 2);
  CHGCAR out = load(dir.file("F"));
  // The factor applies to each axis: 28 points become 56, and the total grows eightfold.
  EXPECT_EQ(out.ngrid[0], 56);
  EXPECT_EQ(out.ngrid[2], 56);
  // Only the refined first block is written; the magnetisation and the augmentation lists of the
  // input are dropped.
  EXPECT_TRUE(out.data2.empty());
  EXPECT_TRUE(out.augmentation.empty());
  // Every second point of the new grid is an input point, so only the rounding to six decimals
  // separates the two values. The y and z steps thin out the comparison.
  for (int z = 0; z < 28; z += 3)
    for (int y = 0; y < 28; y += 5)
      for (int x = 0; x < 28; ++x) ASSERT_NEAR(out.at(2 * x, 2 * y, 2 * z), in.at(x, y, z), 5e-7 * in.at(x, y, z));
  // The refined density still holds 8 electrons (the mean is kept by the kernel).
  EXPECT_NEAR(sum_of(out.data) / out.points(), 8.0, 1e-3);
  // Factor 1 rewrites the values unchanged (six decimals).
  Chgcarinterpolation(dir.file("F").c_str(), dir.file("G").c_str(), 1);
  std::string f = dir.read("F"), g = dir.read("G");
  // The comparison starts at the first line break, which leaves the title line out. Everything
  // after it must agree by character, since numbers already rounded to six decimals print the same
  // again.
  EXPECT_EQ(g.substr(g.find('\n')), f.substr(f.find('\n')));
}
