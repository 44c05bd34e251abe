// WAVECAR: records 0 and 1, the k-point records and the coefficient records,
// loaded as --wfun loads them (with the plane-wave basis check), then the
// report and the coefficients of the first and last band of every k-point.
#include <sstream>

#include "harness.h"
#include "wavehigh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    fuzz::put_file("WAVECAR", std::string_view(reinterpret_cast<const char *>(data), size));
    const ondaris::WAVEHIGH wave("WAVECAR");
    std::ostringstream report;
    wave.printInfo(report);
    const int nk = wave.getHeader()._nKpoints, nb = wave.getHeader()._nBands;
    for (int s = 0; s < wave.getInfo()._nSpin; ++s)
      for (int k = 0; k < nk && k < 4; ++k) {
        Eigen::VectorXcd first = wave.getBandCoeff(s, k, 0, true);
        Eigen::VectorXcd last = wave.getBandCoeff(s, k, nb - 1, false);
        fuzz::check(first.size() == last.size(), "two bands of one k-point have different sizes");
        ondaris::GVectors g = wave.getGVectors(k, false);
        (void)g;
      }
  });
  return 0;
}
