# CHGCAR-layout cases: spin split, sum of two files, cube export and import,
# on a generated 200^3 spin-polarised CHGCAR (about 350 MB).
CHG_N="${CHG_N:-200}"
CHG_DIR="$WORK/chgcar_$CHG_N"
mkdir -p "$CHG_DIR"
if [ ! -s "$CHG_DIR/CHGCAR" ]; then
  "$(gen chgcar)" "$CHG_N" > "$CHG_DIR/CHGCAR.tmp" && mv "$CHG_DIR/CHGCAR.tmp" "$CHG_DIR/CHGCAR"
fi
echo "ISPIN = 2" > "$CHG_DIR/INCAR"
bench_read "CHGCAR ${CHG_N}^3 spin" "$CHG_DIR/CHGCAR"
bench_case "--vcd -split ${CHG_N}^3 spin" "$CHG_DIR" "CHGCAR INCAR" "$BIN" --vcd -split
bench_case "--vcd -sum CHGTOT x2 ${CHG_N}^3" "$CHG_DIR" "CHGTOT.vasp CHGTOT.vasp" \
  "$BIN" --vcd -sum CHGTOT.vasp CHGTOT.vasp
bench_case "--chg2cub CHGTOT ${CHG_N}^3" "$CHG_DIR" "CHGTOT.vasp" "$BIN" --chg2cub CHGTOT.vasp CHGTOT.cube
bench_case "--cub2chg ${CHG_N}^3" "$CHG_DIR" "CHGTOT.cube" "$BIN" --cub2chg CHGTOT.cube CHGBACK.vasp
rm -f "$CHG_DIR"/CHGSPIN*.vasp "$CHG_DIR"/CHGSUMM.vasp "$CHG_DIR"/CHGBACK.vasp "$CHG_DIR"/CHGTOT.cube
