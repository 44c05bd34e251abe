/*
 * Pins down how the shared helpers read INCAR text, take small strings apart, copy files and do
 * lattice and vector arithmetic, using inputs small enough to check by hand. The tests share no
 * data and need no order among themselves. Three of them are driven by tables, where a row holds
 * an input and its expected result and a loop prints the input when a row fails. Refusals come as
 * a Failure carrying a status and a message, and the tests compare both. Many floating-point
 * expectations are exact equalities, so a change in rounding or in the order of operations can
 * break them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <unistd.h>

#include "testutil.h"
#include "textio.h"
#include "tools.h"

TEST(Tools, IncarLookupTakesTheWholeTagBeforeEquals) {
  // ISPIN appears in three comments before its first real assignment, so a plain substring search
  // would find the wrong place. It is then set twice, and the first setting, 2, is the one
  // expected.
  const std::string incar =
      "SYSTEM = test ! ISPIN = 9\n"
      "# ISPIN = 2\n"
      "MAGMOM = 2*1.0 3*0.0  # ISPIN\n"
      "LNONCOLLINEAR = .FALSE. # not ISPIN\n"
      "   LORBIT=11   # projections\n"
      "ISPIN = 2 ; NBANDS = 24\n"
      "ISPIN = 1\n";
  EXPECT_EQ(incar_value(incar, "ISPIN"), "2");
  EXPECT_EQ(incar_value(incar, "LORBIT"), "11");
  EXPECT_EQ(incar_value(incar, "NBANDS"), "24");
  // The blank inside the value is dropped along with the comment: "2*1.0 3*0.0" comes back as
  // "2*1.03*0.0". Callers that need the separate words cannot get them from this result.
  EXPECT_EQ(incar_value(incar, "MAGMOM"), "2*1.03*0.0");
  // SPIN is the tail of ISPIN and must not match it. An absent tag and a tag without '=' both give
  // an empty string, so the result does not tell the two apart.
  EXPECT_EQ(incar_value(incar, "SPIN"), "");
  EXPECT_EQ(incar_value("ISPIN\n", "ISPIN"), "");
  // Line ends written on Windows.
  EXPECT_EQ(incar_value("ENCUT = 400\r\nISPIN = 2\r\n", "ISPIN"), "2");
  // A carriage return is stripped even where no newline follows it, as on the last line of a file.
  EXPECT_EQ(incar_value("ISPIN\t=\t2\r", "ISPIN"), "2");
}

TEST(Tools, IncarTagsMatchInAnyCaseWithTabsAndOnSharedLines) {
  // VASP reads tags case-insensitively, with blanks or tabs around them, and
  // several statements on one line separated by ';'.
  EXPECT_EQ(incar_value("ispin = 2\n", "ISPIN"), "2");
  EXPECT_EQ(incar_value("\tIcharg\t=\t1 # restart\n", "ICHARG"), "1");
  EXPECT_EQ(incar_value("ISMEAR = 0; sigma = 0.05\n", "SIGMA"), "0.05");
  // Both comment marks, '#' and '!', hide a tag, whether they open the line or follow a statement.
  EXPECT_EQ(incar_value("# ISTART = 1\nNSW = 0 ! ISTART = 2\n", "ISTART"), "");

  struct Case {
    const char *line;
    std::vector<std::string> tags;  // tag of each statement ("" for none)
    const char *comment;
  } cases[] = {
      {"ENCUT = 400\n", {"ENCUT"}, ""},
      {"   ENCUT   = 400", {"ENCUT"}, ""},
      {"ENCUT\t= 400", {"ENCUT"}, ""},
      {"# ENCUT = 400", {""}, "# ENCUT = 400"},
      {"#ENCUT = 400", {""}, "#ENCUT = 400"},
      {"ISMEAR = 0; SIGMA = 0.05 # x; ENCUT = 1", {"ISMEAR", "SIGMA"}, "# x; ENCUT = 1"},
      {"MAGMOM = 2*1.0 ! ISPIN = 2", {"MAGMOM"}, "! ISPIN = 2"},
      {"ENCUT\n", {""}, ""},
      {"   = 400", {""}, ""},
      {"ENCUT 400 = 5", {""}, ""},
      {"LDATYPE=  2", {"LDATYPE"}, ""},
      {"Startparameter for this Run:", {""}, ""},
      {"A = 1;;B = 2;", {"A", "", "B", ""}, ""},
  };
  for (const Case &c : cases) {
    const IncarLine line = incar_split_line(c.line);
    // Splitting loses nothing: text() must rebuild the line byte for byte, including its blanks,
    // line end and comment, so that a line can be taken apart and written back unchanged.
    EXPECT_EQ(line.text(), c.line);
    EXPECT_EQ(line.comment, c.comment) << c.line;
    std::vector<std::string> tags;
    // Empty statements keep their place in the list: "A = 1;;B = 2;" gives four tags, "A", "", "B"
    // and "". A ';' inside a comment starts no new statement.
    for (const std::string &st : line.statements) tags.emplace_back(incar_statement_tag(st));
    EXPECT_EQ(tags, c.tags) << c.line;
  }
  EXPECT_TRUE(incar_statement_sets(" ldauu = 4 0", "LDAUU"));
  // LDAU is a prefix of LDAUU, so comparing only the leading characters would wrongly accept it.
  EXPECT_FALSE(incar_statement_sets("LDAUU = 4 0", "LDAU"));
  EXPECT_FALSE(incar_statement_sets("ISPIN", "ISPIN"));
}

TEST(Tools, MissingIncarEndsTheProcess) {
  TempDir dir;
  // The statement runs in a child process, so neither the change of directory nor the exit touches
  // the test program. Exit code 3 marks a failed chdir and keeps it distinct from the expected 1.
  // The text is matched against the child's standard error.
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0) std::exit(3);
        try {
          GetInfoINCAR("ISPIN");
        } catch (const Failure &f) {
          std::exit(report_failure(f));
        }
      },
      testing::ExitedWithCode(1), "INCAR IS NOT EXIST!");
}

TEST(Tools, TextHelpers) {
  // The empty string counts as a number, so a caller for whom empty text matters must test for it
  // separately. A sign is refused: only digits pass.
  EXPECT_TRUE(IsNum(""));
  EXPECT_FALSE(IsNum("12a"));
  EXPECT_FALSE(IsNum("-1"));
  EXPECT_EQ(len("  a  b\tc\n"), 3);
  EXPECT_EQ(len("\n"), 0);
  // len counts words, not characters. Blanks, tabs and newlines separate them, but a carriage
  // return does not, so "a\rb" is one word.
  EXPECT_EQ(len("a\rb"), 1);
  // The result has as many entries as were asked for: the digit runs found, here 12 and 7, then
  // zeros. A real 0 in the text therefore looks the same as padding.
  EXPECT_EQ(ExtractNumbersFromString("k 12 x 7", 8), (std::vector<int>{12, 7, 0, 0, 0, 0, 0, 0}));
  // Only digits form a run. The minus sign is lost and the decimal point splits 2.50 into 2 and
  // 50.
  EXPECT_EQ(ExtractNumbersFromString("-3 2.50", 7), (std::vector<int>{3, 2, 50, 0, 0, 0, 0}));
  // The first run is too large for an int. Only the entry after it is checked: an oversized run
  // must not stop or shift the reading of the next one.
  EXPECT_EQ(ExtractNumbersFromString("99999999999999 5", 16)[1], 5);
  // The whole text is read, however few runs are asked for (the first line of
  // a hybrid-functional KPOINTS is far longer than its count of numbers).
  EXPECT_EQ(ExtractNumbersFromString("8\t8\t8\t20\t150\t3\t50\t50\t50   # Parameters", 6),
            (std::vector<int>{8, 8, 8, 20, 150, 3}));
  EXPECT_EQ(ExtractNumbersFromString("mesh 10 10 1", 2), (std::vector<int>{10, 10}));
  EXPECT_EQ(RemovePostfixNum("Fe12"), "Fe");
  // The name is cut at its first digit, so letters after the digit go too.
  EXPECT_EQ(RemovePostfixNum("O1A"), "O");
  EXPECT_EQ(RemovePostfixNum("12"), "");
  // The tolerance is inclusive. 1.0, 1.5 and 0.5 are exact in binary, so the difference equals the
  // limit without rounding error.
  EXPECT_TRUE(Isequal(1.0, 1.5, 0.5));
  EXPECT_FALSE(Isequal(1.0, 1.75, 0.5));
  // zdgys gives the greatest common divisor: 6 for 12 and 18.
  EXPECT_EQ(zdgys(12, 18), 6);
  EXPECT_EQ(zdgys(7, 7), 7);
  EXPECT_EQ(maxvalue(std::vector<double>{1, 5, 3}), 5);
  // The empty first row is skipped; reading its first element as a starting value would be out of
  // bounds.
  EXPECT_EQ(minvalue(std::vector<std::vector<double>>{{}, {4, 2}, {3}}), 2);
}

TEST(Tools, CopyFile) {
  TempDir dir;
  // The explicit length of 13 keeps the zero byte and what follows it, which a plain C string
  // would cut off. The copy must therefore work on bytes, not on strings.
  dir.write("src", std::string("a\0b\nline two\n", 13));
  copy_file(dir.file("dst").c_str(), dir.file("src").c_str());
  EXPECT_EQ(dir.read("dst"), dir.read("src"));
  testing::internal::CaptureStdout();
  // The destination is the first argument. A missing source is reported on standard output without
  // throwing, and no empty destination may be left behind.
  copy_file(dir.file("x").c_str(), dir.file("missing").c_str());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("missing IS NOT EXIST!"), std::string::npos);
  EXPECT_FALSE(dir.exists("x"));
  testing::internal::CaptureStdout();
  copy_file(dir.file("no/such/dir/x").c_str(), dir.file("src").c_str());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot open"), std::string::npos);
}

TEST(Tools, LatticeAlgebra) {
  double a[3][3] = {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}};
  EXPECT_DOUBLE_EQ(volume(a), 24);
  // Swapping two rows turns the determinant into -24; the volume must still be positive.
  double swapped[3][3] = {{0, 3, 0}, {2, 0, 0}, {0, 0, 4}};
  EXPECT_DOUBLE_EQ(volume(swapped), 24);
  double cube[3][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, r[3][3];
  // The factor 2π is part of the result: an edge of 2 gives 2π/2 = π.
  RecMat(cube, r);
  EXPECT_NEAR(r[0][0], M_PI, 1e-15);
  EXPECT_EQ(r[0][1], 0);
  // Reciprocal rows are dual to an oblique lattice: R a^T = 2π I.
  double fcc[3][3] = {{0, 2.7, 2.7}, {2.7, 0, 2.7}, {2.7, 2.7, 0.3}}, rf[3][3];
  RecMat(fcc, rf);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double dot = rf[i][0] * fcc[j][0] + rf[i][1] * fcc[j][1] + rf[i][2] * fcc[j][2];
      EXPECT_NEAR(dot, i == j ? 2 * M_PI : 0, 1e-12);
    }
  double m[3][3] = {{1, 1, 0}, {0, 1, 0}, {0, 0, 1}}, b[3][3];
  brinv(m, b);
  // brinv returns the transpose of the inverse. The plain inverse of m has its -1 in row 0, column
  // 1; here it stands in row 1, column 0. For a lattice stored by rows this is the reciprocal
  // basis without 2π.
  double expect[3][3] = {{1, 0, 0}, {-1, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(b[i][j], expect[i][j]);
  double x[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, y[3][3];
  multi_mat(m, x, y);
  // The output is also the second factor here. Writing entries straight into it would spoil values
  // still needed, so the result must match y, computed into separate storage.
  multi_mat(m, x, x);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(x[i][j], y[i][j]);
  double u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, w[3];
  cross(u, v, w);
  EXPECT_DOUBLE_EQ(w[2], 1);
}

TEST(Tools, VectorArithmeticAndIntegral) {
  // The integral is cumulative and starts at 0, with one entry per grid point.
  EXPECT_EQ(Intergral({0, 1, 2}, {1, 1, 1}), (std::vector<double>{0, 1, 2}));
  EXPECT_TRUE(Intergral({0, 1, 2}, {1, 1}).empty());
  // Empty input gives a single 0, while mismatched lengths give an empty vector, so only the
  // latter signals an error.
  EXPECT_EQ(Intergral({}, {}), (std::vector<double>{0}));
  EXPECT_TRUE((std::vector<double>{1, 2} * std::vector<double>{3}).empty());
  EXPECT_EQ((std::vector<double>{1, 2} - 1.0), (std::vector<double>{0, 1}));
  EXPECT_EQ(AddVec({1, 2}, {3, 4}), (std::vector<double>{4, 6}));
  EXPECT_DOUBLE_EQ(SumVec({0.5, 0.25}), 0.75);
}

TEST(Tools, ExactIntegerDeterminantTransposeAndFiniteCheck) {
  const int m[3][3] = {{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(det3(m), 2);
  // The product is 2^57, far beyond a 32-bit int, so the arithmetic must be widened before
  // multiplying and not only when returning.
  const int big[3][3] = {{1 << 19, 0, 0}, {0, 1 << 19, 0}, {0, 0, 1 << 19}};
  EXPECT_EQ(det3(big), 1LL << 57);  // beyond double's 53 bits, exact
  double a[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  transpose_matrix(a, a);  // in place
  EXPECT_EQ(a[0][1], 4);
  EXPECT_EQ(a[2][0], 3);
  double u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  cross(u, v, u);  // the result may overwrite an operand
  EXPECT_EQ(u[2], 1);
  EXPECT_EQ(u[0], 0);
  // 1e308 is finite but its square is not, so a check that goes through squares would reject it
  // wrongly.
  const double finite[3] = {1, -2, 1e308}, nan[2] = {0, std::nan("")};
  EXPECT_TRUE(all_finite(finite, 3));
  EXPECT_FALSE(all_finite(nan, 2));
  EXPECT_TRUE(all_finite(a[0], 0));
}

TEST(Tools, Vec3DotLengthAndCross) {
  EXPECT_EQ(dot3(Vec3{1, 2, 3}, Vec3{4, 5, 6}), 32);
  EXPECT_EQ(norm3(Vec3{3, 4, 12}), 13);
  EXPECT_EQ(cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));
  // By components: 3*7-4*6 = -3, 4*5-2*7 = 6, 2*6-3*5 = -3. Exchanging the operands flips all
  // three signs.
  EXPECT_EQ(cross(Vec3{2, 3, 4}, Vec3{5, 6, 7}), (Vec3{-3, 6, -3}));
  EXPECT_EQ(cross(Vec3{5, 6, 7}, Vec3{2, 3, 4}), (Vec3{3, -6, 3}));
}

TEST(Tools, FractionsWrapIntoOnePeriod) {
  struct Case {
    // Input, then the exact results expected from wrap_unit and wrap_unit_snapped. They differ
    // only just below 1: both keep 0.99995, but 1 - 1e-12 becomes 0 in the snapped form.
    double x, wrapped, snapped;
  };
  const Case cases[] = {
      {0.25, 0.25, 0.25},   {-0.25, 0.75, 0.75}, {3.5, 0.5, 0.5},       {-2.75, 0.25, 0.25},
      {1.0, 0.0, 0.0},      {7.0, 0.0, 0.0},     {0.99995, 0.99995, 0.99995},
      {-1e-20, 0.0, 0.0},  // 1 - 1e-20 rounds to 1: the next period's 0
      {1 - 1e-12, 1 - 1e-12, 0.0},  // would be written 1.000000000: snapped to 0
      {-1e-12, 1 - 1e-12, 0.0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wrap_unit(c.x), c.wrapped) << c.x;
    EXPECT_EQ(wrap_unit_snapped(c.x), c.snapped) << c.x;
  }
  // wrap_unit turns -0 into 0; the snapped form hands it back unchanged.
  EXPECT_FALSE(std::signbit(wrap_unit(-0.0)));
  // The sign bit has to be tested directly, because -0.0 == 0.0 holds and an equality check would
  // pass either way.
  EXPECT_TRUE(std::signbit(wrap_unit_snapped(-0.0)));
  // NaN and both infinities have no place in a period and come out as NaN, so callers can detect
  // them after wrapping.
  for (double x : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_TRUE(std::isnan(wrap_unit(x))) << x;
    EXPECT_TRUE(std::isnan(wrap_unit_snapped(x))) << x;
  }
}

// The INCAR values the program uses are read as VASP reads them: the first
// word of the value, a number by the number rule, a logical in Fortran's
// spellings; a word VASP takes for no value of the tag is refused, naming it.
TEST(Tools, IncarValuesAreReadAsVaspReadsThem) {
  struct Case {
    const char *incar;
    // Takes the INCAR text itself, not a file. The common signature lets the ISPIN and LORBIT
    // readers share the table with lambdas that fix the tag and numeric arguments of
    // incar_whole_number.
    std::function<long(const std::string &)> read;
    long value;            // when accepted
    const char *refusal;   // else, the message
  } cases[] = {
      {"ENCUT = 400\n", incar_ispin, 1, nullptr},
      {"ISPIN = 2\n", incar_ispin, 2, nullptr},
      {"ISPIN =  2   (spin polarised)\n", incar_ispin, 2, nullptr},
      {"ispin = 2.0 ! a whole number in a real's form\n", incar_ispin, 2, nullptr},
      {"ISPIN =\n", incar_ispin, 1, nullptr},
      {"ISPIN = 20\n", incar_ispin, 0, "Error: INCAR gives ISPIN = 20, which VASP does not take: ISPIN is 1 or 2.\n"},
      {"ISPIN = nan\n", incar_ispin, 0, "Error: INCAR gives ISPIN = nan, which VASP does not take: ISPIN is 1 or 2.\n"},
      {"ISPIN = abc\n", incar_ispin, 0, "Error: INCAR gives ISPIN = abc, which VASP does not take: ISPIN is 1 or 2.\n"},
      {"ISPIN = -1\n", incar_ispin, 0, "Error: INCAR gives ISPIN = -1, which VASP does not take: ISPIN is 1 or 2.\n"},
      {"ISPIN = 2x\n", incar_ispin, 0, "Error: INCAR gives ISPIN = 2x, which VASP does not take: ISPIN is 1 or 2.\n"},
      {"LORBIT = 11\n", incar_lorbit, 11, nullptr},
      {"LORBIT = 14\n", incar_lorbit, 14, nullptr},
      {"NSW = 0\n", incar_lorbit, 0, nullptr},
      {"LORBIT = 3\n", incar_lorbit, 0,
       "Error: INCAR gives LORBIT = 3, which VASP does not take: LORBIT is 0, 1, 2, 5, 10, 11, 12, 13 or 14.\n"},
      {"LORBIT = 1e400\n", incar_lorbit, 0,
       "Error: INCAR gives LORBIT = 1e400, which VASP does not take: LORBIT is 0, 1, 2, 5, 10, 11, 12, 13 or 14.\n"},
      {"ICHARG = 11\n", [](const std::string &t) { return incar_whole_number(t, "ICHARG", 0, 0); }, 11, nullptr},
      {"ICHARG = -1\n", [](const std::string &t) { return incar_whole_number(t, "ICHARG", 0, 0); }, 0,
       "Error: INCAR gives ICHARG = -1, which VASP does not take: ICHARG is a whole number of at least 0.\n"},
  };
  for (const Case &c : cases) {
    // A null refusal marks a row that must be accepted; in the other rows the value field is
    // unused.
    if (!c.refusal) {
      EXPECT_EQ(c.read(c.incar), c.value) << c.incar;
      continue;
    }
    const Failure f = failure_of([&] { c.read(c.incar); });
    EXPECT_EQ(f.status, 1) << c.incar;
    EXPECT_EQ(f.message, c.refusal) << c.incar;
  }
  // Logicals: Fortran's spellings of true and false, in any case.
  for (const char *yes : {".TRUE.", "T", ".true.", "t", ".T.", "TRUE", "True."})
    EXPECT_TRUE(incar_logical(std::string("LSORBIT = ") + yes + "\n", "LSORBIT", false)) << yes;
  // The default passed is the opposite of the expected answer, here and in the loop above, so
  // falling back to it cannot pass for reading the word.
  for (const char *no : {".FALSE.", "F", ".false.", "f", ".F."})
    EXPECT_FALSE(incar_logical(std::string("LSORBIT = ") + no + "  # off\n", "LSORBIT", true)) << no;
  // With the tag absent, the default comes back.
  EXPECT_TRUE(incar_logical("ISPIN = 2\n", "LSORBIT", true));
  // "1" is refused too: a number does not count as a logical.
  for (const char *bad : {"maybe", "1", "yes", "on"}) {
    const Failure f = failure_of([&] { incar_logical(std::string("LSORBIT = ") + bad + "\n", "LSORBIT", false); });
    EXPECT_EQ(f.status, 1) << bad;
    EXPECT_EQ(f.message, std::string("Error: INCAR gives LSORBIT = ") + bad +
                             ", which VASP does not take: LSORBIT is .TRUE. or .FALSE. (T or F).\n");
  }
}
