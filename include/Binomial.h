// Quadratic least-squares fits of the effective-mass commands: the parabola
// E(k) = c0 + c1 k + c2 k^2 through a few (k, E) pairs near a band extremum,
// its coefficient of determination R^2 and the mass its curvature gives. The
// fit itself is the shared rank-revealing polynomial fit of least_squares.h.
#ifndef LATTIVOX_BINOMIAL_H
#define LATTIVOX_BINOMIAL_H

#include <string>
#include <vector>

// Unit conversions of both effective-mass commands: energies in eV and path
// distances in 1/Å (2π included) become hartree and 1/bohr, so that a parabola
// E = c2 k^2 belongs to the mass 1 / (2 c2) in units of the electron mass.
constexpr double kHartreePerEV = 0.036749;
constexpr double kBohrPerAngstrom = 0.5291772108;

// The Effective_Mass file of both effective-mass commands is made of blocks:
// mass_block_head (the summary line, the number of fitted points and the
// band indices), the mass lines of the command, then mass_block_end (the
// summary line and an empty line).
std::string mass_block_head(int points, int lumo, int homo);
std::string mass_block_end();
// The parts of mass_block_head: the summary line with the number of fitted
// points, and the band indices ("Band Index<spin>:", spin empty or a tag
// such as "_UP"), for blocks of several spins.
std::string mass_block_head(int points);
std::string band_index_line(int lumo, int homo, const std::string &spin = "");

// Least-squares polynomial of ex coefficients (c0, c1, ... lowest power first)
// through the first n points of x and y, into c. False (c empty) when n is
// beyond either vector, n < ex, ex outside 2 .. 256, a value is not finite, or the points do
// not determine every coefficient (fewer than ex distinct abscissae): a
// degenerate fit is refused, never returned as NaNs or infinities.
bool EMatrix(const std::vector<double> &x, const std::vector<double> &y, int n, int ex, std::vector<double> &c);
// The least-squares solve of EMatrix on all points of x and y (equal lengths),
// through the rank-revealing solver of least_squares.h; false (c empty) as above.
bool CalEquation(int ex, const std::vector<double> &x, const std::vector<double> &y, std::vector<double> &c);

// R^2 of the parabola c0 + c1 x + c2 x^2 (c holds at least three values) on
// the points of x: 1 - SS_res / SS_tot, the mean taken over all of y (y holds
// at least as many values as x). Points that share one y value (SS_tot 0 up to
// rounding) give 1 when the parabola meets every point to rounding and
// -infinity otherwise.
double cal_R2(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &c);

// Mass in units of the electron mass of a parabola fitted to the first n
// points of x (1/bohr) and y (hartree): 1 / (2 c2). A curvature that moves the
// fitted energies by less than 1e-9 of their size across the points (a flat
// band, c2 zero up to rounding) gives +infinity.
double mass_of_parabola(const std::vector<double> &x, const std::vector<double> &y, int n,
                        const std::vector<double> &c);

#endif
