#!/bin/sh
# Side by side with the peer renderer, in one run, on molecule files as Debian ships them
# (pymol-data's PDB files with all their records, a chemical-structures-data file converted to
# PDB with Open Babel) and on one synthetic file of more than 10 000 atoms. Every structure is
# taken as PDB and as mmCIF (written by gemmi's `gemmi convert`), each plain and gzipped, and
# the peer reads the very same file as we do. It prints four tables:
#
#   end to end  molecule file to picture, per structure and file: `molhost spacefill FILE
#               --png` (load, fit, child, screen run, PNG) against the peer's `load pdb|cif
#               FILE`, `spacefill`, `write ppm` (it writes no PNG from its headless build),
#               each a whole process with its start-up; the ratio to the peer on the same file
#               and to the peer on the plain PDB; our time over our own time for the plain PDB;
#               and the fresh pages each side faults in (minor page faults, /usr/bin/time %R,
#               children included);
#   per frame   the screen run with the file loaded, through the real child and its request
#               channel: `molhost run spacefill FILE` with 41 screen runs minus the same with 1,
#               over 40; against the peer's drawing alone: 41 redraws (`rotate z 30`, a turn
#               in the plane of the screen) minus 1 in one process, over 40, zoomed so that its
#               molecule spans as many lines as ours (and checked not to reach an edge of its
#               window, so that it draws the whole molecule);
#   picture     writing one picture: `molhost spacefill` with 41 pictures minus `molhost run`
#               with the same 41 screen runs and none, over 41; against the peer's 41 frames
#               with `write ppm` minus 41 without, over 41;
#   batch       a folder of gzipped mmCIF files (COPIES copies of each structure's): `molhost
#               spacefill --each -j JOBS --files-from LIST --png` against the peer under
#               `xargs -P JOBS`, one process per file (a `sh` that feeds it its script), and
#               the whole archive (220 000 entries) at each side's rate.
#
# Every time is the fastest of hyperfine's runs (on a machine that others load, the fastest run
# is the one least disturbed, and a difference of two of them stays meaningful), all commands
# of a table's row in one hyperfine run.
# Needs hyperfine, rasmol, gemmi, openbabel, pymol-data, chemical-structures-data and
# /usr/bin/time (setup.sh installs none of hyperfine, rasmol and the gemmi program: no test
# needs them).
# usage: bench/compare.sh [BUILD_DIR] [RUNS] [JOBS] [COPIES]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
jobs=${3:-6}
copies=${4:-30}
here=$(cd "$(dirname "$0")" && pwd)
molhost="$build/bin/molhost"
covered="$build/bin/bench_covered_pixels"
for tool in "$molhost" "$covered"; do
  [ -x "$tool" ] || { echo "compare.sh: $tool is not built (make build)" >&2; exit 1; }
done
for tool in hyperfine obabel gemmi gzip /usr/bin/time /usr/lib/rasmol/rasmol.32; do
  command -v "$tool" >/dev/null 2>&1 || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
cd "$tmp"  # whatever a tool leaves in its directory goes with it
export RASMOLPATH=/usr/lib/rasmol
peer="/usr/lib/rasmol/rasmol.32 -nodisplay -width 640 -height 350"
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)

# The structures, each as NAME.pdb in $tmp; then NAME.pdb.gz, NAME.cif and NAME.cif.gz of it.
structures=""
take() {  # NAME FILE
  if [ -r "$2" ]; then cp "$2" "$tmp/$1.pdb"; structures="$structures $1"
  else echo "compare.sh: $2 is not installed, left out" >&2; fi
}
caffeine=/usr/share/chemical-structures/polycyclic_aromatics/caffeine.cml
if [ -r "$caffeine" ]; then
  obabel "$caffeine" -O "$tmp/caffeine.pdb" 2>/dev/null
  structures="caffeine"
else
  echo "compare.sh: $caffeine is not installed, left out" >&2
fi
take pept /usr/share/pymol/data/demo/pept.pdb
take 1hpv /usr/share/pymol/data/tut/1hpv.pdb
take il2 /usr/share/pymol/data/demo/il2.pdb
take 1tii /usr/share/pymol/data/demo/1tii.pdb
# A globule of 10 900 atoms with a crystal record, as every deposited structure has.
{ echo "CRYST1  100.000  100.000  100.000  90.00  90.00  90.00 P 1           1"
  "$here/make_globule.sh" 10900; } > "$tmp/globule10900.pdb"
structures="$structures globule10900"
for s in $structures; do
  # An old file with identifiers in columns 73-80 (1hpv) is read by gemmi up to column 72.
  gemmi convert "$tmp/$s.pdb" "$tmp/$s.cif" 2>/dev/null || gemmi convert --old-pdb "$tmp/$s.pdb" "$tmp/$s.cif"
  gzip -9 -k -n "$tmp/$s.pdb" "$tmp/$s.cif"
