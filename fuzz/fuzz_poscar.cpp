// POSCAR text, record and separate-array forms: both read the same text the
// same way, and what the writer makes of a structure reads back unchanged.
#include <cstring>
#include <memory>

#include "harness.h"
#include "read_write.h"

namespace {

// The written text without its title line (the writer appends a blank to the
// title, so a title shorter than the kept 79 characters grows by one).
std::string body(const std::string &text) { return text.substr(text.find('\n') + 1); }

struct Arrays {
  char title[kTitleLength + 1];
  double latt;
  int ifix, iflg, nant[2];
  int typenum[kMaxSpecies], elemnum[kMaxSpecies];
  char elemsym[kMaxSpecies][3];
  double vec[3][3];
  double xyz[kMaxAtoms][3];
  char fix[kMaxAtoms][3];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::run_one([&] {
    const std::string text(reinterpret_cast<const char *>(data), size);
    TextReader in;
    in.assign(text, "POSCAR");
    POSCAR pos;
    readposcar(in, pos);
    (void)structure_defect(pos);
    std::string written;
    savposcar(written, pos);

    // The separate-array reader and writer give the same text.
    auto a = std::make_unique<Arrays>();
    TextReader in2;
    in2.assign(text, "POSCAR");
    fuzz::must("separate-array form of a structure the record form read", [&] {
      return readposcar(in2, a->title, a->latt, a->ifix, a->iflg, a->nant, a->typenum, a->elemnum,
                        a->elemsym, a->vec, a->xyz, a->fix);
    });
    std::string written2;
    savposcar(written2, a->title, a->latt, a->ifix, a->iflg, a->nant, a->typenum, a->elemnum,
              a->elemsym, a->vec, a->xyz, a->fix);
    // (The array form holds the title as a C string: up to a NUL byte.)
    fuzz::check(body(written) == body(written2) && std::string(a->title) == pos.title.substr(0, pos.title.find('\0')),
                "record and separate-array forms write different texts");

    // Write then read: the text reads back to the same structure.
    TextReader back;
    back.assign(written, "written POSCAR");
    POSCAR again;
    fuzz::must("reading back a written POSCAR", [&] { return readposcar(back, again); });
    fuzz::check(back.at_end(), "a written POSCAR has lines after its last atom");
    std::string rewritten;
    savposcar(rewritten, again);
    fuzz::check(body(written) == body(rewritten), "a written POSCAR reads back to another structure");
  });
  return 0;
}
