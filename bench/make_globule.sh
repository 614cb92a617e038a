#!/bin/sh
# Writes a synthetic globular "protein" of about N atoms as PDB (element columns filled):
# carbon, nitrogen, oxygen and sulphur on a jittered 1.9 Angstrom lattice inside a sphere,
# deterministic, so that every run and every peer sees the same atoms.
# usage: make_globule.sh N > globule.pdb
n=${1:-5700}
awk -v n="$n" 'BEGIN {
  seed = 12345
  r = (3 * n * 6.859 / (4 * 3.14159265)) ^ (1 / 3)   # 1.9^3 A^3 per atom
  k = 0
  for (i = -r; i <= r && k < n; i += 1.9)
    for (j = -r; j <= r && k < n; j += 1.9)
      for (l = -r; l <= r && k < n; l += 1.9) {
        if (i * i + j * j + l * l > r * r) continue
        seed = (seed * 1103515245 + 12345) % 2147483648; dx = (seed / 2147483648 - 0.5) * 0.6
        seed = (seed * 1103515245 + 12345) % 2147483648; dy = (seed / 2147483648 - 0.5) * 0.6
        seed = (seed * 1103515245 + 12345) % 2147483648; dz = (seed / 2147483648 - 0.5) * 0.6
        m = k % 20; e = (m < 12) ? "C" : (m < 16) ? "N" : (m < 19) ? "O" : "S"
        k++
        printf "ATOM  %5d  %-3s GLY A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s\n", k % 100000, e, (k / 8) % 10000, i + dx, j + dy, l + dz, e
      }
  print "END"
}'
