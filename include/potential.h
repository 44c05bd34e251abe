// Geometric descriptors of a structure in the language of interatomic
// potentials: bond length, bond-angle cosine and the three-body (angular times
// radial) sum of a Tersoff potential over a POSCAR file (read only).
#ifndef LATTIVOX_POTENTIAL_H
#define LATTIVOX_POTENTIAL_H

// Distance between two Cartesian points (Å).
double bond_length(const double p[3], const double q[3]);

// Cosine of the angle at a between the bonds a->b and a->c (not the angle).
double bond_angle(const double a[3], const double b[3], const double c[3]);

// Tersoff three-body descriptor of the structure in path: the sum over every
// centre i and pair j < k (i, j, k distinct, r_ij and r_ik not above cutoff Å,
// no periodic images) of g(cos theta_ijk) * exp((r_ij - r_ik)^3).
// A file that cannot be opened is refused ("%s IS NOT EXIST!\n", status 1).
double Tersoff_describe(const char *path, double cutoff);

// The angular term g(x) = 1 + c^2/d^2 - c^2/(d^2 + (h - x)^2) of the descriptor
// (Tersoff's carbon parameters); its minimum 1 lies at x = h.
double tersoff_angular(double cos_theta);

#endif
