# --unfold of a 216-atom supercell (6 x 6 x 6 simple cubic cells of 2.5 Å,
# ENCUT 250: about 30,000 plane waves per k-point, 256 bands; the unfolding
# list of --unkm: Gamma and 10 path points; WAVECAR about 700 MB): WAVECAR is
# read one k-point at a time, so the peak memory stays far below its size.
# Then --fsxd on a 48^3 mesh of a triclinic cell (EIGENVAL of 55,000
# irreducible k-points x 120 bands, about 200 MB).
# The header of a DOSCAR of $1 atoms with E_F 0 and one total-DOS row: all
# these commands read of it (its atom count must be POSCAR's).
bench_doscar() {
  printf '%5d%5d    1    0\n  0.1E+02  0.3E-09  0.3E-09  0.3E-09  0.5E-15\n  1.0E-004\n  CAR \n bench\n     20.0    -10.0      1      0.00000000      1.00000000\n   -10.000  0.0000E+00  0.0000E+00\n' "$1" "$1"
}

UNF_DIR="$WORK/unfold"
mkdir -p "$UNF_DIR"
bench_doscar 216 > "$UNF_DIR/DOSCAR"
if [ ! -s "$UNF_DIR/WAVECAR" ] || [ "$ROOT/bench/gen_wavecar.cpp" -nt "$UNF_DIR/WAVECAR" ]; then
  (
    cd "$UNF_DIR"
    {
      printf 'Al 6x6x6 simple cubic\n1.0\n15 0 0\n0 15 0\n0 0 15\nAl\n216\nDirect\n'
      for i in 0 1 2 3 4 5; do for j in 0 1 2 3 4 5; do for k in 0 1 2 3 4 5; do
        awk -v i=$i -v j=$j -v k=$k 'BEGIN{printf "%.6f %.6f %.6f\n", i/6, j/6, k/6}'
      done; done; done
    } > POSCAR
    cp POSCAR INPOS
    printf 'matrix\n  6  0  0\n  0  6  0\n  0  0  6\n' > redef.in
    printf 'path\n\t20\nLine-Mode\nReciprocal\n\t0.0 0.0 0.0\tGAMMA\n\t0.5 0.0 0.0\tX\n\n\t0.5 0.0 0.0\tX\n\t0.5 0.5 0.0\tM\n' > NEWKPATH
    printf 'ISPIN = 1\n' > INCAR
    "$BIN" --unkm 1 1 1 0.3 >/dev/null
    cp NEWKPT KPOINTS
    "$(gen wavecar)" -list KPOINTS 15 250 256 > WAVECAR.tmp && mv WAVECAR.tmp WAVECAR
    "$(gen eigenval)" KPOINTS 256 > EIGENVAL
  )
fi
unf_bytes=$(stat -c %s "$UNF_DIR/WAVECAR")
bench_read "WAVECAR $((unf_bytes / 1000000)) MB" "$UNF_DIR/WAVECAR"
bench_case "--unfold 216 atoms, 11 k-points" "$UNF_DIR" read "$BIN" --unfold

FS_DIR="$WORK/fermi"
mkdir -p "$FS_DIR"
bench_doscar 1 > "$FS_DIR/DOSCAR"
if [ ! -s "$FS_DIR/EIGENVAL" ] || [ "$ROOT/bench/gen_eigenval.cpp" -nt "$FS_DIR/EIGENVAL" ]; then
  (
    cd "$FS_DIR"
    printf 'triclinic\n1.0\n3.1 0 0\n0.4 3.3 0\n0.3 0.2 3.6\nAl\n1\nDirect\n0 0 0\n' > POSCAR
    cp POSCAR INPOS
    printf 'ISPIN = 1\n' > INCAR
    "$BIN" --fskm 48 48 48 >/dev/null
    cp FERMIKPT KPOINTS
    "$(gen eigenval)" KPOINTS 120 > EIGENVAL
  )
fi
fs_bytes=$(stat -c %s "$FS_DIR/EIGENVAL")
bench_read "EIGENVAL $((fs_bytes / 1000000)) MB" "$FS_DIR/EIGENVAL"
bench_case "--fsxd 48^3 mesh, 120 bands" "$FS_DIR" "EIGENVAL POSCAR INCAR KPOINTS DOSCAR" "$BIN" --fsxd
rm -f "$UNF_DIR"/EBS*.dat "$FS_DIR"/FERMISURFACE*
