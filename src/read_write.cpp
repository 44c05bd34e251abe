#include "read_write.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tools.h"

const char *const elemtable[kElements] = {
    "Nv", "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si",
    "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu",
    "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru",
    "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr",
    "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",
    "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf",
    "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og"};

void POSCAR::resize(int natoms, int nspecies) {
  nant[0] = natoms;
  nant[1] = nspecies;
  typenum.resize(nspecies);
  elemnum.resize(nspecies);
  elemsym.resize(nspecies);
  xyz.resize(natoms);
  fix.resize(natoms, Flags3{'T', 'T', 'T'});
}

// --- element table ----------------------------------------------------------------

bool getAtomNum(const std::string &symbol, int &z) {
  for (int m = 0; m < kElements; ++m)
    if (symbol == elemtable[m]) {
      z = m;
      return true;
    }
  if (all_digits(symbol) && symbol.size() <= 3) {
    int m = word_to_int(symbol);
    if (m >= 1 && m < kElements) {
      z = m;
      return true;
    }
  }
  return false;
}

std::string getAtomSym(int z) {
  if (z < 0 || z >= kElements) return std::string();
  return elemtable[z];
}

// --- coordinates ---------------------------------------------------------------------

Vec3 frac_to_cart(const double vec[3][3], const Vec3 &f) {
  Vec3 r;
  for (int j = 0; j < 3; ++j) r[j] = f[0] * vec[0][j] + f[1] * vec[1][j] + f[2] * vec[2][j];
  return r;
}

Vec3 cart_to_frac(const double vec[3][3], const Vec3 &r) {
  double inv[3][3];
  if (!inverse3(vec, inv)) return r;
  return frac_to_cart(inv, r);
}

void direct_to_carts(int &iflg, const double vec[3][3], std::vector<Vec3> &xyz, const int *nant) {
  if (iflg != 0) return;
  for (int i = 0; i < nant[0]; ++i) xyz[i] = frac_to_cart(vec, xyz[i]);
  iflg = 1;
}

// Whether lattice rows a span a volume: |det| above 1e-10 of the product of
// their lengths, a relative volume far below any crystal and far above
// rounding (two equal rows give a determinant of 0 or of rounding size).
static bool spans_volume(const double a[3][3]) {
  double lengths = 1.0;
  for (int i = 0; i < 3; ++i) lengths *= norm3(a[i]);
  const double v = std::fabs(det3(a));
  return std::isfinite(v) && std::isfinite(lengths) && v > 1e-10 * lengths;
}

void carts_to_direct(int &iflg, const double vec[3][3], std::vector<Vec3> &xyz, const int *nant) {
  double inv[3][3];
  // A cell of no volume keeps its Cartesian positions, whatever rounding
  // makes of its determinant.
  if (iflg != 1 || !spans_volume(vec) || !inverse3(vec, inv)) return;
  for (int i = 0; i < nant[0]; ++i) xyz[i] = frac_to_cart(inv, xyz[i]);
  iflg = 0;
}

void direct_to_carts(POSCAR &pos) { direct_to_carts(pos.iflg, pos.vec, pos.xyz, pos.nant); }
void carts_to_direct(POSCAR &pos) { carts_to_direct(pos.iflg, pos.vec, pos.xyz, pos.nant); }

// --- text reader ------------------------------------------------------------------------

