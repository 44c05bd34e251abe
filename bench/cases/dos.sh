# DOSCAR of 200 atoms, NEDOS 3001, LORBIT 11, ISPIN 2 with f columns (about
# 20 million numbers): the read alone (-efermi reads the header and the total
# DOS, and the first projected row for its layout), the total DOS, the
# per-element tables and the tables of every atom (about 1.4 GB of tables and
# charts), then the same again over the files the last run left (each run
# replaces them all).
DOS_DIR="$WORK/dos"
if [ ! -s "$DOS_DIR/DOSCAR" ] || [ "$ROOT/bench/gen_doscar.cpp" -nt "$DOS_DIR/DOSCAR" ]; then
  mkdir -p "$DOS_DIR"
  "$(gen doscar)" "$DOS_DIR"
fi
DOS_INPUT="DOSCAR POSCAR INCAR"
# Bytes -efermi and -t read: the six header lines, NEDOS total rows, the
# first block's header and first row, POSCAR and INCAR.
DOS_TOTALS=$(( $(head -n "$(awk 'NR == 6 {print 6 + $3 + 2; exit}' "$DOS_DIR/DOSCAR")" "$DOS_DIR/DOSCAR" | wc -c)
               + $(stat -c %s "$DOS_DIR/POSCAR") + $(stat -c %s "$DOS_DIR/INCAR") ))
bench_read "DOSCAR" "$DOS_DIR/DOSCAR"
bench_case "--dos -efermi (header and total DOS)" "$DOS_DIR" "$DOS_TOTALS" "$BIN" --dos -efermi
bench_case "--dos -t" "$DOS_DIR" "$DOS_TOTALS" "$BIN" --dos -t
bench_case "--dos -e" "$DOS_DIR" "$DOS_INPUT" "$BIN" --dos -e
bench_case "--dos -a (200 atoms)" "$DOS_DIR" "$DOS_INPUT" "$BIN" --dos -a
bench_case "--dos -a, over its 1,201 files" "$DOS_DIR" "$DOS_INPUT" "$BIN" --dos -a
rm -f "$DOS_DIR"/*.dat "$DOS_DIR"/*.pzt
