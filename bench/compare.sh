#!/bin/sh
# Side by side with the peer renderer, in one run, on molecule files as Debian ships them
# (pymol-data's PDB files with all their records, a chemical-structures-data file converted to
# PDB and to SDF with Open Babel) and on one synthetic file of more than 10 000 atoms, as PDB
# and as SDF. For each file it prints our time, the peer's and the ratio (ours / peer's) of:
#
#   end to end  molecule file to picture: `molhost spacefill FILE --png` (load, fit, child,
#               screen run, PNG) against the peer's `load pdb` (`load mdl` for the SDF,
#               `load mol2` of the same atoms for the large SDF, which Open Babel writes as
#               V3000, unknown to the peer), `spacefill`, `write ppm`, each a whole process
#               with its start-up;
#   per frame   the screen run with the file loaded, through the real child and its request
#               channel: `molhost run spacefill FILE` with 41 screen runs minus the same with 1,
#               over 40; against the peer's drawing alone at the same scale: 41 redraws
#               (`rotate z 30`, a turn in the plane of the screen, so that every frame covers
#               as many pixels as the first) minus 1 in one process, over 40, zoomed until its
#               picture covers as many pixels as ours;
#   picture     writing one picture: `molhost spacefill` with 41 pictures minus `molhost run`
#               with the same 41 screen runs and none, over 41; against the peer's 41 frames
#               with `write ppm` minus 41 without, over 41;
#   load        for an SDF, read in the reader process: `molhost summary FILE`, the same of
#               the same atoms as PDB (read in molhost's own process), their difference (the
#               reader process and Open Babel's reading, over gemmi's), and the peer's load
#               of the file alone (`load`, `quit`).
#
# Every figure is the fastest of hyperfine's runs (on a machine that others load, the fastest
# run is the one least disturbed, and a difference of two of them stays meaningful), all
# commands of a file in one hyperfine run.
# Needs hyperfine, rasmol, openbabel, pymol-data, chemical-structures-data (setup.sh does not
# install hyperfine and rasmol: no test needs them).
# usage: bench/compare.sh [BUILD_DIR] [RUNS]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
molhost="$build/bin/molhost"
covered="$build/bin/bench_covered_pixels"
for tool in "$molhost" "$covered"; do
  [ -x "$tool" ] || { echo "compare.sh: $tool is not built (make build)" >&2; exit 1; }
done
for tool in hyperfine obabel /usr/lib/rasmol/rasmol.32; do
  command -v "$tool" >/dev/null 2>&1 || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
cd "$tmp"  # whatever a tool leaves in its directory goes with it
export RASMOLPATH=/usr/lib/rasmol
peer="/usr/lib/rasmol/rasmol.32 -nodisplay -width 640 -height 350"

# The files, each with the format and file the peer loads. The chemical-structures-data
# molecule goes to PDB (read in molhost's own process) and to SDF (read in the reader
# process), both of which the peer reads. The globule goes to SDF as well: the same atoms
# through the reader process. Open Babel writes more than 999 atoms as V3000, which the peer
# cannot read, so for that file the peer loads the same atoms as MOL2.
files=""
add() {  # FILE PEER_FORMAT PEER_FILE
  if [ -r "$1" ] && [ -r "$3" ]; then files="$files $1,$2,$3"
  else echo "compare.sh: $1 is not installed, left out" >&2; fi
}
caffeine=/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml
if [ -r "$caffeine" ]; then
  obabel "$caffeine" -O "$tmp/caffeine.pdb" 2>/dev/null
  obabel "$caffeine" -O "$tmp/caffeine.sdf" 2>/dev/null
  add "$tmp/caffeine.pdb" pdb "$tmp/caffeine.pdb"
  add "$tmp/caffeine.sdf" mdl "$tmp/caffeine.sdf"
else
  echo "compare.sh: $caffeine is not installed, left out" >&2
