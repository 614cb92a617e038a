#!/bin/sh
# Runs every fuzz target of a fuzz build for SECONDS seconds each, one after the other:
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# Each target starts from its corpus in BUILD_DIR/fuzz-corpus/TARGET, first filled from the
# seeds in fuzz/seeds and the molecule files of the tests and of Debian's chemistry packages,
# and from the seeds again (new seeds are tried by a corpus made before them);
# what it finds in this run goes to BUILD_DIR/fuzz-findings/TARGET (emptied first), and the run
# ends non-zero when any target found something.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$1
seconds=$2
shift 2
targets=${*:-"state_file session options plot_tab requests molecule_pdb molecule_cif molecule_cml outline_sdf outline_mol2 outline_xyz outline_cml reader_answer"}
# Each target fuzzes in a child process that its parent restarts after a crash, a timeout or
# running out of memory, so that one finding does not end the run and every finding is kept.
# FUZZ_OPTIONS replaces these options ("" for a single process that stops at the first).
extra=${FUZZ_OPTIONS--fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1}

# The outline of a format's text starts from the same files, seeds and dictionary as its loader.
kin() {  # kin TARGET: the name of its seeds and dictionary
    case $1 in outline_*) echo "molecule_${1#outline_}" ;; *) echo "$1" ;; esac
}

seed() {  # seed TARGET: the corpus directory, filled on first use
    corpus=$build/fuzz-corpus/$1
    if [ ! -d "$corpus" ]; then
        mkdir -p "$corpus"
        cp "$here/seeds/$(kin "$1")/"* "$corpus/" 2>/dev/null || true
        case $(kin "$1") in
        molecule_pdb) files=$(ls "$root"/tests/data/host/*.pdb "$root"/data/*.pdb /usr/share/pymol/data/demo/pept.pdb 2>/dev/null || true) ;;
        molecule_cif) files=$(ls /usr/share/pymol/data/*.cif 2>/dev/null || true) ;;
        molecule_sdf) files=$(ls "$root"/tests/data/host/*.sdf 2>/dev/null || true) ;;
        molecule_mol2) files=$(ls "$root"/tests/data/host/*.mol2 2>/dev/null || true) ;;
        molecule_xyz) files=$(ls "$root"/tests/data/host/*.xyz 2>/dev/null || true) ;;
        molecule_cml) files=$(find /usr/share/chemical-structures -name '*.cml' 2>/dev/null || true) ;;
        plot_tab) files=$(ls "$root"/data/PLOT.TAB 2>/dev/null || true) ;;
        *) files= ;;
        esac
        n=0
        for f in $files; do
            n=$((n + 1))
            cp "$f" "$corpus/seed-$n-$(basename "$f")"
        done
    fi
    echo "$corpus"
}

# Leaks that the chemistry libraries keep for the life of the process are not findings.
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}
export LSAN_OPTIONS

status=0
for t in $targets; do
    exe=$build/bin/fuzz_$t
    [ -x "$exe" ] || { echo "fuzz: $exe is not built" >&2; exit 1; }
    corpus=$(seed "$t")
    findings=$build/fuzz-findings/$t
    rm -rf "$findings"
    mkdir -p "$findings"
    log=$build/fuzz-logs/$t.log
    mkdir -p "$(dirname "$log")"
    echo "fuzz: $t for ${seconds}s"
    # The molecule readers are given up to 64 KiB, the text doors 4 KiB; a single input may take
    # 10 s and 2 GB before it is a finding.
    case $t in molecule_* | outline_* | reader_answer) max_len=65536 ;; *) max_len=4096 ;; esac
    # shellcheck disable=SC2086
    if ! "$exe" -max_total_time="$seconds" -max_len=$max_len -timeout=10 -rss_limit_mb=2048 \
        -dict="$here/dict/$(kin "$t").dict" -artifact_prefix="$findings/" -print_final_stats=1 $extra \
        "$corpus" "$here/seeds/$(kin "$t")" >"$log" 2>&1; then
        status=1
    fi
    if ls "$findings"/* >/dev/null 2>&1; then
        status=1
        echo "fuzz: $t found:" >&2
        ls "$findings" >&2
    fi
    # The last coverage line: executions, coverage points (cov) and features (ft) reached.
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
    echo "fuzz: $t: ${last:-no coverage line, see $log}"
done
exit $status
