#include "acneb.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "outcar.h"
#include "read_write.h"
#include "textio.h"
#include "tools.h"

namespace {

constexpr double kStepPerImage = 0.8;  // Å of end-point distance per suggested image
constexpr double kMaxDistance = 5.0;   // Å; farther end points are refused
constexpr double kRounding = 1e-9;     // Å; distances read from decimal files land on exact values

// Reads a structure with Cartesian positions; ends the process when it cannot be opened.
POSCAR read_cartesian(const std::string &path) {
  POSCAR pos;
  if (!read_poscar_file(path, pos)) fatal(strprintf("%s is open failed\n", path.c_str()));
  if (!structure_is_finite(pos))
    fatal(strprintf("Error: %s holds a number that is not finite.\n", path.c_str()));
  direct_to_carts(pos);
  return pos;
}

// Cartesian displacement of every atom from ini to fin, the shortest one
// modulo the lattice of fin; the plain one when that lattice is singular.
std::vector<Vec3> displacements(const POSCAR &ini, const POSCAR &fin) {
  std::vector<Vec3> d(ini.nant[0]);
  const bool periodic = volume(fin.vec) > 0;
  for (int i = 0; i < ini.nant[0]; ++i) {
    Vec3 r;
    for (int k = 0; k < 3; ++k) r[k] = fin.xyz[i][k] - ini.xyz[i][k];
    if (!periodic) {
      d[i] = r;
      continue;
    }
    Vec3 f = cart_to_frac(fin.vec, r);
    bool wrapped = false;
    for (int k = 0; k < 3; ++k) {
      double shift = std::nearbyint(f[k]);
      if (shift != 0) {
        f[k] -= shift;
        wrapped = true;
      }
    }
    d[i] = wrapped ? frac_to_cart(fin.vec, f) : r;
  }
  return d;
}

// Distances beyond the int range (from huge coordinates) give the largest count.
int suggested_images(double d) {
  double n = (d + kRounding) / kStepPerImage + 0.5;
  return n < static_cast<double>(INT_MAX) ? static_cast<int>(n) : INT_MAX;
}

std::string image_dir(int i) { return strprintf("0%d", i); }

void make_dir(const std::string &name) {
  // Mode 0777 less the umask; an existing one is reused.
  if (!make_output_directory(name)) fatal(strprintf("Error: cannot create the directory %s (%s).\n", name.c_str(), system_reason()));
}

// Copies a file into an image directory: a missing source is reported and
// passed over, a copy that cannot be written ends the run.
void copy_into_image(const std::string &destination, const std::string &source) {
  if (!copy_file(destination.c_str(), source.c_str()) && file_exists(source))
    fatal(strprintf("Error: cannot write %s (%s); no image is written.\n", destination.c_str(), system_reason()));
}

}  // namespace

double neb_similarity(const std::string &a, const std::string &b) {
  POSCAR pa = read_cartesian(a), pb = read_cartesian(b);
  // End points without a cell have no distance (nan, and an image count
  // beyond any, were printed).
  for (const auto &[name, pos] : {std::pair{&a, &pa}, std::pair{&b, &pb}}) {
    const std::string why = structure_defect(*pos);
    if (!why.empty()) refuse("Error: in " + *name + ", " + why + "; no distance.\n");
  }
  if (pa.nant[0] != pb.nant[0])
    fatal(strprintf("The number of atoms in %s and %s are different\n", a.c_str(), b.c_str()));
  double sum = 0;
  for (const Vec3 &d : displacements(pa, pb)) sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  return std::sqrt(sum);
}

void neb_Points(const std::string &ini, const std::string &fin, int n) {
  POSCAR p0 = read_cartesian(ini), p1 = read_cartesian(fin);
  if (p0.nant[0] != p1.nant[0]) refuse("The number of atoms in " + ini + " and " + fin + " are different\n");
  // Images take the species of fin atom by atom: end points of different
  // compositions (same count, other species or order) have no path.
  if (p0.elemsym != p1.elemsym || p0.typenum != p1.typenum)
    refuse("The species of " + ini + " and " + fin + " are different\n");
  // Images are POSCAR files: end points without a cell give none.
  for (const auto &[name, pos] : {std::pair{&ini, &p0}, std::pair{&fin, &p1}}) {
    std::string why = structure_defect(*pos);
    if (!why.empty()) refuse("Error: in " + *name + ", " + why + "; no image written.\n");
  }
  std::vector<Vec3> d = displacements(p0, p1);
  for (int i = 1; i <= n; ++i) {
    POSCAR image = p1;
    for (int a = 0; a < p0.nant[0]; ++a)
      for (int k = 0; k < 3; ++k)
        image.xyz[a][k] = d[a][k] == 0 ? p0.xyz[a][k] : p0.xyz[a][k] + (d[a][k] / (n + 1)) * i;
    image.iflg = 1;
    make_dir(image_dir(i));
    std::string path = image_dir(i) + "/POSCAR";
    if (!write_poscar_file(path, image)) fatal(strprintf("Error: cannot write %s (%s).\n", path.c_str(), system_reason()));
  }
  std::string first = image_dir(0), last = image_dir(n + 1);
  make_dir(first);
  make_dir(last);
  copy_into_image(first + "/POSCAR", ini);
  copy_into_image(first + "/OUTCAR", "ini.OUTCAR");
  copy_into_image(last + "/OUTCAR", "fin.OUTCAR");
  copy_into_image(last + "/POSCAR", fin);
}

