#!/bin/sh
# Side by side in one run: molhost's screen picture against the peer renderer, for the same
# synthetic protein, end to end (hyperfine) and per frame (the peer drawing 11 frames in one
# process minus 1 frame). Needs hyperfine and rasmol (apt-get install hyperfine rasmol).
# usage: bench/compare.sh [BUILD_DIR]
set -e
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$here/make_globule.sh" 5700 > "$tmp/globule.pdb"
peer="/usr/lib/rasmol/rasmol.32 -nodisplay -width 640 -height 350"
export RASMOLPATH=/usr/lib/rasmol
printf 'load pdb %s\nspacefill\nwrite ppm %s/one.ppm\nquit\n' "$tmp/globule.pdb" "$tmp" > "$tmp/one.rsc"
{ printf 'load pdb %s\nspacefill\n' "$tmp/globule.pdb"
  for i in 1 2 3 4 5 6 7 8 9 10 11; do printf 'rotate y 30\nwrite ppm %s/many.ppm\n' "$tmp"; done
  printf 'quit\n'; } > "$tmp/eleven.rsc"
hyperfine -N -w 3 -r 20 --export-markdown "$tmp/table.md" \
  "$build/bin/molhost spacefill $tmp/globule.pdb --png $tmp/ours.png" \
  "$build/bin/molhost summary $tmp/globule.pdb" \
  "sh -c '$peer < $tmp/one.rsc'" \
  "sh -c '$peer < $tmp/eleven.rsc'"
cat "$tmp/table.md"
