// Shared numeric and text helpers: INCAR tag lookup, word and file helpers,
// 3x3 lattice algebra (lattice vectors are rows, Å; reciprocal rows carry 2π),
// element-wise arithmetic with the cumulative trapezoid integral. The least
// squares of the fits are least_squares.h.
#ifndef LATTIVOX_TOOLS_H
#define LATTIVOX_TOOLS_H

#include <array>
#include <string>
#include <vector>

#include "textio.h"

// --- INCAR and text -----------------------------------------------------------
// One line of an INCAR as VASP reads it: the text before the first '#' or '!'
// holds statements "TAG = value" separated by ';'; the rest is a comment. The
// one matcher of INCAR tags: every lookup and every edit goes through it.
struct IncarLine {
  std::vector<std::string> statements;  // the text between ';', blanks kept (at least one, maybe blank)
  std::string comment;                  // from the first '#' or '!' on, without the line end
  std::string end;                      // the line end ("\n"), empty for a last line without one
  std::string text() const;             // the line again, byte for byte
};
IncarLine incar_split_line(std::string_view line);
// The tag a statement sets: the word before its first '=' without the blanks
// and tabs around it; empty when there is no '=' or that text is not one word.
std::string_view incar_statement_tag(std::string_view statement);
// True when the statement sets the tag; tags compare case-insensitively.
bool incar_statement_sets(std::string_view statement, std::string_view tag);
// Value text of one INCAR tag of ./INCAR (blanks and tabs removed), empty
// when absent: the first statement that sets the tag wins. A missing INCAR
// ends the process.
std::string GetInfoINCAR(const std::string &key);
// The same lookup on INCAR text already in memory.
std::string incar_value(const std::string &text, const std::string &key);
// Longest INCAR line accepted (a long MAGMOM is a few thousand characters).
constexpr std::size_t kMaxIncarLine = 1 << 16;
// Reads an INCAR (or another input file of short lines) whole; false when it
// cannot be opened. A line longer than kMaxIncarLine ends the run before the
// rest of the file is read.
bool read_incar_text(const std::string &path, std::string &text);
// ./INCAR whole; a missing INCAR ends the process ("INCAR IS NOT EXIST!" in
// perror's form, status 1).
std::string read_incar();
// INCAR values the program uses, read from INCAR text as VASP reads them: the
// first word of the tag's value (VASP reads one number or logical there and
// passes over what follows, as in "ISTART = 1  (Read existing wavefunction)");
// an absent tag, or one without a value, gives `absent`. A word that is no
// value VASP takes for the tag ends the run before anything is written:
// "Error: INCAR gives <TAG> = <word>, which VASP does not take: <TAG> is
// <what it takes>.", status 1. Numbers follow the number rule of
// integer_word.
long incar_choice(const std::string &text, const std::string &key, long absent, const std::vector<long> &values);
long incar_whole_number(const std::string &text, const std::string &key, long absent, long lo);
// .TRUE., .FALSE., T, F and Fortran's other spellings of them (.T., true, ...).
bool incar_logical(const std::string &text, const std::string &key, bool absent);
// ISPIN (1 or 2; 1 when absent) and LORBIT (0, 1, 2, 5, 10 to 14; 0 when absent).
int incar_ispin(const std::string &text);
int incar_lorbit(const std::string &text);
bool IsNum(const std::string &s);                // every character a decimal digit
// No command calls len; split_words(line).size() counts a line's words.
int len(const char *line);                       // number of words before CR/LF
// Copies the text file source to destination, line ends written on Windows
// as "\n" (no copy carries a carriage return); "%s IS NOT EXIST!\n" when
// source is missing, "%s cannot open \n" when the copy cannot be written.
// True when copied.
bool copy_file(const char *destination, const char *source);
std::vector<int> ExtractNumbersFromString(const char *text, int n);
// No command calls it; the CIF reader reads elements with cif.cpp's label_element.
std::string RemovePostfixNum(const std::string &s);  // prefix before the first digit
bool Isequal(double a, double b, double tolerance);
// No command calls zdgys; use std::gcd.
int zdgys(int a, int b);                         // greatest common divisor
// No command calls the four below; use std::max_element / std::min_element.
double maxvalue(const std::vector<double> &v);
double minvalue(const std::vector<double> &v);
double maxvalue(const std::vector<std::vector<double>> &m);
double minvalue(const std::vector<std::vector<double>> &m);

