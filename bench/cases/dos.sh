# DOSCAR of 200 atoms, NEDOS 3001, LORBIT 11, ISPIN 2 with f columns (about
# 20 million numbers): the read alone (-efermi reads the whole file), the
# total DOS and the per-element tables.
DOS_DIR="$WORK/dos"
if [ ! -s "$DOS_DIR/DOSCAR" ] || [ "$ROOT/bench/gen_doscar.cpp" -nt "$DOS_DIR/DOSCAR" ]; then
  mkdir -p "$DOS_DIR"
  "$(gen doscar)" "$DOS_DIR"
fi
DOS_BYTES=$(wc -c < "$DOS_DIR/DOSCAR")
bench_read "DOSCAR" "$DOS_DIR/DOSCAR"
bench_case "--dos -efermi (DOSCAR read)" "$DOS_DIR" "$DOS_BYTES" "$BIN" --dos -efermi
bench_case "--dos -t" "$DOS_DIR" "$DOS_BYTES" "$BIN" --dos -t
bench_case "--dos -e" "$DOS_DIR" "$DOS_BYTES" "$BIN" --dos -e
