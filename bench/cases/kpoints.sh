# k-point lists: the irreducible points of the largest meshes (spglib's
# reduction and the list writer) and a finely sampled hybrid-functional path.
# The MB/s column is the size of the written list per second.
KPT_DIR="$WORK/kpoints"
mkdir -p "$KPT_DIR"
cp "$ROOT/tests/data/kpta/si_prim.vasp" "$KPT_DIR/INPOS"
cp "$ROOT/tests/data/poscar/mg4v2bi2o12_scf_dos_lorbit11_POSCAR" "$KPT_DIR/LOWSYM"
( cd "$KPT_DIR" && "$BIN" --kpt3d >/dev/null )
( cd "$KPT_DIR" && "$BIN" --fskm 215 215 215 >/dev/null )
bench_case "--fskm 215^3 Si (Fd-3m)" "$KPT_DIR" "$(stat -c %s "$KPT_DIR/FERMIKPT")" \
  "$BIN" --fskm 215 215 215
( cd "$KPT_DIR" && cp INPOS SI && cp LOWSYM INPOS && "$BIN" --fskm 215 215 215 >/dev/null )
bench_case "--fskm 215^3 Mg4V2Bi2O12 (low sym)" "$KPT_DIR" "$(stat -c %s "$KPT_DIR/FERMIKPT")" \
  "$BIN" --fskm 215 215 215
( cd "$KPT_DIR" && cp SI INPOS && "$BIN" --kmhse 4 4 4 0.00002 >/dev/null )
bench_case "--kmhse path every 2e-5 1/A" "$KPT_DIR" "$(stat -c %s "$KPT_DIR/NEWKPT")" \
  "$BIN" --kmhse 4 4 4 0.00002
rm -f "$KPT_DIR"/FERMIKPT "$KPT_DIR"/NEWKPT
