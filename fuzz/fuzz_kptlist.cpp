// FERMIKPT and 3DbandKPT written from a structure and a mesh choice, then read
// back as --fsxd and --3dbs read them with the EIGENVAL of a run on them: the
// input holds POSCAR, then the choice ("kpt n1 n2 n3 letter", "kv spacing
// letter" or "ka kppra letter"). Meshes beyond 4096 points, and cells that
// stall spglib's search (beyond_symmetry_search), are passed over (they only
// take longer).
#include "Eigenval.h"
#include "bskpt.h"
#include "harness.h"
#include "kpoint_lists.h"

namespace {

MeshChoice choice_of(const std::string &text) {
  const std::vector<std::string_view> w = split_words(text);
  auto word = [&](std::size_t i) { return i < w.size() ? w[i] : std::string_view("1"); };
  auto letter = [&](std::size_t i) { return i < w.size() && !w[i].empty() ? w[i][0] : 'G'; };
  if (!w.empty() && w[0] == "kv") return mesh_by_spacing(word_to_real(word(1)), letter(2));
  if (!w.empty() && w[0] == "ka") return mesh_by_kppra(word_to_int(word(1)), letter(2));
  return mesh_given({word_to_int(word(1)), word_to_int(word(2)), word_to_int(word(3))}, letter(4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    fuzz::put_file("POSCAR", parts[0]);
    const MeshChoice choice = choice_of(parts[1]);
    const POSCAR pos = read_mesh_structure("POSCAR");
    if (fuzz::beyond_symmetry_search(pos.vec)) return;
    const KMesh mesh = mesh_of_choice(pos, choice);
    if (static_cast<double>(mesh[0]) * mesh[1] * mesh[2] > 4096) return;

    // FERMIKPT: its mesh line reads back, and a run on its points is a full mesh.
    if (fuzz::may_refuse([&] { GetFermiMesh("POSCAR", choice); })) {
      const std::string list = fuzz::get_file("FERMIKPT");
      char letter = 0;
      KMesh back{};
      fuzz::must("reading back the mesh line of FERMIKPT", [&] { return read_mesh_line("FERMIKPT", letter, back); });
      fuzz::check(letter == choice.letter && back == mesh, "FERMIKPT reads back with another mesh");
      const std::vector<Vec3> points = fuzz::listed_kpoints(list);
      fuzz::put_file("EIGENVAL", fuzz::eigenval_of(points, 3));
      fuzz::put_file("KPOINTS", list);
      const EIGENVAL ev = fuzz::must("reading the run on FERMIKPT", [] { return EIGENVAL("EIGENVAL", 0.0); });
      fuzz::must("the Fermi surface of a run on FERMIKPT", [&] {
        ev.TranEigenToXcrysden({1, 2}, 0.0);
        return 0;
      });
      fuzz::check(fuzz::has_file("FERMISURFACE.bxsf"), "no FERMISURFACE.bxsf of a run on FERMIKPT");
    }

    // 3DbandKPT: a run on its points gives one grid value per point.
    if (fuzz::may_refuse([&] { Get3DbandMesh("POSCAR", choice); })) {
      const std::string list = fuzz::get_file("3DbandKPT");
      const std::vector<Vec3> points = fuzz::listed_kpoints(list);
      fuzz::put_file("EIGENVAL", fuzz::eigenval_of(points, 2));
      fuzz::put_file("KPOINTS", list);
      const EIGENVAL ev = fuzz::must("reading the run on 3DbandKPT", [] { return EIGENVAL("EIGENVAL", 0.0); });
      fuzz::must("the 3-D bands of a run on 3DbandKPT", [&] {
        ev.get3dband({1}, 0.0);
        return 0;
      });
      const std::string kx = fuzz::get_file("KX.grd");
      fuzz::check(static_cast<std::size_t>(std::count(kx.begin(), kx.end(), '\n')) == points.size(),
                  "KX.grd of a run on 3DbandKPT has another point count");
    }
  });
  return 0;
}