fi
add /usr/share/pymol/data/demo/pept.pdb pdb /usr/share/pymol/data/demo/pept.pdb
add /usr/share/pymol/data/tut/1hpv.pdb pdb /usr/share/pymol/data/tut/1hpv.pdb
add /usr/share/pymol/data/demo/1tii.pdb pdb /usr/share/pymol/data/demo/1tii.pdb
# A globule of 10 900 atoms with a crystal record, as every deposited structure has.
{ echo "CRYST1  100.000  100.000  100.000  90.00  90.00  90.00 P 1           1"
  "$here/make_globule.sh" 10900; } > "$tmp/globule10900.pdb"
add "$tmp/globule10900.pdb" pdb "$tmp/globule10900.pdb"
# No bonds (-ab, as the PDB has none); a spacefill needs none.
obabel "$tmp/globule10900.pdb" -ab -O "$tmp/globule10900.sdf" 2>/dev/null
obabel "$tmp/globule10900.pdb" -ab -O "$tmp/globule10900.mol2" 2>/dev/null
add "$tmp/globule10900.sdf" mol2 "$tmp/globule10900.mol2"

# Session scripts: N screen runs, each finished and continued, then the menu left.
session() {
  i=0
  while [ "$i" -lt "$1" ]; do printf 'choose 1\ncontinue\n'; i=$((i + 1)); done
  printf 'leave\n'
}
session 1 > "$tmp/one.txt"
session 41 > "$tmp/many.txt"

# A peer script: the file loaded and spacefilled at a zoom, then N times ACTION.
peer_script() {  # FORMAT FILE ZOOM N ACTION
  printf 'load %s %s\nspacefill\nzoom %s\n' "$1" "$2" "$3"
  i=0
  while [ "$i" -lt "$4" ]; do printf '%b\n' "$5"; i=$((i + 1)); done
  printf 'quit\n'
}