done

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
peer_format() { case $1 in *.cif | *.cif.gz) echo cif ;; *) echo pdb ;; esac; }

# The fastest run of hyperfine's CSV row N (1 = first command), in ms.
fastest() { awk -F, -v row="$2" 'NR == row + 1 { printf "%.3f", $7 * 1000 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
per_frame() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.3f", (a - b) / n }'; }
# Minor page faults of a command (shell words), children included.
faults() { /usr/bin/time -f %R -o "$tmp/faults" sh -c "$1" > /dev/null 2>&1; tail -n 1 "$tmp/faults"; }
hyper() {  # hyperfine over the given commands into $tmp/t.csv
  hyperfine -w 3 -r "$runs" --style none --export-csv "$tmp/t.csv" "$@" > /dev/null 2> "$tmp/hyperfine.err" ||
    { cat "$tmp/hyperfine.err" >&2; echo "compare.sh: a command failed" >&2; exit 1; }
}

echo "End to end (ms; page faults in brackets):"
echo
echo "| structure | atoms | file | molhost | peer, same file | ratio | ratio to the peer's PDB | molhost / its PDB |"
echo "|---|---:|---|---:|---:|---:|---:|---:|"
for s in $structures; do
  atoms=$("$molhost" summary "$tmp/$s.pdb" 2>/dev/null | sed -n '1s/^1 molecule, \([0-9]*\) atoms.*/\1/p')
  set --
  for f in $s.pdb $s.pdb.gz $s.cif $s.cif.gz; do
    printf 'load %s %s\nspacefill\nwrite ppm %s/e2e.ppm\nquit\n' "$(peer_format "$f")" "$tmp/$f" "$tmp" > "$tmp/$f.rsc"
    set -- "$@" "$molhost spacefill $tmp/$f --png $tmp/e2e.png > /dev/null" "$peer < $tmp/$f.rsc > /dev/null"
  done
  hyper "$@"
  ours_pdb=$(fastest "$tmp/t.csv" 1); peer_pdb=$(fastest "$tmp/t.csv" 2)
  row=0
  for f in $s.pdb $s.pdb.gz $s.cif $s.cif.gz; do
    ours=$(fastest "$tmp/t.csv" $((row + 1))); theirs=$(fastest "$tmp/t.csv" $((row + 2)))
    ours_faults=$(faults "$molhost spacefill $tmp/$f --png $tmp/e2e.png")
    peer_faults=$(faults "$peer < $tmp/$f.rsc")
    echo "| $s | $atoms | $(echo "$f" | sed "s/^$s//") | $ours ($ours_faults) | $theirs ($peer_faults)" \
         "| $(ratio "$ours" "$theirs") | $(ratio "$ours" "$peer_pdb") | $(ratio "$ours" "$ours_pdb") |"
    row=$((row + 2))
  done
done

echo
echo "Per frame and picture (ms), the plain PDB loaded:"
echo
echo "| structure | atoms | per frame: molhost | peer | ratio | lines spanned: ours, peer (zoom) | picture: PNG | peer PPM | ratio |"
echo "|---|---:|---:|---:|---:|---|---:|---:|---:|"
for s in $structures; do
  f="$tmp/$s.pdb"
  atoms=$("$molhost" summary "$f" 2>/dev/null | sed -n '1s/^1 molecule, \([0-9]*\) atoms.*/\1/p')
  # The lines our picture's molecule spans on the raw page, and the peer's zoom that spans as
  # many; a peer picture that reaches an edge of its window is cut, and said so.
  "$molhost" spacefill "$f" --raw --png "$tmp/ours.png" > /dev/null
  set -- $("$covered" "$tmp/ours.png"); ours_lines=$(($3 - $2 + 1))
  peer_script pdb "$f" 100 1 "write ppm $tmp/peer.ppm" > "$tmp/zoom.rsc"
  $peer < "$tmp/zoom.rsc" > /dev/null 2>&1
  set -- $("$covered" "$tmp/peer.ppm"); peer_lines=$(($3 - $2 + 1))
  zoom=$(awk -v a="$ours_lines" -v b="$peer_lines" 'BEGIN { z = 100; if (b > 0) z = 100 * a / b + 0.5; printf "%d", z }')
  peer_script pdb "$f" "$zoom" 1 "write ppm $tmp/peer.ppm" > "$tmp/zoom.rsc"
  $peer < "$tmp/zoom.rsc" > /dev/null 2>&1
  set -- $("$covered" "$tmp/peer.ppm"); zoomed_lines=$(($3 - $2 + 1))
  cut=""
  if [ "$2" -le 0 ] || [ "$3" -ge $(($7 - 1)) ] || [ "$4" -le 0 ] || [ "$5" -ge $(($6 - 1)) ]; then cut=", cut"; fi

  peer_script pdb "$f" "$zoom" 1 'rotate z 30' > "$tmp/f1.rsc"
  peer_script pdb "$f" "$zoom" 41 'rotate z 30' > "$tmp/f41.rsc"
  peer_script pdb "$f" "$zoom" 41 "rotate z 30\nwrite ppm $tmp/w.ppm" > "$tmp/w41.rsc"
  hyper "$molhost run spacefill $f --session $tmp/one.txt > /dev/null" \
    "$molhost run spacefill $f --session $tmp/many.txt > /dev/null" \
    "$peer < $tmp/f1.rsc > /dev/null" \
    "$peer < $tmp/f41.rsc > /dev/null" \
    "$molhost spacefill $f --session $tmp/many.txt --png $tmp/p.png > /dev/null" \
    "$peer < $tmp/w41.rsc > /dev/null"
  frame_ours=$(per_frame "$(fastest "$tmp/t.csv" 2)" "$(fastest "$tmp/t.csv" 1)" 40)
  frame_peer=$(per_frame "$(fastest "$tmp/t.csv" 4)" "$(fastest "$tmp/t.csv" 3)" 40)
  png_ours=$(per_frame "$(fastest "$tmp/t.csv" 5)" "$(fastest "$tmp/t.csv" 2)" 41)
  ppm_peer=$(per_frame "$(fastest "$tmp/t.csv" 6)" "$(fastest "$tmp/t.csv" 4)" 41)
  echo "| $s | $atoms | $frame_ours | $frame_peer | $(ratio "$frame_ours" "$frame_peer")" \
       "| $ours_lines, $zoomed_lines ($zoom$cut) | $png_ours | $ppm_peer | $(ratio "$png_ours" "$ppm_peer") |"
done

# The batch: a folder of gzipped mmCIF files, every structure $copies times under names of its
# own, as an archive's entries are.
mkdir "$tmp/archive" "$tmp/ours" "$tmp/theirs"
: > "$tmp/list.txt"
for s in $structures; do
  i=1
  while [ "$i" -le "$copies" ]; do
    ln -s "$tmp/$s.cif.gz" "$tmp/archive/${s}_$i.cif.gz"
    echo "$tmp/archive/${s}_$i.cif.gz" >> "$tmp/list.txt"
    i=$((i + 1))
  done
done
entries=$(wc -l < "$tmp/list.txt")
cat > "$tmp/peer_one.sh" <<EOF
printf 'load cif %s\nspacefill\nwrite ppm %s\nquit\n' "\$1" "$tmp/theirs/\$(basename "\$1" .cif.gz).ppm" | $peer > /dev/null 2>&1
EOF
hyperfine -w 1 -r 3 --style none --export-csv "$tmp/t.csv" \
  "$molhost spacefill --each -j $jobs --files-from $tmp/list.txt --png $tmp/ours/x.png > /dev/null" \
  "xargs -P $jobs -n 1 sh $tmp/peer_one.sh < $tmp/list.txt" > /dev/null 2> "$tmp/hyperfine.err" ||
  { cat "$tmp/hyperfine.err" >&2; echo "compare.sh: the batch failed" >&2; exit 1; }
made_ours=$(ls "$tmp/ours" | wc -l); made_peer=$(ls "$tmp/theirs" | wc -l)
batch_ours=$(fastest "$tmp/t.csv" 1); batch_peer=$(fastest "$tmp/t.csv" 2)
rate() { awk -v n="$1" -v ms="$2" 'BEGIN { printf "%.0f", n / (ms / 1000) }'; }
archive() { awk -v n="$1" -v ms="$2" 'BEGIN { printf "%.1f", 220000 / (n / (ms / 1000)) / 60 }'; }
echo
echo "Batch: $entries gzipped mmCIF files ($copies of each structure), $jobs at a time:"
echo
echo "| side | what runs | pictures | wall (ms) | pictures a second | 220 000 entries (minutes) |"
echo "|---|---|---:|---:|---:|---:|"
echo "| molhost | \`spacefill --each -j $jobs --files-from LIST --png\` | $made_ours | $batch_ours | $(rate "$entries" "$batch_ours") | $(archive "$entries" "$batch_ours") |"
echo "| peer | \`xargs -P $jobs\`, a process a file (\`load cif\`, \`spacefill\`, \`write ppm\`) | $made_peer | $batch_peer | $(rate "$entries" "$batch_peer") | $(archive "$entries" "$batch_peer") |"
echo "| ratio | molhost / peer | | $(ratio "$batch_ours" "$batch_peer") | | |"
echo
echo "(milliseconds, the fastest of $runs runs each (the batch: of 3); $(date -u '+%Y-%m-%d %H:%M') UTC;" \
     "load average at start $load_at_start, at the end $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors)"
