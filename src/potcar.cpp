// POTCAR assembly and the pre-run check.
#include "potcar.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read_write.h"
#include "textio.h"
#include "tools.h"

namespace {

constexpr const char *kPotcar = "POTCAR";
const char *const kFunctionals[] = {"-PBE", "-LDA", "-GGA"};
const char *const kSuffixWords[] = {"s", "d", "h", "sv", "pv", "GW"};

bool is_functional(const std::string &w) {
  for (const char *f : kFunctionals)
    if (w == f) return true;
  return false;
}

bool is_suffix(const std::string &w) {
  for (const char *s : kSuffixWords)
    if (w == s) return true;
  return false;
}

const char *const kUnchanged = "POTCAR is left as it was.\n";

// The element a POTCAR line "VRHFIN =Fe: d7 s1" names (Fe): the text between
// its '=' and ':' without blanks.
std::string vrhfin_element(std::string_view line) {
  std::string name;
  bool taking = false;
  for (char c : line) {
    if (c == ':') break;
    if (c == '=')
      taking = true;
    else if (taking && c != ' ')
      name += c;
  }
  return name;
}

// Bytes read at both ends of a library file to tell a POTCAR dataset: its
// header (the VRHFIN line is among the first lines) and its last line.
constexpr std::size_t kDatasetEnds = 1 << 14;

// Refuses a library file that is no POTCAR dataset of element z: one that
// holds binary data at either end (a sparse or binary file), names no element
// or another one in its VRHFIN line, or does not end with "End of Dataset"
// (any other text, or a dataset cut short). Reads the two ends only.
void check_library_file(const std::string &name, int z) {
  std::size_t length = 0;
  const int fd = open_regular_file(name, length);
  if (fd < 0) fatal(missing_text(name) + kUnchanged);
  std::string head(std::min(length, kDatasetEnds), '\0'), tail(std::min(length, kDatasetEnds), '\0');
  const bool read = pread(fd, &head[0], head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                    pread(fd, &tail[0], tail.size(), static_cast<off_t>(length - tail.size())) ==
                        static_cast<ssize_t>(tail.size());
  close(fd);
  const std::string symbol = getAtomSym(z);
  auto refuse_file = [&](const std::string &why) {
    fatal("Error: " + name + " is no POTCAR dataset of " + symbol + ": " + why + ". " + kUnchanged);
  };
  if (!read) refuse_file(std::string("it cannot be read (") + std::strerror(errno) + ")");
  if (head.find('\0') != std::string::npos || tail.find('\0') != std::string::npos)
    refuse_file("it holds binary data");
  const std::size_t vrhfin = head.find("VRHFIN");
  if (vrhfin == std::string::npos) refuse_file("no VRHFIN line at its head names its element");
  const std::size_t eol = head.find('\n', vrhfin);
  const std::string element = vrhfin_element(std::string_view(head).substr(vrhfin, eol - vrhfin));
  if (element != symbol) refuse_file("its VRHFIN line names " + (element.empty() ? "no element" : element));
  const std::string_view end = trim_blanks(tail);
  const std::size_t last = end.rfind('\n');
  if (trim_blanks(end.substr(last == std::string_view::npos ? 0 : last + 1)) != "End of Dataset")
    refuse_file("its last line is not \"End of Dataset\" (another file, or a dataset cut short)");
}

// Appends a checked library file line by line (a carriage return before a
// line feed left out); binary data inside (refused by the line reader), or
// more than one dataset (a whole POTCAR in the library's place), refuses it.
void copy_library_file(const std::string &name, TextWriter &w) {
  LineStream in;
  if (!in.open(name)) fatal(missing_text(name) + kUnchanged);
  std::string_view line;
  int datasets = 0;
  while (in.getline(line)) {
    if (trim_blanks(line) == "End of Dataset") ++datasets;
    w.put(line);
  }
  if (datasets != 1)
    fatal(strprintf("Error: %s holds %d datasets; a library file holds one. %s", name.c_str(), datasets,
                    kUnchanged));
}

// Writes POTCAR from the library files of the atomic numbers, in order.
void assemble(const std::vector<int> &numbers, const std::string &functional,
              const std::vector<std::string> &suffixes, const std::string &potpath) {
  if (!is_functional(functional))
    fatal(strprintf("Error: the functional word %s is none of -PBE, -LDA, -GGA. %s",
                    functional.c_str(), kUnchanged));
  for (const std::string &s : suffixes) {
    // The words become part of a file name: only the six variant names.
    if (!is_suffix(s))
      fatal(strprintf("Error: the suffix word %s is none of s, d, h, sv, pv, GW. %s", s.c_str(),
                      kUnchanged));
  }
  const std::string suffix = join_words(suffixes, "_");
  const std::string dir = getpath(potpath, functional.substr(1));

  std::vector<std::string> files;
  std::string missing;
  for (int z : numbers) {
    std::string name = dir + "/POT_" + std::to_string(z);
    if (!suffix.empty()) {
      const std::string variant = name + "_" + suffix;
      if (file_exists(variant))
        name = variant;
      else if (file_exists(name))
        warn("Warning: " + variant + " does not exist; " + name + " is used instead.\n");
    }
    if (!file_exists(name)) missing += missing_text(name);
    files.push_back(name);
  }
  if (!missing.empty()) fatal(missing + kUnchanged);
  for (std::size_t k = 0; k < files.size(); ++k) check_library_file(files[k], numbers[k]);

  // A POTCAR that is a link (often into the library) is replaced by a file of
  // its own, never written through.
  TextWriter w;
  if (!w.open(kPotcar)) fatal(strprintf("Error: cannot write POTCAR (%s).\n", system_reason()));
  for (const std::string &name : files) copy_library_file(name, w);
  if (!w.commit())
    fatal(strprintf("Error: cannot write POTCAR (%s). %s", system_reason(), kUnchanged));
}

// The home directory of --pote: walking up from the working directory, the
// first directory whose parent is named "home".
std::string home_from_tree() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) fatal_perror("getcwd");
  std::string path = buf;
  for (;;) {
    std::size_t last = path.rfind('/');
    if (last != std::string::npos && last > 0) {
      std::size_t before = path.rfind('/', last - 1);
      if (path.compare(before + 1, last - before - 1, "home") == 0) return path;
    }
    if (last == 0 || last == std::string::npos) fatal("Can't find root dir!\n");
    path.resize(last);
  }
}

}  // namespace