namespace {

// Wording of the mode-line warnings of the two reader forms.
struct ReaderWords {
  const char *mode_error;   // mode line with a letter other than S, D, C
  const char *coord_error;  // coordinate line after "Selective" with a letter other than D, C
};
const ReaderWords kRecordWords = {"Error with poscar.ifix and poscar.iflg!",
                                  "Error with poscar.iflg!"};
const ReaderWords kArrayWords = {"Error with ifix and iflg!", "Error with iflg!"};

std::string_view next_line(TextReader &in, const char *what) {
  std::string_view line;
  if (!in.getline(line)) {
    fatal(strprintf("Error: %s ends before its %s (line %d).\n", in.name().c_str(), what,
                    in.line_number() + 1));
  }
  if (line.size() > kMaxLine) fatal_at(in, "line longer than 1023 characters");
  return line;
}

char first_letter(std::string_view line) {
  auto words = split_words(line);
  if (words.empty()) return '\0';
  return static_cast<char>(std::toupper(static_cast<unsigned char>(words[0][0])));
}

// A word for a message: bytes outside printable ASCII as "\xNN".
std::string printable_text(std::string_view word) {
  std::string out;
  for (unsigned char c : word) out += c >= ' ' && c < 127 ? std::string(1, static_cast<char>(c)) : strprintf("\\x%02X", c);
  return out;
}

// Species word as VASP writes it ("Fe", "Fe_pv", "Fe/1a2b") reduced to its symbol.
std::string species_symbol(const TextReader &in, std::string_view word) {
  std::string w(word);
  if (all_digits(w) && w.size() <= 2) return w;  // an atomic number, or a VASP 4 count line
  std::size_t cut = w.find_first_of("_/.");
  if (cut != std::string::npos) w.resize(cut);
  // Non-ASCII bytes are no symbol to carry into the outputs (control bytes
  // never come here: the line reader refuses them).
  bool printable = std::all_of(w.begin(), w.end(), [](unsigned char c) { return c > ' ' && c < 127; });
  if (w.empty() || w.size() > 2 || !printable)
    fatal_at(in, "species symbol '" + printable_text(word) + "' is not an element symbol");
  return w;
}

void parse_structure(TextReader &in, POSCAR &pos, const ReaderWords &words) {
  pos = POSCAR();
  pos.ifix = 0;
  pos.iflg = 0;
  std::string_view line = next_line(in, "title line");
  pos.title = std::string(line.substr(0, std::min<std::size_t>(line.size(), kTitleLength)));

  line = next_line(in, "scale line");
  double scale;
  if (parse_doubles(line, &scale, 1) != 1) fatal_at(in, "the scale factor is not a number");
  // VASP 6 also reads three factors, one per Cartesian direction: taken as
  // the first alone they would give another cell.
  double factors[4];
  if (parse_doubles(line, factors, 4) == 3 && !(factors[1] == factors[0] && factors[2] == factors[0]))
    fatal_at(in, "the scale line holds three different factors (one per Cartesian direction); this program reads "
                 "one scale factor or a volume: give the lattice scaled");
  for (int i = 0; i < 3; ++i) {
    line = next_line(in, "lattice vectors");
    if (parse_doubles(line, pos.vec[i], 3) != 3) fatal_at(in, "a lattice vector needs three numbers");
  }
  // The scale factor multiplies the lattice (a negative value is the volume).
  double s = scale;
  if (scale < 0) {
    double v = std::fabs(det3(pos.vec));
    if (v == 0.0) fatal_at(in, "singular lattice");
    s = std::cbrt(-scale / v);
  }
  if (s == 0.0) fatal_at(in, "the scale factor is 0");

  line = next_line(in, "species line");
  const std::string species_line(line);
  auto symbols = split_words(line);
  if (symbols.empty()) fatal_at(in, "no species symbols");
  if (static_cast<int>(symbols.size()) > kMaxSpecies)
    fatal_at(in, strprintf("%zu species, more than the %d this program handles", symbols.size(),
                           kMaxSpecies));
  int nspecies = static_cast<int>(symbols.size());

  line = next_line(in, "count line");
  auto counts = split_words(line);
  // The VASP 4 layout has no species line: line 6 holds the counts and line 7
  // the coordinate mode (or the selective-dynamics line).
  const bool numbers_only =
      std::all_of(symbols.begin(), symbols.end(), [](std::string_view w) { return all_digits(w); });
  if (numbers_only && (counts.empty() || !all_digits(counts[0])))
    fatal(strprintf("Error: %s has no species line (line 6 holds the atom counts, as in the VASP 4 layout): add "
                    "a line of element symbols before the counts.\n",
                    in.name().c_str()));
  // One count per species: a count line of more or fewer numbers than the
  // species line belongs to another structure, or lacks a line. The counts
  // are the whole numbers the line begins with; words after them (a comment)
  // are no counts.
  std::vector<long> numbers;
  long value;
  while (numbers.size() < counts.size() && is_integer_word(counts[numbers.size()], value)) numbers.push_back(value);
  const int found = static_cast<int>(numbers.size());
  const bool more = found > nspecies, fewer = found < nspecies;
  std::string mismatch;
  if (more || fewer)
    mismatch = strprintf("the count line (line %d: \"%s\") holds %d %s for the %d species of line %d (\"%s\")",
                         in.line_number(), printable_text(trim_blanks(line)).c_str(), found,
                         found == 1 ? "number" : "numbers", nspecies, in.line_number() - 1,
                         printable_text(trim_blanks(species_line)).c_str());
  if (more) fatal(strprintf("Error: in %s, %s.\n", in.name().c_str(), mismatch.c_str()));
  std::vector<int> typenum(nspecies);
  long total = 0;
  for (int k = 0; k < nspecies; ++k) {
    const long c = k < found ? numbers[k] : 0;
    if (c <= 0)
      fatal(strprintf("Error: found %i atom for ion type %i in %s (Line %i)%s.\n",
                      static_cast<int>(std::max<long>(c, INT_MIN)), k + 1, in.name().c_str(), 7,
                      fewer ? (": " + mismatch).c_str() : ""));
    typenum[k] = static_cast<int>(std::min<long>(c, kMaxAtoms + 1));
    total = c > LONG_MAX - total ? LONG_MAX : total + c;  // huge counts must not wrap
  }
  if (total > kMaxAtoms)
    fatal_at(in, strprintf("%ld atoms, more than the %d this program handles", total, kMaxAtoms));

  pos.resize(static_cast<int>(total), nspecies);
  pos.typenum = typenum;
  for (int k = 0; k < nspecies; ++k) {
    pos.elemsym[k] = species_symbol(in, symbols[k]);
    int z = 0;
    if (!getAtomNum(pos.elemsym[k], z))
      warn("Warning: '" + pos.elemsym[k] + "' in " + in.name() + " is not an element symbol.\n");
    pos.elemnum[k] = z;
  }

  line = next_line(in, "coordinate-mode line");
  switch (first_letter(line)) {
  case 'S':
    pos.ifix = 0;
    line = next_line(in, "coordinate-mode line");
    switch (first_letter(line)) {
    case 'D': pos.iflg = 0; break;
    case 'C': pos.iflg = 1; break;
    default: warn(std::string(words.coord_error) + "\n"); pos.iflg = 0; break;
    }
    break;
  case 'D': pos.ifix = 1; pos.iflg = 0; break;
  case 'C': pos.ifix = 1; pos.iflg = 1; break;
  default:
    fatal(strprintf("%s\nError: %s has no Selective, Direct or Cartesian line (line %d).\n",
                    words.mode_error, in.name().c_str(), in.line_number()));
  }

  for (int i = 0; i < pos.nant[0]; ++i) {
    std::string_view l;
    if (!in.getline(l))
      fatal(strprintf("Error: %s ends after %d of its %d atoms.\n", in.name().c_str(), i, pos.nant[0]));
    if (l.size() > kMaxLine) fatal_at(in, "line longer than 1023 characters");
    const char *p = l.data();
    const char *e = p + l.size();
    for (int j = 0; j < 3; ++j)
      if (!parse_double(p, e, pos.xyz[i][j]))
        fatal_at(in, strprintf("atom %d needs three coordinates", i + 1));
    if (pos.ifix == 0) {
      for (int j = 0; j < 3; ++j) {
        while (p < e && (*p == ' ' || *p == '\t')) ++p;
        if (p >= e || *p == '\r') fatal_at(in, strprintf("atom %d needs three T/F flags", i + 1));
        pos.fix[i][j] = *p++;
      }
    } else {
      pos.fix[i] = Flags3{'T', 'T', 'T'};
    }
  }

  if (s != 1.0) {
    for (auto &row : pos.vec)
      for (double &x : row) x *= s;
    if (pos.iflg == 1)
      for (auto &r : pos.xyz)
        for (double &x : r) x *= s;
  }
  pos.latt = 1.0;
  pos.scale = s;
  carts_to_direct(pos);
}

}  // namespace