bool neb_data(int m, std::string &s) {
  s = "Number    Distance      Energy     Relative Energy     Force\n";
  NebImageValues v;  // values carry over from one image to the next
  double distance = 0, e0 = 0;
  for (int i = 0; i <= m; ++i) {
    std::string path = image_dir(i) + "/OUTCAR";
    if (i == 0 || i == m) v.force = 0;
    if (!outcar_neb_values(path, v)) {
      std::printf("%s is open fail!\n", path.c_str());
      return false;
    }
    distance += i == m && m > 0 ? v.next : v.prev;
    if (i == 0) e0 = v.energy;
    s += strprintf("   %d      %.6lf   %.6lf      %.6lf        %.6lf\n", i, distance, v.energy, v.energy - e0,
                   v.force);
  }
  return true;
}

bool neb_movie(int m, std::string &s) {
  s.clear();
  NebImageValues v;
  for (int i = 0; i <= m; ++i) {
    if (!outcar_neb_values(image_dir(i) + "/OUTCAR", v)) {
      std::puts("ERROR！");
      return false;
    }
    POSCAR pos = read_cartesian(image_dir(i) + (i == 0 || i == m ? "/POSCAR" : "/CONTCAR"));
    append_int(s, pos.nant[0]);
    s += "\nF=";
    append_fixed(s, v.fmax, 0, 6);
    s += "    E=";
    append_fixed(s, v.energy, 0, 6);
    s += "\n";
    int a = 0;
    for (int k = 0; k < pos.nant[1]; ++k)
      for (int j = 0; j < pos.typenum[k]; ++j, ++a) {
        s += pos.elemsym[k];
        for (int c = 0; c < 3; ++c) {
          s += "\t";
          append_fixed(s, pos.xyz[a][c], 0, 6);
        }
        s += "\n";
      }
  }
  return true;
}

namespace {

// The run record of --neb: its sub-options keep nothing between their steps.
struct NebRun {};

// --neb -sim [a b]: distance of the end points and the suggested image count.
void neb_sim(NebRun &, const Args &a) {
  double d = a.n() >= 3 ? neb_similarity(a.w(2), a.w(3)) : neb_similarity("ini", "fin");
  std::printf("The difference between ini and fin is %lf\n", d);
  std::printf("The suggest number of points %d\n", suggested_images(d));
}

// --neb -ins: the image directories between ini and fin.
void neb_ins(NebRun &, const Args &) {
  double d = neb_similarity("ini", "fin");
  if (d <= kMaxDistance + kRounding) {
    int n = suggested_images(d);
    std::printf("The suggest number of points %d\n", n);
    neb_Points("ini", "fin", n);
  } else {
    refuse("Unreasonable structures\n");
  }
}

// --neb -out: neb.dat and movie.xyz of a finished run. Both are made before
// either is written: a missing image file (both messages are printed) leaves
// neither file.
void neb_out(NebRun &, const Args &) {
  double d = neb_similarity("ini", "fin");
  if (d > kMaxDistance + kRounding) refuse("Unreasonable structures\n");
  int n = suggested_images(d);
  std::printf("The suggest number of points %d\n", n);
  std::string data, movie;
  const bool data_made = neb_data(n + 1, data);
  if (!neb_movie(n + 1, movie) || !data_made) stop_after_message();
  if (!write_file("neb.dat", data)) fatal(strprintf("Error: cannot write neb.dat (%s).\n", system_reason()));
  if (!write_file("movie.xyz", movie)) fatal(strprintf("ERROR！Cannot write movie.xyz (%s)!\n", system_reason()));
}

// The sub-options of --neb: spellings, word counts (the sub-option word
// included) and the call.
const std::vector<SubOption<NebRun>> &neb_suboptions() {
  static const std::vector<SubOption<NebRun>> table = {
      {{"-sim"}, 1, kAnyWords, neb_sim},
      {{"-ins"}, 1, kAnyWords, neb_ins},
      {{"-out"}, 1, kAnyWords, neb_out},
  };
  return table;
}

}  // namespace

int neb(int argc, char **argv) {
  const Args a{argc, argv};
  NebRun run;
  if (const SubOption<NebRun> *sub = find_suboption(neb_suboptions(), a)) sub->call(run, a);
  return 0;
}
