#!/usr/bin/env bash
# WAV files against sox, both ways.
#   make DIR:  sox writes a table of WAV files into DIR, each with the samples
#              sox reads back from it as raw doubles (<name>.f64), and a list
#              "name rate channels format" (format as the library names it).
#   check DIR: every file the library wrote into DIR/written (listed in its
#              list.txt as "name rate channels bits encoding") is read by sox,
#              which must report the same profile and samples (<name>.f64).
set -eu
dir=$2
case "$1" in
  make)
    rm -rf "$dir"; mkdir -p "$dir"
    : > "$dir/list.txt"
    tones=(sine\ 300 sine\ 500 square\ 700 sawtooth\ 900 sine\ 1100 triangle\ 1300 sine\ 1500 sine\ 1700)
    # name rate channels sox-options library-format
    while read -r name rate ch opts fmt; do
      synth=""
      for ((c = 0; c < ch; c++)); do synth+=" ${tones[$c]}"; done
      # shellcheck disable=SC2086
      sox -D -r "$rate" -c "$ch" -n ${opts//,/ } "$dir/$name.wav" synth 0.05 $synth gain -3
      sox "$dir/$name.wav" -t f64 "$dir/$name.f64"
      echo "$name $rate $ch $fmt" >> "$dir/list.txt"
    done <<'TABLE'
u8-mono 8000 1 -b,8,-t,wavpcm 8
s16-stereo 44100 2 -b,16,-t,wavpcm 16
s24-mono 22050 1 -b,24,-t,wavpcm 24
s32-stereo 16000 2 -b,32,-t,wavpcm 32
f32-stereo 48000 2 -e,floating-point,-b,32 288
f64-mono 8000 1 -e,floating-point,-b,64 320
ext-s16-3ch 11025 3 -b,16 16
ext-s24-4ch 8000 4 -b,24 24
ext-u8-5ch 8000 5 -b,8 8
ext-s32-6ch 8000 6 -b,32 32
f32-7ch 8000 7 -e,floating-point,-b,32 288
ext-s16-8ch 8000 8 -b,16 16
TABLE
    ;;
  check)
    soxi() { sox --i "$@" 2>/dev/null; }
    list=$dir/written/list.txt
    [ -s "$list" ] || { echo "no files written by the library in $list" >&2; exit 1; }
    fail=0; n=0
    while read -r name rate ch bits enc; do
      f=$dir/written/$name.wav
      got="$(soxi -r "$f") $(soxi -c "$f") $(soxi -b "$f") $(soxi -e "$f")"
      want="$rate $ch $bits $enc"
      if [ "$got" != "$want" ]; then echo "$name: sox reports '$got', written '$want'" >&2; fail=1; fi
      # sox carries samples as 32-bit integers inside: float files come back
      # within 2^-31 of what was written, integer files exactly.
      tol=0; case "$enc" in Floating*) tol=5e-10 ;; esac
      sox -V1 "$f" -t f64 "$dir/written/$name.sox.f64"
      if ! /usr/bin/python3 - "$dir/written/$name.sox.f64" "$dir/written/$name.f64" "$tol" <<'PY'
import struct, sys
a, b = (open(p, 'rb').read() for p in sys.argv[1:3])
tol = float(sys.argv[3])
x, y = (struct.unpack('<%dd' % (len(v) // 8), v) for v in (a, b))
sys.exit(0 if len(a) == len(b) and all(abs(p - q) <= tol for p, q in zip(x, y)) else 1)
PY
      then echo "$name: samples differ" >&2; fail=1; fi
      n=$((n + 1))
    done < "$list"
    echo "sox read $n files written by the library"
    exit $fail ;;
  *) echo "usage: $0 make|check DIR" >&2; exit 2 ;;
esac