int readposcar(TextReader &in, POSCAR &pos) {
  parse_structure(in, pos, kRecordWords);
  return 0;
}

bool read_poscar_file(const std::string &path, POSCAR &pos) {
  TextReader in;
  // Line by line: a file that is no structure stops at its first long line,
  // and lines after the last atom are never read.
  if (!in.open_lines(path, kMaxLine)) return false;
  readposcar(in, pos);
  return true;
}

// "  %16.9lf %16.9lf %16.9lf" of a lattice or position row.
static void append_row(std::string &out, const double *row) {
  out += ' ';
  for (int j = 0; j < 3; ++j) {
    out += ' ';
    append_fixed(out, row[j], 16, 9);
  }
}

int savposcar(std::string &out, const POSCAR &pos) {
  out += pos.title;
  out += " \n";
  append_fixed(out, pos.latt, 16, 9);
  out += " \n";
  for (int i = 0; i < 3; ++i) {
    append_row(out, pos.vec[i]);
    out += " \n";
  }
  for (int k = 0; k < pos.nant[1]; ++k) {
    out += "    ";
    out += pos.elemsym[k];
    out += "  ";
  }
  out += "\n";
  for (int k = 0; k < pos.nant[1]; ++k) {
    out += " ";
    append_int(out, pos.typenum[k], 5);
    out += " ";
  }
  out += "\n";
  if (pos.ifix == 0) out += "Select \n";
  if (pos.iflg == 0)
    out += "Direct \n";
  else if (pos.iflg == 1)
    out += "Cartes \n";
  else
    out += " Wrong with flag read from kestrun.x!! \n";
  for (int i = 0; i < pos.nant[0]; ++i) {
    append_row(out, pos.xyz[i].data());
    if (pos.ifix == 0) {
      for (int j = 0; j < 3; ++j) {
        out += ' ';
        out += pos.fix[i][j];
      }
    }
    out += " \n";
  }
  return 0;
}