// --- 3x3 lattice algebra ----------------------------------------------------------
double det3(const double a[3][3]);                          // det A (signed)
long long det3(const int m[3][3]);                          // exact for entries below 2^20
bool inverse3(const double a[3][3], double inv[3][3]);      // A^-1; false when det A = 0
double volume(const double a[3][3]);                        // |det A|
void RecMat(const double a[3][3], double r[3][3]);           // rows = 2π reciprocal vectors
// No command calls brinv: it is the transpose of the inverse by design; for A^-1 call inverse3.
void brinv(const double a[3][3], double b[3][3]);            // cofactors / |det A|
void multi_mat(const double a[3][3], const double b[3][3], double c[3][3]);  // C = A B, may alias
void cross(const double a[3], const double b[3], double c[3]);  // c = a x b, may alias
double dot3(const double a[3], const double b[3]);
double norm3(const double a[3]);                            // length of a vector
void copy_vec3d(const double s[3][3], double d[3][3]);
void getlength(const double a[3][3], double l[3]);
void transpose_matrix(const double in[3][3], double out[3][3]);  // out[i][j] = in[j][i], may alias
bool all_finite(const double *v, int n);                    // no NaN or infinity among v[0..n-1]

// --- 3-vectors and fractions of a lattice period -------------------------------------------
// A 3-vector of the records: a fractional position, a Cartesian one (Å) or a lattice row.
using Vec3 = std::array<double, 3>;
double dot3(const Vec3 &a, const Vec3 &b);
double norm3(const Vec3 &a);                                // length of a vector
Vec3 cross(const Vec3 &a, const Vec3 &b);                   // a x b
// A fractional coordinate less its whole periods, x - floor(x), in [0, 1): a
// value just below a whole number whose remainder rounds to 1 gives 0. NaN
// for NaN or an infinity.
double wrap_unit(double x);
// The same for a coordinate about to be written with nine decimals: a result
// that misses 1 by rounding only (above 1 - 1e-9, it would read 1.000000000)
// becomes 0. Unlike wrap_unit it leaves -0 as it is (written "-0.000000000"),
// where wrap_unit gives 0.
double wrap_unit_snapped(double x);

// --- vectors of doubles -----------------------------------------------------------------
// No command calls SumVec, operator+ or AddVec; use std::accumulate or a loop.
double SumVec(const std::vector<double> &v);
std::vector<double> operator-(const std::vector<double> &v, double x);
std::vector<double> operator*(const std::vector<double> &a, const std::vector<double> &b);
std::vector<double> operator+(const std::vector<double> &a, const std::vector<double> &b);
std::vector<double> AddVec(const std::vector<double> &a, const std::vector<double> &b);
// Running trapezoid integral of y over x (out[0] = 0); empty when sizes differ.
std::vector<double> Intergral(const std::vector<double> &x, const std::vector<double> &y);
// No command calls mutil; 3x3 products go through multi_mat.
std::vector<std::vector<double>> mutil(const std::vector<std::vector<double>> &a,
                                       const std::vector<std::vector<double>> &b);

// --- evaluator of symmetry-operation texts ----------------------------------------
// Infix texts of unsigned numbers (integers, and decimals such as "0.5" or ".5"
// that some CIF writers use for translations), + - * / % ^ and parentheses are
// turned into postfix lists and evaluated; CIF coordinates enter as exact
// fractions.
struct Node {
  double value = 0.0;        // operand value (operand nodes only)
  char op = '\0';            // operator character (operator nodes only)
  bool is_operator = false;  // true for an operator node
};

// "0.250000" -> "1/4", "-0.125000" -> "-1/8"; empty when the text is no
// decimal number or has more than 18 digits.
std::string TranDecimalTofraction(const std::string &text);
// Postfix form of an infix text; false (list empty) for a text outside the
// accepted alphabet or grammar (unbalanced parentheses, missing operands, a
// sign other than at the start or after '(', a number with two points).
bool midToBack(const std::string &text, std::vector<Node> &list);
// No command calls this form; the CIF reader uses the one above, which tells a bad text.
std::vector<Node> midToBack(const std::string &text);  // empty list when invalid
// Value of a postfix list; 0.0 for an empty list, NaN for a malformed list or
// '%' by zero; '/' by zero gives an infinity.
double getValue(std::vector<Node> list);

// --- periodic grid refinement (Catmull-Rom, separable along x, y, z) ---------------
// grid holds dims[0]*dims[1]*dims[2] values, x fastest. Sets newdims = f*dims
// and out to the refined grid ((f*nx)*(f*ny)*(f*nz) values, x fastest); the
// input values stay at the points whose indices are multiples of f. A grid of
// another size leaves newdims and out untouched; f < 1 gives newdims 0 0 0 and
// an empty out.
void ITP_french(const int *dims, const LargeVector<double> &grid, int *newdims,
                LargeVector<double> &out, int f);

#endif
