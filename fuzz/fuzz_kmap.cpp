// KPOINTS_MAPPING_TABLE as --unfold reads it, and as --unka/--unkv/--unkm
// write it: the input holds a table, then NEWKPATH, then redef.in, then the
// path step. The table reads or is refused cleanly; the table written for the
// path and matrix (with NEWKPT) reads back with one row per path point, each
// the point, its folded image and the vector between them.
#include <cmath>

#include "Eigenval.h"
#include "bskpt.h"
#include "harness.h"
#include "tools.h"

namespace {

// A four-atom supercell of Si (two primitive cells along c).
const char *const kSupercell =
    "Si\n5.431\n0 0.5 0.5\n0.5 0 0.5\n1.0 1.0 0\nSi\n4\nDirect\n0 0 0\n0.125 0.125 0.125\n0 0 0.5\n"
    "0.125 0.125 0.625\n";

bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 4);
    fuzz::put_file("KPOINTS_MAPPING_TABLE", parts[0]);
    fuzz::may_refuse([] { (void)read_kpts_mapping_table(); });

    fuzz::put_file("POSCAR", kSupercell);
    fuzz::put_file("NEWKPATH", parts[1]);
    fuzz::put_file("redef.in", parts[2]);
    const double step = parts[3].empty() ? 0.1 : word_to_real(trim_blanks(parts[3]));
    fuzz::put_file("KPOINTS_MAPPING_TABLE", "");

    // The path as the writer samples it (paths beyond 20000 points only take longer).
    const SupercellMap map = read_supercell_map("redef.in");
    double Lp[3][3], Bp[3][3];
    const POSCAR super = read_mesh_structure("POSCAR");
    if (fuzz::beyond_symmetry_search(super.vec)) return;
    map.primitive_rows(super.vec, Lp);
    RecMat(Lp, Bp);
    const PathSampling path = sample_path(read_kpath_points("NEWKPATH"), Bp, step);
    if (path.points.size() > 20000) return;
    getunfoldkpoints("POSCAR", mesh_given({2, 2, 1}, 'G'), step, "redef.in");

    // What was written: one row per point of the sampled path.
    const std::vector<MappingRow> rows =
        fuzz::must("reading back KPOINTS_MAPPING_TABLE", [] { return read_kpts_mapping_table(); });
    fuzz::check(rows.size() == path.points.size(), "KPOINTS_MAPPING_TABLE reads back with another row count");
    double mmax = 0;
    for (const auto &row : map.M) mmax = std::max(mmax, std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const MappingRow &r = rows[i];
      const Vec3 K = map.to_supercell(r.kprim);
      for (int j = 0; j < 3; ++j) {
        const double scale = 1 + std::fabs(path.points[i][j]);
        fuzz::check(near(r.kprim[j], path.points[i][j], 1e-6 * scale),
                    "KPOINTS_MAPPING_TABLE reads back with another path point");
        // As --unfold checks a row against the matrix.
        fuzz::check(near(K[j] - r.ksuper[j] - r.gshift[j], 0.0, 1e-4 * (1 + mmax)),
                    "a row of KPOINTS_MAPPING_TABLE does not fold its point with the matrix of redef.in");
      }
    }
  });
  return 0;
}