bool write_poscar_file(const std::string &path, const POSCAR &pos, bool keep_file) {
  std::string text;
  savposcar(text, pos);
  return write_file(path, text, keep_file);
}

// --- separate-array form ---------------------------------------------------------------

void poscar_to_arrays(const POSCAR &pos, char *title, double &latt, int &ifix, int &iflg,
                      int *nant, int *typenum, int *elemnum, char (*elemsym)[3],
                      double (*vec)[3], double (*xyz)[3], char (*fix)[3]) {
  std::size_t n = std::min<std::size_t>(pos.title.size(), kTitleLength);
  std::memcpy(title, pos.title.data(), n);
  title[n] = '\0';
  latt = pos.latt;
  ifix = pos.ifix;
  iflg = pos.iflg;
  nant[0] = pos.nant[0];
  nant[1] = pos.nant[1];
  for (int k = 0; k < pos.nant[1]; ++k) {
    typenum[k] = pos.typenum[k];
    elemnum[k] = pos.elemnum[k];
    std::snprintf(elemsym[k], 3, "%s", pos.elemsym[k].c_str());
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) vec[i][j] = pos.vec[i][j];
  for (int i = 0; i < pos.nant[0]; ++i)
    for (int j = 0; j < 3; ++j) {
      xyz[i][j] = pos.xyz[i][j];
      fix[i][j] = pos.fix[i][j];
    }
}

