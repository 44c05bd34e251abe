# OUTCAR of a long spin-polarised relaxation of 64 atoms, about 1 GB: the
# data sheet (--db, one pass over the file collecting every tag and block)
# and the final energy (--en).
OUTCAR_DIR="$WORK/outcar"
if [ ! -s "$OUTCAR_DIR/OUTCAR" ] || [ "$ROOT/bench/gen_outcar.cpp" -nt "$OUTCAR_DIR/OUTCAR" ]; then
  mkdir -p "$OUTCAR_DIR"
  "$(gen outcar)" "$OUTCAR_DIR" 1024
fi
bench_read "OUTCAR" "$OUTCAR_DIR/OUTCAR"
bench_case "--db (OUTCAR data sheet)" "$OUTCAR_DIR" "OUTCAR" "$BIN" --db
rm -f "$OUTCAR_DIR/log.sdata"
bench_case "--en (final energy)" "$OUTCAR_DIR" "OUTCAR" "$BIN" --en
