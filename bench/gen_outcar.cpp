// Writes a large OUTCAR of a spin-polarised relaxation of 64 atoms into the
// directory argv[1], about argv[2] MB (default 1024): the tag header, then
// ionic steps of eight electronic iterations each, with the stress report,
// the position-and-force table, the free-energy report and the charge and
// magnetisation tables, laid out as VASP 5 prints them. Some tags of the data
// sheet are absent, as in most runs, so a scan has to read to the end.
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <string>

namespace {

// Builds the text of a long relaxation run in memory and spills it to disk in large pieces until a
// target size is reached. header and ionic_step append to this shared buffer through put, and main
// alone writes it out and empties it. header has to run once before the first step. The varying
// numbers come from one seeded generator, so each step continues the sequence where the previous
// one stopped.
std::string out;

// The attribute lets the compiler check the arguments against the format; it sits on a separate
// declaration because GCC does not accept it there on a definition.
void put(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void put(const char *fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length of the whole formatted text, not of what fitted, so the text of
  // one call must stay below 512 characters for n to be a valid length of line.
  out.append(line, static_cast<std::size_t>(n));
}

unsigned seed = 2024;
// A linear congruential generator that relies on unsigned wrap-around. It uses 16 middle bits of
// the state, so results are multiples of 1/65536 from 0 up to, but not including, 1.
double rnd() {
  seed = seed * 1103515245u + 12345u;
  return ((seed >> 8) & 0xffff) / 65536.0;
}

// These strings are passed as formats, so a percent sign added to the text must be doubled. ISPIN
// = 2 here goes with the magnetization values and table that ionic_step prints.
void header() {
  put(" vasp.5.4.4.18Apr17-6-g9f103f2a35 (build Apr 25 2019 20:39:17) complex\n\n");
  put(" POTCAR:    PAW_PBE Fe 06Sep2000\n POTCAR:    PAW_PBE O 08Apr2002\n");
  put("   VRHFIN =Fe: d7 s1\n   LEXCH  = PE\n   EATOM  =  1272.5472 eV,   93.5297 Ry\n\n");
  put(" Startparameter for this run:\n");
  put("   NWRITE =      2    write-flag & timer\n   PREC   = accura    normal or accurate (medium, high low for compatibility)\n");
  put("   ISTART =      0    job   : 0-new  1-cont  2-samecut\n   ICHARG =      2    charge: 1-file 2-atom 10-const\n");
  put("   ISPIN  =      2    spin polarized calculation?\n   LNONCOLLINEAR =      F non collinear calculations\n");
  put("   LSORBIT =      F    spin-orbit coupling\n   INIWAV =      1    electr: 0-lowe 1-rand  2-diag\n");
  put(" Electronic Relaxation 1\n   ENCUT  =  520.0 eV  38.22 Ry    6.18 a.u.  10.26 13.90 13.90*2*pi/ulx,y,z\n");
  put("   NELM   =     60;   NELMIN=  2; NELMDL= -5     # of ELM steps\n   EDIFF  = 0.1E-05   stopping-criterion for ELM\n");
  put("   LREAL  =      F    real-space projection\n   NLSPLINE    = F    spline interpolate recip. space projectors\n");
  put(" Ionic relaxation\n   EDIFFG = -.1E-01   stopping-criterion for IOM\n   NSW    =   9999    number of steps for IOM\n");
  put("   NBLOCK =      1;   KBLOCK =    100    inner block; outer block\n   IBRION =      2    ionic relax: 0-MD 1-quasi-New 2-CG\n");
  put("   NFREE  =      1    steps in history (QN), initial steepest desc. (CG)\n   ISIF   =      3    stress and relaxation\n");
  put("   PSTRESS=    0.0 pullay stress\n   POTIM  = 0.5000    time-step for ionic-motion\n");
  put("   GGA     =    --    GGA type\n   GGA_COMPAT  =      T    GGA compatible to vasp.4.4-vasp.4.6\n");
  put("   LEXCH   =      8    internal setting for exchange type\n   VOSKOWN=      0    Vosko Wilk Nusair interpolation\n");
  put("   LHFCALC =      F    Hartree Fock is set to\n   LHFONE  =      F    Hartree Fock one center treatment\n");
  put("   AEXX    =   0.0000    exact exchange contribution\n   METAGGA=      F    non-selfconsistent MetaGGA calc.\n");
  put("   LDAUTYPE =      2    type of DFT+U\n   IVDW   =      0    specifies the selected vdW correction\n");
  put("   LDIPOL =      F    correct potential (dipole corrections)\n\n");
}

void ionic_step(int step, int natoms) {
  // The energy creeps up towards -512 as steps go by: about -512.00999 at step 1 and -512.00368 at
  // step 1000.
  double e = -512.0 - 0.01 * std::exp(-0.001 * step);
  for (int it = 1; it <= 8; ++it) {
    put("----------------------------------------- Iteration %4d(%4d)  ---------------------------------------\n\n\n", step, it);
    put("    POTLOK:  cpu time    0.1234: real time    0.1240\n    SETDIJ:  cpu time    0.0101: real time    0.0102\n");
    put("     EDDAV:  cpu time    3.3335: real time    3.3334\n       DOS:  cpu time    0.0008: real time    0.0008\n");
    put("    --------------------------------------------\n      LOOP:  cpu time    3.4747: real time    3.4747\n\n");
    // The random integer is padded to seven digits to serve as the decimals: a draw of 0.5 gives
    // 4999999 and prints -0.4999999E-03.
    put(" eigenvalue-minimisations  :  4256\n total energy-change (2. order) :-0.%07dE-03  (-0.%07dE-03)\n",
        static_cast<int>(rnd() * 9999999), static_cast<int>(rnd() * 9999999));
    put(" number of electron     512.0000000 magnetization      %10.7f\n augmentation part      160.2976474 magnetization      %10.7f\n\n",
        128 + rnd(), 40 + rnd());
    put(" Free energy of the ion-electron system (eV)\n  ---------------------------------------------------\n");
    put("  alpha Z        PSCENC =       %14.8f\n  Ewald energy   TEWEN  =     %14.8f\n", 3.2 + rnd(), -22564.5 + rnd());
    put("  -Hartree energ DENC   =     %14.8f\n  -exchange      EXHF   =         0.00000000\n", -1158.7 + rnd());
    put("  -V(xc)+E(xc)   XCENC  =      %14.8f\n  PAW double counting   =     17624.75979923   -14106.10355800\n", -1875.1 + rnd());
    // Six padded digits follow the fixed "-0.00", which makes eight decimals: a draw of 0.5 prints
    // -0.00499999.
    put("  entropy T*S    EENTRO =        -0.00%06d\n  eigenvalues    EBANDS =      %14.8f\n", static_cast<int>(rnd() * 999999), 55.1 + rnd());
    put("  atomic energy  EATOM  =     20612.15531600\n  Solvation  Ediel_sol  =         0.00000000\n");
    // Each iteration comes closer to the step's energy from above: the first lies 0.1 over e, the
    // eighth still 0.0125 over it.
    double ei = e + 0.1 / it;
    put("  ---------------------------------------------------\n  free energy    TOTEN  =      %14.8f eV\n\n", ei);
    put("  energy without entropy =     %14.8f  energy(sigma->0) =     %14.8f\n\n\n", ei + 0.001, ei + 0.0005);
    put("--------------------------------------------------------------------------------------------------------\n\n\n\n\n");
  }
  put("  FORCE on cell =-STRESS in cart. coord.  units (eV):\n  Direction    XX          YY          ZZ          XY          YZ          ZX\n");
  put("  --------------------------------------------------------------------------------------\n");
  put("  Total      -3.29441    -3.29441    -3.29441    -0.00000    -0.00000    -0.00000\n");
  put("  in kB    %10.5f  %10.5f  %10.5f    -0.00000    -0.00000    -0.00000\n", -24.0 + rnd(), -24.0 + rnd(), -24.0 + rnd());
  put("  external pressure =      -24.04 kB  Pullay stress =        0.00 kB\n\n\n");
  put(" POSITION                                       TOTAL-FORCE (eV/Angst)\n");
  put(" -----------------------------------------------------------------------------------\n");
  // One row per atom between the two dashed lines: coordinates from 0 to below 10, force
  // components from -0.5 to below 0.5.
  for (int a = 0; a < natoms; ++a)
    put("  %11.5f  %11.5f  %11.5f    %13.6f  %13.6f  %13.6f\n", 10 * rnd(), 10 * rnd(), 10 * rnd(), rnd() - 0.5,
        rnd() - 0.5, rnd() - 0.5);
  put(" -----------------------------------------------------------------------------------\n");
  put("    total drift:                                0.000000      0.000000      0.000000\n\n\n");
  put("--------------------------------------------------------------------------------------------------------\n\n\n\n");
  put("  FREE ENERGIE OF THE ION-ELECTRON SYSTEM (eV)\n  ---------------------------------------------------\n");
  // The step's final energy is e itself, not the last ei. The spacing "free  energy" and "energy
  // without" differs from the lines of the iterations, so a text search can tell the two reports
  // apart; keep it.
  put("  free  energy   TOTEN  =      %14.8f eV\n\n", e);
  put("  energy  without entropy=     %14.8f  energy(sigma->0) =     %14.8f\n \n\n\n", e + 0.001, e + 0.0005);
  // Both titles are padded to 17 characters, so the two tables have the same layout.
  for (const char *table : {"total charge     ", "magnetization (x)"}) {
    put("%s\n \n# of ion       s       p       d       tot\n------------------------------------------\n", table);
    for (int a = 1; a <= natoms; ++a) put("%4d        0.429   0.468   6.187   %6.3f\n", a, 7 + rnd());
    // Fixed text that fits 64 atoms: 64 * 0.429 = 27.456 prints as 27.46, and the next two columns
    // follow likewise. Another natoms would need other totals.
    put("--------------------------------------------------\ntot         27.46   29.95  395.97  453.38\n \n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  // Megabytes are decimal here. A text that is no number gives 0, and then the file holds the
  // header alone.
  double mb = argc > 2 ? std::atof(argv[2]) : 1024;
  std::FILE *f = std::fopen((dir + "/OUTCAR").c_str(), "wb");
  if (!f) return 1;
  header();
  double written = 0;
  // Counts the bytes on disk plus those still in the buffer. Steps are never cut short, so the
  // file ends at or just past the target, by less than one step.
  for (int step = 1; written + out.size() < mb * 1e6; ++step) {
    ionic_step(step, 64);
    // Spilling above 16 MiB keeps memory use bounded whatever size is asked for. written must grow
    // before clear, which resets the size it adds.
    if (out.size() > (1u << 24)) {
      written += out.size();
      if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) return 1;
      out.clear();
    }
  }
  // Writes what has gathered since the last spill; if nothing has, the call returns 0, which
  // equals the size and passes.
  if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) return 1;
  // Buffered data may reach the disk only on closing, so a failure here also has to give exit code
  // 1.
  return std::fclose(f) == 0 ? 0 : 1;
}
