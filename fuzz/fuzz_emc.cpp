// EMC.in as --em reads it, then the run it asks for: the input holds EMC.in,
// then an EIGENVAL. A file read writes EMCKPT (meshes beyond 4096 points are
// passed over: they only take longer); a run made on EMCKPT's points reads
// back as the run of this EMC.in and gives a mass for every direction. The
// EIGENVAL of the input is read against EMC.in as the second run reads it.
#include <cmath>

#include "Eigenval.h"
#include "bskpt.h"
#include "emc.h"
#include "harness.h"
#include "kpoint_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    fuzz::put_file("EMC.in", parts[0]);
    fuzz::put_file("POSCAR", fuzz::kSiliconPoscar);
    EMC emc("EMC.in");
    fuzz::check(static_cast<int>(emc.paths.size()) == emc.npaths &&
                    (emc.npaths == 0 || static_cast<int>(emc.kpoints.size()) == emc.npaths),
                "EMC.in read with lists that do not fit its counts");
    if (emc.npaths == 0) return;
    const POSCAR pos = read_mesh_structure("POSCAR");
    if (fuzz::beyond_symmetry_search(pos.vec)) return;
    const KMesh mesh = mesh_of_choice(pos, mesh_by_spacing(emc.kspacing, emc.mesh_type));
    if (static_cast<double>(mesh[0]) * mesh[1] * mesh[2] > 4096 ||
        static_cast<double>(emc.npts) * emc.npaths > 4096)
      return;

    // The input's own run.
    if (!parts[1].empty()) {
      fuzz::put_file("EIGENVAL", parts[1]);
      std::vector<int> lumo, homo;
      if (fuzz::may_refuse([&] { emc.read_level_emc(0.0, pos.vec, lumo, homo, -1); }))
        fuzz::may_refuse([&] { (void)emc.fitting(0.0); });
    }

    // A run on the points of EMCKPT.
    emc.get_emc_kpath("POSCAR");
    const std::vector<Vec3> points = fuzz::listed_kpoints(fuzz::get_file("EMCKPT"));
    fuzz::put_file("EIGENVAL", fuzz::eigenval_of(points, 6));
    std::vector<int> lumo, homo;
    fuzz::must("reading the run on EMCKPT", [&] {
      emc.read_level_emc(0.0, pos.vec, lumo, homo, 2);
      return 0;
    });
    fuzz::check(homo == std::vector<int>(homo.size(), 2) && lumo == std::vector<int>(lumo.size(), 3) &&
                    !homo.empty(),
                "the bands asked for of a run on EMCKPT");
    fuzz::may_refuse([&] { (void)emc.fitting(0.0); });
  });
  return 0;
}
