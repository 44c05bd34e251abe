#include "wavefun.h"

#include <climits>
#include <cstdio>
#include <iostream>
#include <vector>

#include "plotWave.h"
#include "textio.h"

namespace {

struct WfunRun {
  int kpoint = 1;        // 1-based
  int band = 1;          // 1-based
  bool example = false;  // print the usage example only
  bool list = false;     // print the WAVECAR report first
};

// Each word is looked up where it stands; "-k" and "-b" take the word after
// them, a whole number whose range is the file's (a last "-k" or "-b" has
// none and changes nothing).
const std::vector<SubOption<WfunRun>> &wfun_words() {
  static const std::vector<SubOption<WfunRun>> table = {
      {{"-k", "-kpoint"}, 2, INT_MAX, [](WfunRun &r, const Args &a) { r.kpoint = a.i(2); }},
      {{"-b", "-band"}, 2, INT_MAX, [](WfunRun &r, const Args &a) { r.band = a.i(2); }},
      {{"-e", "-example"}, 1, INT_MAX, [](WfunRun &r, const Args &) { r.example = true; }},
      {{"-l", "-list"}, 1, INT_MAX, [](WfunRun &r, const Args &) { r.list = true; }},
  };
  return table;
}

// A number joined to its option ("-kpoint=2") would be no option at all and
// leave the default in place: it is refused with the form that works (N
// where no number follows the "=").
void refuse_joined_word(const std::string &word) {
  const std::size_t eq = word.find('=');
  if (eq == std::string::npos) return;
  const std::string number = eq + 1 < word.size() ? word.substr(eq + 1) : "N";
  fatal("Error: --wfun takes no word \"" + word + "\"; give the number as a word of its own: " +
        word.substr(0, eq) + " " + number + ".\n");
}

}  // namespace

void wavefun(int argc, char **argv) {
  const Args a{argc, argv};
  WfunRun run;
  for (int k = 1; k <= a.n(); ++k) {
    refuse_joined_word(a.s(k));
    const Args at = a.from(k);
    if (const SubOption<WfunRun> *s = find_suboption(wfun_words(), at)) s->call(run, at);
  }
  if (run.example) {
    std::printf("Example:\n"
                "    For wave plot: %s --wfun -kpoint 1 -band 1\n"
                "       Or shortly: %s --wfun -k 1 -b 1\n"
                "    For wave info: %s --wfun -list or %s --wfun -l\n",
                argv[0], argv[0], argv[0], argv[0]);
    return;
  }
  const ondaris::WAVEHIGH wave("WAVECAR");
  const int nk = wave.getHeader()._nKpoints, nb = wave.getHeader()._nBands;
  if (run.kpoint < 1 || run.kpoint > nk)
    fatal_stderr(strprintf("Error: k-point %d is outside 1..%d (the k-points of WAVECAR); nothing written.\n",
                           run.kpoint, nk));
  if (run.band < 1 || run.band > nb)
    fatal_stderr(
        strprintf("Error: band %d is outside 1..%d (the bands of WAVECAR); nothing written.\n", run.band, nb));
  if (run.list) {
    std::fflush(stdout);
    wave.printInfo(std::cout);
    std::cout.flush();
  }
  for (int s = 0; s < wave.getInfo()._nSpin; ++s)
    wave.plotWave(s, run.kpoint - 1, run.band - 1, "POSCAR", "wfn", false);
}