std::string user_home() {
  const struct passwd *pw = getpwuid(getuid());
  if (!pw || !pw->pw_dir || !*pw->pw_dir)
    fatal(strprintf("Error: the user database gives no home directory for user %u.\n",
                    static_cast<unsigned>(getuid())));
  return pw->pw_dir;
}

std::string getpath(const std::string &file, const std::string &key) {
  TextReader in;
  if (!in.open_lines(file, kMaxLine)) missing_input(file);
  std::string_view line;
  while (in.getline(line)) {
    const std::string_view text = line.substr(0, line.find('#'));
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || trim_blanks(text.substr(0, eq)) != key) continue;
    const std::string dir(trim_blanks(text.substr(eq + 1)));
    if (dir.empty())
      fatal(strprintf("Error: the %s line of %s names no directory.\n", key.c_str(), file.c_str()));
    return dir;
  }
  fatal(strprintf("Error: %s has no line \"%s = <library directory>\".\n", file.c_str(), key.c_str()));
}

void pot_merge(const std::string &structure, const std::string &functional,
               const std::vector<std::string> &suffixes, const std::string &home) {
  POSCAR pos;
  if (!read_poscar_file(structure, pos)) missing_input(structure);
  std::vector<int> numbers;
  for (int k = 0; k < pos.nant[1]; ++k) {
    if (pos.elemnum[k] <= 0)
      fatal(strprintf("Error! %s is not an element type! %s", pos.elemsym[k].c_str(), kUnchanged));
    numbers.push_back(pos.elemnum[k]);
  }
  assemble(numbers, functional, suffixes, home + "/.potpath");
}

void pot_merge_element(const std::vector<std::string> &elements, const std::string &functional,
                       const std::vector<std::string> &suffixes) {
  if (elements.empty()) fatal(std::string("Error: no element symbol given. ") + kUnchanged);
  std::vector<int> numbers;
  for (const std::string &e : elements) {
    int z = 0;
    if (!getAtomNum(e, z) || z <= 0)
      fatal(strprintf("Error! %s is not an element type! %s", e.c_str(), kUnchanged));
    numbers.push_back(z);
  }
  assemble(numbers, functional, suffixes, home_from_tree() + "/.potpath");
}

PoteWords split_pote_words(const std::vector<std::string> &words) {
  PoteWords out;
  std::size_t k = 0;
  out.functional = "-PBE";
  if (!words.empty() && is_functional(words[0])) out.functional = words[k++];
  for (; k < words.size() && !is_suffix(words[k]); ++k) out.elements.push_back(words[k]);
  out.suffixes.assign(words.begin() + static_cast<long>(k), words.end());
  return out;
}

