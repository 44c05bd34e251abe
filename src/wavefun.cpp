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
// them (a last "-k" or "-b" has none and changes nothing).
const std::vector<SubOption<WfunRun>> &wfun_words() {
  static const std::vector<SubOption<WfunRun>> table = {
      {{"-k", "-kpoint"}, 2, INT_MAX, [](WfunRun &r, const Args &a) { r.kpoint = a.i(2); }},
      {{"-b", "-band"}, 2, INT_MAX, [](WfunRun &r, const Args &a) { r.band = a.i(2); }},
      {{"-e", "-example"}, 1, INT_MAX, [](WfunRun &r, const Args &) { r.example = true; }},
      {{"-l", "-list"}, 1, INT_MAX, [](WfunRun &r, const Args &) { r.list = true; }},
  };
  return table;
}

}  // namespace

void wavefun(int argc, char **argv) {
  WfunRun run;
  for (int i = 2; i < argc; ++i) {
    const Args at{argc - i + 2, argv + i - 2};  // at.w(1) is argv[i]
    if (const SubOption<WfunRun> *s = find_suboption(wfun_words(), at)) s->call(run, at);
  }
  if (run.example) {
    std::printf("Example:\n"
                "    For wave plot: %s -wfun -kpoint=1 -band=1\n"
                "       Or shortly: %s -wfun -k 1 -b 1\n"
                "    For wave info: %s -list or %s -l\n",
                argv[0], argv[0], argv[0], argv[0]);
    return;
  }
  const ondaris::WAVEHIGH wave("WAVECAR");
  if (run.list) {
    std::fflush(stdout);
    wave.printInfo(std::cout);
    std::cout.flush();
  }
  for (int s = 0; s < wave.getInfo()._nSpin; ++s)
    wave.plotWave(s, run.kpoint - 1, run.band - 1, "POSCAR", "wfn", false);
}