# The fastest run of hyperfine's CSV row N (1 = first command), in ms.
fastest() { awk -F, -v row="$2" 'NR == row + 1 { printf "%.3f", $7 * 1000 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
per_frame() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.3f", (a - b) / n }'; }

echo "| file | atoms | end to end: molhost | peer | ratio | per frame: molhost | peer (zoom) | ratio | picture: PNG | peer PPM | ratio |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
walls=""
for entry in $files; do
  f=${entry%%,*}; rest=${entry#*,}; fmt=${rest%%,*}; pf=${rest#*,}
  name=$(basename "$f")
  atoms=$("$molhost" summary "$f" 2>/dev/null | sed -n '1s/^1 molecule, \([0-9]*\) atoms.*/\1/p')
  # Our picture's covered pixels on the raw page, and the peer's zoom that covers as many.
  "$molhost" spacefill "$f" --raw --png "$tmp/ours.png" > /dev/null
  ours_px=$("$covered" "$tmp/ours.png")
  peer_script "$fmt" "$pf" 100 1 "write ppm $tmp/peer.ppm" > "$tmp/zoom.rsc"
  $peer < "$tmp/zoom.rsc" > /dev/null 2>&1
  peer_px=$("$covered" "$tmp/peer.ppm")
  zoom=$(awk -v a="$ours_px" -v b="$peer_px" 'BEGIN { z = 100; if (b > 0) z = 100 * sqrt(a / b) + 0.5; printf "%d", z }')
  peer_script "$fmt" "$pf" "$zoom" 1 "write ppm $tmp/peer.ppm" > "$tmp/zoom.rsc"
  $peer < "$tmp/zoom.rsc" > /dev/null 2>&1
  zoomed_px=$("$covered" "$tmp/peer.ppm")

  printf 'load %s %s\nspacefill\nwrite ppm %s/e2e.ppm\nquit\n' "$fmt" "$pf" "$tmp" > "$tmp/e2e.rsc"
  peer_script "$fmt" "$pf" "$zoom" 1 'rotate z 30' > "$tmp/f1.rsc"
  peer_script "$fmt" "$pf" "$zoom" 41 'rotate z 30' > "$tmp/f41.rsc"
  peer_script "$fmt" "$pf" "$zoom" 41 "rotate z 30\nwrite ppm $tmp/w.ppm" > "$tmp/w41.rsc"
  # A file read through the reader process also has its load alone timed: our summary of it,
  # our summary of the same atoms as PDB (read in molhost's own process), the peer's load.
  set -- "$molhost spacefill $f --png $tmp/e2e.png > /dev/null" \
    "$peer < $tmp/e2e.rsc > /dev/null" \
    "$molhost run spacefill $f --session $tmp/one.txt > /dev/null" \
    "$molhost run spacefill $f --session $tmp/many.txt > /dev/null" \
    "$peer < $tmp/f1.rsc > /dev/null" \
    "$peer < $tmp/f41.rsc > /dev/null" \
    "$molhost spacefill $f --session $tmp/many.txt --png $tmp/p.png > /dev/null" \
    "$peer < $tmp/w41.rsc > /dev/null"
  case $f in *.sdf) twin=${f%.sdf}.pdb ;; *) twin="" ;; esac
  if [ -n "$twin" ]; then
    printf 'load %s %s\nquit\n' "$fmt" "$pf" > "$tmp/load.rsc"
    set -- "$@" "$molhost summary $f > /dev/null" "$molhost summary $twin > /dev/null" \
      "$peer < $tmp/load.rsc > /dev/null"
  fi
  hyperfine -w 3 -r "$runs" --style none --export-csv "$tmp/t.csv" "$@" \
    > /dev/null 2> "$tmp/hyperfine.err" ||
    { cat "$tmp/hyperfine.err" >&2; echo "compare.sh: a command failed on $name" >&2; exit 1; }
  e2e_ours=$(fastest "$tmp/t.csv" 1); e2e_peer=$(fastest "$tmp/t.csv" 2)
  frame_ours=$(per_frame "$(fastest "$tmp/t.csv" 4)" "$(fastest "$tmp/t.csv" 3)" 40)
  frame_peer=$(per_frame "$(fastest "$tmp/t.csv" 6)" "$(fastest "$tmp/t.csv" 5)" 40)
  png_ours=$(per_frame "$(fastest "$tmp/t.csv" 7)" "$(fastest "$tmp/t.csv" 4)" 41)
  ppm_peer=$(per_frame "$(fastest "$tmp/t.csv" 8)" "$(fastest "$tmp/t.csv" 6)" 41)
  echo "| $name | $atoms | $e2e_ours | $e2e_peer | $(ratio "$e2e_ours" "$e2e_peer")" \
       "| $frame_ours | $frame_peer ($zoom) | $(ratio "$frame_ours" "$frame_peer")" \
       "| $png_ours | $ppm_peer | $(ratio "$png_ours" "$ppm_peer") |"
  echo "covered pixels of $name: ours $ours_px, peer $peer_px at zoom 100, $zoomed_px at zoom $zoom" >&2
  if [ -n "$twin" ]; then
    load_ours=$(fastest "$tmp/t.csv" 9); load_twin=$(fastest "$tmp/t.csv" 10)
    load_peer=$(fastest "$tmp/t.csv" 11)
    walls="$walls
| $name | $atoms | $load_ours | $load_twin | $(per_frame "$load_ours" "$load_twin" 1) | $load_peer ($fmt) | $(ratio "$load_ours" "$load_peer") |"
  fi
done
if [ -n "$walls" ]; then
  echo
  echo "| file (reader process) | atoms | load: molhost summary | the same atoms as PDB | wall and reader | peer load | ratio |"
  echo "|---|---:|---:|---:|---:|---:|---:|$walls"
fi
echo "(milliseconds, the fastest of $runs runs each; $(date -u '+%Y-%m-%d %H:%M') UTC, load $(cut -d' ' -f1-3 /proc/loadavg))"
