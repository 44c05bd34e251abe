// Write-then-read check of chart files, shared by the chart harness and the
// harnesses whose commands write charts.
#ifndef LATTIVOX_FUZZ_CHART_CHECK_H
#define LATTIVOX_FUZZ_CHART_CHECK_H

#include <string>

namespace fuzz {

// Reads the chart file at path and writes it again twice (through the chart
// model each time): the two writings must be the same text. outside_input:
// the file is not one the program wrote, and its first reading may refuse it.
void check_chart_reads_back(const std::string &path, bool outside_input = false);

// The same for every ".pzt" file of the scratch directory.
void check_every_chart();

}  // namespace fuzz

#endif
