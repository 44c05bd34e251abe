// Shared pieces of the libFuzzer harnesses: a private scratch directory each
// harness process works in (the readers take fixed file names in the working
// directory), inputs cut into several files, and the checks every run ends
// with. A fatal input error throws Failure, which a harness catches: that is
// the clean refusal the readers owe a bad file. Anything else - a sanitizer
// report, an uncaught exception, a broken write-then-read check, a temporary
// left behind - stops the fuzzer with the input that caused it.
#ifndef LATTIVOX_FUZZ_HARNESS_H
#define LATTIVOX_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio.h"

namespace fuzz {

// The line that separates the files of a multi-file input.
constexpr std::string_view kPartMark = "\n----8<----\n";

// The input cut at kPartMark into exactly n parts (missing ones empty, the
// last one taking the rest).
std::vector<std::string> split_parts(const std::uint8_t *data, std::size_t size, int n);

// Silicon in its two-atom primitive cell: the POSCAR of the harnesses whose
// readers need a structure beside the file fuzzed.
extern const char *const kSiliconPoscar;

// spglib's own symmetry search takes about 20 s, at the harness timeout, on
// some cells with a lattice vector thousands of Angstrom long (no crystal's;
// the program waits as long). The harnesses that hand a structure to it pass
// over cells with a vector longer than 1000 Angstrom, as they pass over long
// meshes: what they test is not spglib's speed.
bool beyond_symmetry_search(const double rows[3][3]);

// Writes a file of the scratch directory (a path relative to it).
void put_file(const std::string &name, std::string_view bytes);
std::string get_file(const std::string &name);
bool has_file(const std::string &name);

// Runs one input: empties the scratch directory (entering it on the first
// call), runs body, treats a Failure as a clean refusal and then checks that
// no temporary output file is left behind. Standard output and error of the
// product code are muted unless LATTIVOX_FUZZ_VERBOSE is set.
template <class Body>
void run_one(Body body);

// Ends the process with a message when a harness check fails (libFuzzer
// keeps the input as a crash).
[[noreturn]] void check_failed(const std::string &what);
inline void check(bool ok, const std::string &what) {
  if (!ok) check_failed(what);
}

// Runs a step that must succeed (reading back what the program wrote): a
// Failure there is a fault of the writer or the reader, not a refusal.
template <class Step>
auto must(const char *what, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const Failure &f) {
    check_failed(std::string(what) + ": " + f.message);
  }
}

// Runs a step that may refuse its input (a Failure) while the harness goes on
// with the next one; true when it did not refuse.
template <class Step>
bool may_refuse(Step step) {
  try {
    step();
    return true;
  } catch (const Failure &) {
    return false;
  }
}

// --- internals of run_one ---
void begin_input();
void end_input();
void note_refusal(const Failure &f);

template <class Body>
void run_one(Body body) {
  begin_input();
  try {
    body();
  } catch (const Failure &f) {
    // A clean refusal: message and status, no crash.
    note_refusal(f);
  }
  end_input();
}

}  // namespace fuzz

#endif
