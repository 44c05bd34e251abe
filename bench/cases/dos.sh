# DOSCAR of 200 atoms, NEDOS 3001, LORBIT 11, ISPIN 2 with f columns (about
# 20 million numbers): the read alone (-efermi reads the whole file), the
# total DOS, the per-element tables and the tables of every atom (about
# 1.4 GB of tables and charts).
DOS_DIR="$WORK/dos"
if [ ! -s "$DOS_DIR/DOSCAR" ] || [ "$ROOT/bench/gen_doscar.cpp" -nt "$DOS_DIR/DOSCAR" ]; then
  mkdir -p "$DOS_DIR"
  "$(gen doscar)" "$DOS_DIR"
fi
DOS_INPUT="DOSCAR POSCAR INCAR"
bench_read "DOSCAR" "$DOS_DIR/DOSCAR"
bench_case "--dos -efermi (DOSCAR read)" "$DOS_DIR" "$DOS_INPUT" "$BIN" --dos -efermi
bench_case "--dos -t" "$DOS_DIR" "$DOS_INPUT" "$BIN" --dos -t
bench_case "--dos -e" "$DOS_DIR" "$DOS_INPUT" "$BIN" --dos -e
bench_case "--dos -a (200 atoms)" "$DOS_DIR" "$DOS_INPUT" "$BIN" --dos -a
rm -f "$DOS_DIR"/*.dat "$DOS_DIR"/*.pzt