namespace {

// --check reports what it finds and ends with 0: a file it cannot read is one
// finding more. Runs f; a failure is printed on its channel and gives false.
template <class F>
bool reported(F f) {
  try {
    f();
    return true;
  } catch (const Failure &e) {
    std::fputs(e.message.c_str(), e.channel == Failure::Channel::err ? stderr : stdout);
    return false;
  }
}

// The species count of a POSCAR in the VASP 4 layout, whose line 6 holds the
// atom counts (VASP takes the elements from POTCAR); 0 for another layout.
int vasp4_species_count(const char *path) {
  TextReader in;
  std::string_view line;
  if (!in.open_lines(path, kMaxLine)) return 0;
  for (int n = 1; n <= 6; ++n)
    if (!in.getline(line)) return 0;
  const std::vector<std::string_view> words = split_words(line);
  if (words.empty() || !std::all_of(words.begin(), words.end(), all_digits)) return 0;
  return static_cast<int>(words.size());
}

// Element names of POTCAR, one per dataset: "VRHFIN =Fe: d7 s1" gives Fe.
std::vector<std::string> potcar_elements(const char *path) {
  TextReader in;
  if (!in.open_lines(path, kMaxLine)) missing_input(path);
  std::vector<std::string> names;
  std::string_view line;
  while (in.getline(line))
    if (line.find("VRHFIN") != std::string_view::npos) names.push_back(vrhfin_element(line));
  return names;
}

void print_words(const char *head, const std::vector<std::string> &words) {
  std::printf("%s", head);
  for (const std::string &w : words) std::printf("%s ", w.c_str());
  std::printf("\n");
}

// The restart file a tag asks for: missing, or empty (a run that stopped
// before writing it).
void check_restart_file(const char *tag, int value, const char *file) {
  struct stat st;
  if (access(file, R_OK) != 0)
    std::printf("Attention:%s = %d, But No %s is found!\n", tag, value, file);
  else if (stat(file, &st) == 0 && st.st_size == 0)
    std::printf("Attention:%s = %d, But %s is empty!\n", tag, value, file);
}

}  // namespace

void check() {
  const bool incar = file_exists("INCAR"), poscar = file_exists("POSCAR"),
             kpoints = file_exists("KPOINTS");
  if (!incar) std::printf("Error: The INCAR File NOT Found.\n");
  if (!poscar) std::printf("Error: The POSCAR File NOT Found.\n");
  if (!kpoints) std::printf("Error: The KPOINTS File NOT Found.\n");
  if (!file_exists(kPotcar)) {
    std::printf("Error: The POTCAR File NOT Found.\n");
    return;
  }
  if (!kpoints || !incar || !poscar) return;
  std::printf(" INCAR, POSCAR, KPOINTS and POTCAR seem to be OK.\n");

  std::vector<std::string> names;
  POSCAR pos;
  int vasp4 = 0;
  const bool readable = reported([&] { names = potcar_elements(kPotcar); }) && reported([&] {
    try {
      if (!read_poscar_file("POSCAR", pos)) missing_input("POSCAR");
    } catch (const Failure &) {
      vasp4 = vasp4_species_count("POSCAR");
      if (vasp4 == 0) throw;
    }
  });
  if (!readable) {
    std::printf("The elements of POSCAR are not compared with POTCAR.\n");
  } else if (vasp4 > 0) {
    // VASP 4 layout: VASP takes the species from POTCAR, one dataset each.
    std::printf("POSCAR has no element line (VASP 4 layout): VASP takes its %d species from POTCAR.\n", vasp4);
    if (static_cast<int>(names.size()) == vasp4) {
      print_words("POTCAR: ", names);
      std::printf("Now you can submit VASP job.\n");
    } else {
      std::printf("Element in POSCAR not corresponding to POTCAR.\n");
      print_words("POTCAR: ", names);
      std::printf("POSCAR: %d species\n", vasp4);
    }
  } else {
    bool same = static_cast<int>(names.size()) == pos.nant[1];
    for (std::size_t k = 0; same && k < names.size(); ++k) same = names[k] == pos.elemsym[k];
    if (same) {
      std::printf("Now you can submit VASP job.\n");
    } else {
      std::printf("Element in POSCAR not corresponding to POTCAR.\n");
      print_words("POTCAR: ", names);
      print_words("POSCAR: ", pos.elemsym);
    }
  }

  // Restart tags are read as VASP reads them: a value may carry an explanation
  // after it, as in many INCARs ("ISTART =  1   (Read existing wavefunction)").
  // A value VASP does not take ends the check (status 1).
  std::string text;
  if (!reported([&] { text = read_incar(); })) return;
  const long is = incar_choice(text, "ISTART", 0, {0, 1, 2, 3}), ic = incar_whole_number(text, "ICHARG", 0, 0);
  if (is >= 1 && is <= 3) check_restart_file("ISTART", static_cast<int>(is), "WAVECAR");
  // VASP reads CHGCAR for ICHARG 1 and 11 only (12 starts from atomic charges).
  if (ic == 1 || ic == 11) check_restart_file("ICHARG", static_cast<int>(ic), "CHGCAR");
}