POSCAR arrays_to_poscar(const char *title, double latt, int ifix, int iflg, const int *nant,
                        const int *typenum, const int *elemnum, const char (*elemsym)[3],
                        const double (*vec)[3], const double (*xyz)[3], const char (*fix)[3]) {
  POSCAR pos;
  pos.title = title;
  pos.latt = latt;
  pos.ifix = ifix;
  pos.iflg = iflg;
  pos.resize(nant[0], nant[1]);
  for (int k = 0; k < nant[1]; ++k) {
    pos.typenum[k] = typenum[k];
    pos.elemnum[k] = elemnum[k];
    pos.elemsym[k] = std::string(elemsym[k], strnlen(elemsym[k], 3));
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pos.vec[i][j] = vec[i][j];
  for (int i = 0; i < nant[0]; ++i)
    for (int j = 0; j < 3; ++j) {
      pos.xyz[i][j] = xyz[i][j];
      pos.fix[i][j] = fix[i][j];
    }
  return pos;
}

int readposcar(TextReader &in, char *title, double &latt, int &ifix, int &iflg, int *nant,
               int *typenum, int *elemnum, char (*elemsym)[3], double (*vec)[3],
               double (*xyz)[3], char (*fix)[3]) {
  POSCAR pos;
  parse_structure(in, pos, kArrayWords);
  poscar_to_arrays(pos, title, latt, ifix, iflg, nant, typenum, elemnum, elemsym, vec, xyz, fix);
  return 0;
}

int savposcar(std::string &out, const char *title, double latt, int ifix, int iflg,
              const int *nant, const int *typenum, const int *elemnum,
              const char (*elemsym)[3], const double (*vec)[3], const double (*xyz)[3],
              const char (*fix)[3]) {
  return savposcar(out, arrays_to_poscar(title, latt, ifix, iflg, nant, typenum, elemnum, elemsym,
                                         vec, xyz, fix));
}

// --- binary form ---------------------------------------------------------------------------

namespace {
#pragma pack(push, 1)
struct BinHeader {
  char title[80];
  int32_t natoms, nspecies, ifix, iflg;
  double latt;
  double vec[3][3];
};
struct BinAtom {
  double xyz[3];
  char fix[3];
  char pad[5];
};
#pragma pack(pop)
static_assert(sizeof(BinHeader) == 176, "binary header is 176 bytes");
static_assert(sizeof(BinAtom) == 32, "binary atom record is 32 bytes");
}  // namespace

int readposbin(std::FILE *fp, POSCAR &pos) {
  BinHeader h;
  if (std::fread(&h, sizeof h, 1, fp) != 1) {
    warn(perror_text("read file failed.\n"));
    return 1;
  }
  if (h.natoms < 0 || h.natoms > kMaxAtoms || h.nspecies < 0 || h.nspecies > kMaxSpecies) {
    warn(strprintf("read file failed: counts beyond %d atoms or %d species.\n", kMaxAtoms, kMaxSpecies));
    return 1;
  }
  pos = POSCAR();
  h.title[79] = '\0';
  pos.title = h.title;
  pos.ifix = h.ifix;
  pos.iflg = h.iflg;
  pos.latt = h.latt;
  std::memcpy(pos.vec, h.vec, sizeof h.vec);
  pos.resize(h.natoms, h.nspecies);
  for (int k = 0; k < h.nspecies; ++k) {
    int32_t pair[2] = {0, 0};
    if (std::fread(pair, sizeof pair, 1, fp) != 1) return 1;
    pos.elemnum[k] = pair[0];
    pos.elemsym[k] = getAtomSym(pair[0]);
    pos.typenum[k] = pair[1];
  }
  for (int i = 0; i < h.natoms; ++i) {
    BinAtom a;
    if (std::fread(&a, sizeof a, 1, fp) != 1) return 1;
    for (int j = 0; j < 3; ++j) {
      pos.xyz[i][j] = a.xyz[j];
      pos.fix[i][j] = pos.ifix == 0 ? a.fix[j] : 'T';
    }
  }
  return 0;
}

int savposbin(std::FILE *fp, POSCAR &pos) {
  BinHeader h;
  std::memset(&h, 0, sizeof h);
  std::snprintf(h.title, sizeof h.title, "%s", pos.title.c_str());
  h.natoms = pos.nant[0];
  h.nspecies = pos.nant[1];
  h.ifix = pos.ifix;
  h.iflg = pos.iflg;
  h.latt = pos.latt;
  std::memcpy(h.vec, pos.vec, sizeof h.vec);
  std::fwrite(&h, sizeof h, 1, fp);
  for (int k = 0; k < pos.nant[1]; ++k) {
    int z = 0;
    getAtomNum(pos.elemsym[k], z);
    pos.elemnum[k] = z;
    int32_t pair[2] = {z, pos.typenum[k]};
    std::fwrite(pair, sizeof pair, 1, fp);
  }
  for (int i = 0; i < pos.nant[0]; ++i) {
    BinAtom a;
    std::memset(&a, 0, sizeof a);
    for (int j = 0; j < 3; ++j) {
      a.xyz[j] = pos.xyz[i][j];
      if (pos.ifix == 0) a.fix[j] = pos.fix[i][j];
    }
    std::fwrite(&a, sizeof a, 1, fp);
  }
  return 0;
}

// --- deletion and vacuum ------------------------------------------------------------------

POSCAR delete_atom(const POSCAR &pos, int k) {
  if (k < 0 || k >= pos.nant[0]) return pos;
  POSCAR out = pos;
  out.xyz.erase(out.xyz.begin() + k);
  out.fix.erase(out.fix.begin() + k);
  int first = 0;
  for (int s = 0; s < pos.nant[1]; ++s) {
    if (k < first + pos.typenum[s]) {
      out.typenum[s] -= 1;
      break;
    }
    first += pos.typenum[s];
  }
  out.nant[0] = pos.nant[0] - 1;
  drop_empty_species(out);
  return out;
}

void drop_empty_species(POSCAR &pos) {
  int kept = 0;
  for (int s = 0; s < pos.nant[1]; ++s) {
    if (pos.typenum[s] <= 0) continue;
    pos.typenum[kept] = pos.typenum[s];
    pos.elemnum[kept] = pos.elemnum[s];
    pos.elemsym[kept] = pos.elemsym[s];
    ++kept;
  }
  pos.typenum.resize(kept);
  pos.elemnum.resize(kept);
  pos.elemsym.resize(kept);
  pos.nant[1] = kept;
}

bool determine_has_vacuum_slab(POSCAR pos, int axis) {
  carts_to_direct(pos);
  if (pos.nant[0] <= 0) return false;
  std::vector<double> c(pos.nant[0]);
  for (int i = 0; i < pos.nant[0]; ++i) c[i] = pos.xyz[i][axis];
  std::sort(c.begin(), c.end());
  // The empty space is measured across the layers: a fraction of lattice
  // vector `axis` spans that fraction of the spacing of the lattice planes
  // the two other vectors span (the volume over their parallelogram's area),
  // not of the vector's length when it leans.
  double normal[3];
  cross(pos.vec[(axis + 1) % 3], pos.vec[(axis + 2) % 3], normal);
  const double area = norm3(normal);
  const double L = area > 0 ? std::fabs(det3(pos.vec)) / area : 0.0;
  if (c.front() == c.back()) return L >= 9.0;
  if (L - (c.back() - c.front()) * L >= 9.0) return true;
  for (std::size_t i = 0; i + 1 < c.size(); ++i)
    if ((c[i + 1] - c[i]) * L >= 9.0) return true;
  return false;
}

void has_vacuum_slab_or_not(const POSCAR &pos, bool vacuum[3]) {
  for (int i = 0; i < 3; ++i) vacuum[i] = determine_has_vacuum_slab(pos, i);
}

// --- soundness of a structure read ----------------------------------------------------

bool structure_is_finite(const POSCAR &pos) {
  bool finite = all_finite(&pos.vec[0][0], 9);
  for (int i = 0; i < pos.nant[0] && i < static_cast<int>(pos.xyz.size()); ++i)
    finite = finite && all_finite(pos.xyz[i].data(), 3);
  return finite;
}

namespace {
constexpr double kShortestRow = 0.1;       // Angstrom: shortest lattice vector of a sound cell
constexpr double kLongestRow = 1e6;        // Angstrom: longest one
constexpr double kMostLengthRatio = 1e6;  // longest over shortest lattice vector of a sound cell
constexpr double kLeastFlatness = 1e-6;   // least volume of a sound cell over the product of its row lengths
}  // namespace

namespace {

// The shortest row of the lattice reduced by Lenstra, Lenstra and Lovasz
// (factor 3/4): at most twice the length of the lattice's shortest vector,
// and never shorter. 0 when the reduction does not settle.
double reduced_shortest(const double rows[3][3]) {
  double b[3][3];
  std::memcpy(b, rows, sizeof b);
  int k = 1;
  for (int steps = 0; k < 3; ++steps) {
    if (steps > 100000) return 0.0;
    // Gram-Schmidt of the rows.
    double orth[3][3], norm[3], mu[3][3] = {};
    for (int i = 0; i < 3; ++i) {
      std::memcpy(orth[i], b[i], sizeof orth[i]);
      for (int j = 0; j < i; ++j) {
        mu[i][j] = dot3(b[i], orth[j]) / norm[j];
        for (int c = 0; c < 3; ++c) orth[i][c] -= mu[i][j] * orth[j][c];
      }
      norm[i] = dot3(orth[i], orth[i]);
      if (!(norm[i] > 0)) return 0.0;
    }
    // Row k less the nearest multiples of the rows before it.
    for (int j = k - 1; j >= 0; --j) {
      const double q = std::round(mu[k][j]);
      if (q == 0) continue;
      for (int c = 0; c < 3; ++c) b[k][c] -= q * b[j][c];
      for (int i = 0; i < j; ++i) mu[k][i] -= q * mu[j][i];
      mu[k][j] -= q;
    }
    if (norm[k] >= (0.75 - mu[k][k - 1] * mu[k][k - 1]) * norm[k - 1]) {
      ++k;
    } else {
      std::swap(b[k], b[k - 1]);
      k = std::max(k - 1, 1);
    }
  }
  return std::sqrt(std::min({dot3(b[0], b[0]), dot3(b[1], b[1]), dot3(b[2], b[2])}));
}

}  // namespace

std::string lattice_defect(const double vec[3][3]) {
  // The lattice as the writer keeps it (nine decimals): a cell of rows near
  // 1e-9 Angstrom would come out flat or empty.
  double kept[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) kept[i][j] = std::round(vec[i][j] * 1e9) / 1e9;
  if (!spans_volume(kept)) return "the lattice vectors span no volume";
  // No crystal's cell has a row shorter than the shortest bond (an atom that
  // close to its own image) or longer than 0.1 mm (the symmetry search then
  // works below the rounding of the positions), is a million times longer
  // one way than another,
  // or a million times thinner than its sides (its volume against the product
  // of their lengths); the symmetry search on such a cell runs for minutes,
  // or fails in its own code.
  const double lengths[3] = {norm3(kept[0]), norm3(kept[1]), norm3(kept[2])};
  const double shortest = *std::min_element(lengths, lengths + 3);
  if (shortest < kShortestRow)
    return strprintf("a lattice vector is %g Angstrom long, shorter than any bond", shortest);
  const double longest = *std::max_element(lengths, lengths + 3);
  if (longest > kLongestRow) return strprintf("a lattice vector is %g Angstrom long, longer than any cell", longest);
  if (longest > kMostLengthRatio * shortest)
    return "the lattice vectors differ in length by more than a factor of a million";
  if (std::fabs(det3(kept)) < kLeastFlatness * lengths[0] * lengths[1] * lengths[2])
    return "the lattice vectors are nearly coplanar (the cell is a million times thinner than its sides)";
  // Rows that nearly cancel make a short vector of the lattice all the same.
  const double reduced = reduced_shortest(kept);
  if (reduced < kShortestRow)
    return strprintf("the lattice holds a vector %.2g Angstrom long (rows that nearly cancel), shorter than any bond",
                     reduced);
  return "";
}

std::string structure_defect(const POSCAR &pos) {
  if (!structure_is_finite(pos)) return "the structure holds a number that is not finite";
  return lattice_defect(pos.vec);
}
