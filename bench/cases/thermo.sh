# --thermo on the OUTCAR of the outcar case (about 1 GB of relaxation steps)
# with the mode list of a 64-atom frequency run appended: the energy of the
# first ionic step, then a scan to the 192 modes at the end of the file.
OUTCAR_DIR="$WORK/outcar"
if [ ! -s "$OUTCAR_DIR/OUTCAR" ] || [ "$ROOT/bench/gen_outcar.cpp" -nt "$OUTCAR_DIR/OUTCAR" ]; then
  mkdir -p "$OUTCAR_DIR"
  "$(gen outcar)" "$OUTCAR_DIR" 1024
fi
THERMO_DIR="$WORK/thermo"
mkdir -p "$THERMO_DIR"
if [ ! -s "$THERMO_DIR/OUTCAR" ] || [ "$OUTCAR_DIR/OUTCAR" -nt "$THERMO_DIR/OUTCAR" ]; then
  { cat "$OUTCAR_DIR/OUTCAR"
    printf ' Eigenvectors and eigenvalues of the dynamical matrix\n ----------------------------------------------------\n \n \n'
    awk 'BEGIN {
      for (k = 1; k <= 192; ++k) {
        w = 3500 * (193 - k) / 192; tag = k > 186 ? "f/i=" : "f  =";
        printf "%4d %s %11.6f THz %11.6f 2PiTHz %11.6f cm-1 %12.6f meV\n", k, tag, w / 33.35641, w / 5.308837, w, w / 8.065544
        print "             X         Y         Z           dx          dy          dz"
        for (a = 0; a < 64; ++a) printf "%10.6f %9.6f %9.6f %11.6f %11.6f %11.6f  \n", a % 4, a % 8 / 2, a / 16, 0.1, -0.1, 0.05
        print " "
      } }'
  } > "$THERMO_DIR/OUTCAR"
  awk 'BEGIN {
    print "C64 cluster"; print "1.0"; print "20 0 0"; print "0 20 0"; print "0 0 20"; print "C"; print "64"; print "Direct"
    for (a = 0; a < 64; ++a) printf "%.6f %.6f %.6f\n", 0.4 + (a % 4) * 0.07, 0.4 + int(a / 4) % 4 * 0.07, 0.4 + int(a / 16) * 0.07
  }' > "$THERMO_DIR/POSCAR"
fi
bench_read "OUTCAR with modes" "$THERMO_DIR/OUTCAR"
bench_case "--thermo (first step, 192 modes)" "$THERMO_DIR" "OUTCAR POSCAR" "$BIN" --thermo
rm -f "$THERMO_DIR/Thermol_Info.dat"
