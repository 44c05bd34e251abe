// The option dispatcher: one action per run, chosen by the exact spelling of
// the first word; the table below lists every option with the word counts it
// accepts and the call it makes. Also the small actions done here (--del,
// --vol, --atom) and the banners.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bskpt.h"
#include "read_write.h"
#include "structure_operator.h"
#include "textio.h"
#include "tools.h"

namespace {

// The words after the option: w(1) is the first; int/real/letter conversions
// follow strtol/strtod (text that is no number reads as 0).
struct Args {
  int argc;
  char **argv;
  int n() const { return argc - 2; }
  const char *w(int i) const { return i >= 1 && i <= n() ? argv[i + 1] : ""; }
  int i(int k) const { return word_to_int(w(k)); }
  double r(int k) const { return word_to_real(w(k)); }
  char c(int k) const { return w(k)[0]; }
  std::string s(int k) const { return w(k); }
};

constexpr int kAny = 1 << 30;
using Call = std::function<int(const Args &)>;

// One accepted form: a word count range and, where given, the sub-option word w1.
struct Form {
  int min_words;
  int max_words;
  const char *sub;  // required w1, or nullptr
  Call call;
};

struct Option {
  const char *spelling;
  std::vector<Form> forms;
  int nomatch_status;  // status when no form matches the word count
};

// --- actions done by the dispatcher itself ----------------------------------------

int action_del(const Args &a) {
  POSCAR pos;
  if (!read_poscar_file(a.s(1), pos)) {
    std::printf("%s is not exist!\n", a.w(1));
    return 255;
  }
  direct_to_carts(pos);
  int axis = std::strcmp(a.w(3), "x") == 0 ? 0 : std::strcmp(a.w(3), "y") == 0 ? 1 : -1;
  if (axis < 0) {
    std::printf("Axis is wrong! Please check!\n");
    return 255;
  }
  double lo = a.r(4), hi = a.r(5);
  for (int k = 0; k < pos.nant[0];) {
    double c = pos.xyz[k][axis];
    if (lo < c && c < hi)
      pos = delete_atom(pos, k);
    else
      ++k;
  }
  if (!write_poscar_file(a.s(2), pos)) {
    std::printf("%s cannot open \n", a.w(2));
    return 1;
  }
  return 0;
}

// Reads the structure named by w1 (or INPOS); false after the message.
bool read_structure_arg(const Args &a, POSCAR &pos) {
  std::string name = a.n() >= 1 ? a.s(1) : "INPOS";
  if (read_poscar_file(name, pos)) return true;
  std::printf("%s is not exist!\n", name.c_str());
  return false;
}

int action_vol(const Args &a) {
  POSCAR pos;
  if (!read_structure_arg(a, pos)) return 255;
  std::printf("%lf\n", volume(pos.vec));
  return 0;
}

int action_atom(const Args &a) {
  POSCAR pos;
  if (!read_structure_arg(a, pos)) return 255;
  if (!write_file("ATOM_NUM", strprintf("%d\n", pos.nant[0]))) {
    std::printf("ATOM_NUM cannot open \n");
    return 1;
  }
  return 0;
}

// Forms of the k-path options: [points] or in out [points]; INPOS, PRIMPOS, 20.
std::vector<Form> kpath_forms(void (*handler)(const std::string &, const std::string &, int)) {
  return {{0, 0, nullptr, [=](const Args &) { handler("INPOS", "PRIMPOS", 20); return 0; }},
          {1, 1, nullptr, [=](const Args &a) { handler("INPOS", "PRIMPOS", a.i(1)); return 0; }},
          {2, 2, nullptr, [=](const Args &a) { handler(a.s(1), a.s(2), 20); return 0; }},
          {3, 3, nullptr, [=](const Args &a) { handler(a.s(1), a.s(2), a.i(3)); return 0; }}};
}

// --- the option table, in the order the spellings are compared ---------------------

const std::vector<Option> &option_table() {
  static const std::vector<Option> table = {
      {"--prim",
       {{0, 0, nullptr, [](const Args &) { EV_primitive("INPOS", "PRIMPOS"); return 0; }},
        {2, 2, nullptr, [](const Args &a) { EV_primitive(a.s(1), a.s(2)); return 0; }}},
       0},
      {"--unit",
       {{0, 0, nullptr, [](const Args &) { EV_unitcell("INPOS", "UNITPOS"); return 0; }},
        {2, 2, nullptr, [](const Args &a) { EV_unitcell(a.s(1), a.s(2)); return 0; }}},
       0},
      {"--symm",
       {{0, 0, nullptr, [](const Args &) { EV_get_symmetry("INPOS"); return 0; }},
        {1, 1, nullptr, [](const Args &a) { EV_get_symmetry(a.s(1)); return 0; }}},
       0},
      {"--ieee",
       {{0, 0, nullptr, [](const Args &) { EV_recell("INPOS", "IEEEPOS"); return 0; }},
        {2, 2, nullptr, [](const Args &a) { EV_recell(a.s(1), a.s(2)); return 0; }}},
       0},
      {"--kpt3d", kpath_forms(bandskpt_3d), 0},
      {"--kpt2d", kpath_forms(bandskpt_2d), 0},
      {"--del", {{5, 5, nullptr, action_del}}, 255},
      {"--vol", {{0, kAny, nullptr, action_vol}}, 0},
      {"--atom", {{0, kAny, nullptr, action_atom}}, 0},
  };
  return table;
}

void print_banner() {
  std::puts("LATTIVOX Version 1.0.0 (2022.7.16)");
  std::puts("An efficient program for high - throughput first principles computations as partner of VASP code.");
  std::puts("Written by the LATTIVOX developers.");
  std::puts("Please send problem reports and suggestions to the LATTIVOX developers' issue tracker.");
}

void print_version() {
  std::puts(" LATTIVOX version 1.0.0 (2022.7.16)\n");
  std::puts(" LATTIVOX - an efficient program for simple and efficient");
  std::puts(" high-throughput computations as partner of VASP code.");
  std::puts(" Written by the LATTIVOX developers.");
}

void print_license() {
  std::puts(" LATTIVOX version 1.0.0 (2022.7.16)");
  std::puts(" This program is distributed in the hope that it will be useful,");
  std::puts(" but WITHOUT ANY WARRANTY; without even the implied warranty of");
  std::puts(" MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    print_banner();
    return 0;
  }
  const char *option = argv[1];
  if (!std::strcmp(option, "-v") || !std::strcmp(option, "-version")) {
    print_version();
    return 0;
  }
  if (!std::strcmp(option, "-l") || !std::strcmp(option, "-license")) {
    print_license();
    return 0;
  }
  for (int k = 2; k < argc; ++k)
    if (std::strlen(argv[k]) > kMaxLine) {
      std::printf("Error: word %d is longer than %zu characters.\n", k - 1, kMaxLine);
      return 1;
    }
  Args args{argc, argv};
  for (const Option &opt : option_table()) {
    if (std::strcmp(option, opt.spelling) != 0) continue;
    for (const Form &f : opt.forms) {
      if (args.n() < f.min_words || args.n() > f.max_words) continue;
      if (f.sub && std::strcmp(args.w(1), f.sub) != 0) continue;
      int status = f.call(args);
      std::fflush(stdout);
      return status;
    }
    return opt.nomatch_status;
  }
  return 0;
}
