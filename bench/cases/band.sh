# PROCAR of 200 ions, 80 k-points, 400 bands, LORBIT 11, ISPIN 2 (about 1 GB,
# 130 million numbers): the plain band tables (the whole PROCAR is read) and
# the per-element projected tables.
BAND_DIR="$WORK/band"
if [ ! -s "$BAND_DIR/PROCAR" ] || [ "$ROOT/bench/gen_procar.cpp" -nt "$BAND_DIR/PROCAR" ]; then
  mkdir -p "$BAND_DIR"
  "$(gen procar)" "$BAND_DIR"
fi
BAND_INPUT="PROCAR POSCAR INCAR NEWKPATH DOSCAR"
bench_read "PROCAR" "$BAND_DIR/PROCAR"
bench_case "--band -b" "$BAND_DIR" "$BAND_INPUT" "$BIN" --band -b
bench_case "--band -e" "$BAND_DIR" "$BAND_INPUT" "$BIN" --band -e
