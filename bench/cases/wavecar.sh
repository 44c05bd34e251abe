# --wfun for one band of a generated 2 GB single-precision WAVECAR (cubic
# 10 Å cell, ENCUT 400, 40 k-points x 340 bands): reads the header, the
# k-point records and one band, one FFT on a 70^3 grid, two files on 140^3.
WAV_NK="${WAV_NK:-40}"
WAV_NB="${WAV_NB:-340}"
WAV_DIR="$WORK/wavecar_${WAV_NK}_${WAV_NB}"
mkdir -p "$WAV_DIR"
if [ ! -s "$WAV_DIR/WAVECAR" ]; then
  "$(gen wavecar)" "$WAV_NK" "$WAV_NB" > "$WAV_DIR/WAVECAR.tmp" && mv "$WAV_DIR/WAVECAR.tmp" "$WAV_DIR/WAVECAR"
fi
printf 'cubic 10 A\n1.0\n10 0 0\n0 10 0\n0 0 10\nC O\n1 2\nDirect\n0.5 0.5 0.5\n0.5 0.5 0.616\n0.5 0.5 0.384\n' \
  > "$WAV_DIR/POSCAR"
wav_bytes=$(stat -c %s "$WAV_DIR/WAVECAR")
bench_read "WAVECAR $((wav_bytes / 1000000)) MB" "$WAV_DIR/WAVECAR"
bench_case "--wfun -k 21 -b 170 (one band)" "$WAV_DIR" read "$BIN" --wfun -k 21 -b 170
bench_case "--wfun -l -k 40 -b 340 (last band)" "$WAV_DIR" read "$BIN" --wfun -l -k 40 -b 340
rm -f "$WAV_DIR"/wfn_*.vasp
