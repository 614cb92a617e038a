#!/bin/sh
# molhost as an installation holds it, with the build and source trees out of reach:
#   tests/installed.sh BUILD_DIR
# Installs the build into a staging folder (DESTDIR, prefix /opt/molhost) and copies that prefix
# elsewhere; builds the Debian package, checks what it holds and unpacks it. Then, in a mount
# namespace of its own where the build and the source tree are hidden under empty folders, runs
# the molhost of both: its version, a picture and a plot of share/molhost/default.pdb and a
# measurement (each the same as the build's own), the same picture through the Python module, the window's --help, the manual page, the
# bash completion and the desktop entry; and of the copied prefix also a file read through the
# format plugins (by the reading module, and by molhost-read without it), and a missing plugin
# folder and a missing program, each told in one line. The
# namespace ends with the script: nothing is renamed in the trees, so nothing is put back.
# Exit 77 (skipped) where no mount namespace can be made.
set -eu

fail() {
    echo "installed: $*" >&2
    exit 1
}

# Every check of one installation under prefix p; label names it in messages.
check_prefix() {
    p=$1
    label=$2
    out=$work/out-$label
    mkdir "$out"
    cd "$out"
    m=$p/bin/molhost
    said=$("$m" --version) || fail "$label: molhost --version failed"
    [ "$said" = "molhost $version" ] || fail "$label: molhost --version says '$said'"
    "$m" spacefill "$p/share/molhost/default.pdb" --png picture.png >/dev/null ||
        fail "$label: no picture of share/molhost/default.pdb"
    cmp -s picture.png "$work/expected/picture.png" || fail "$label: the picture differs from the build's"
    "$m" plot "$p/share/molhost/default.pdb" --plt plot.PLT --plot-tab "$p/share/molhost/PLOT.TAB" >/dev/null ||
        fail "$label: no plot file"
    cmp -s plot.PLT "$work/expected/plot.PLT" || fail "$label: the plot file differs from the build's"
    "$m" measure "$p/share/molhost/default.pdb" --distance 1:3 1:7 >measure.txt || fail "$label: no measurement"
    cmp -s measure.txt "$work/expected/measure.txt" || fail "$label: the measurement differs: $(cat measure.txt)"
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$p/lib/python3/dist-packages /usr/bin/python3 -c \
        "import sys, molhost; molhost.spacefill(sys.argv[1]).save('python.png')" "$p/share/molhost/default.pdb" ||
        fail "$label: the Python module made no picture"
    cmp -s python.png "$work/expected/picture.png" || fail "$label: the Python module's picture differs from the build's"
    "$m" window --help >window-help.txt || fail "$label: molhost window --help failed"
    cmp -s window-help.txt "$work/expected/window-help.txt" || fail "$label: molhost window --help differs"
    MANWIDTH=100 man -l "$p/share/man/man1/molhost.1.gz" >man.txt 2>man.err || fail "$label: man -l failed"
    [ ! -s man.err ] || fail "$label: man -l says: $(cat man.err)"
    for heading in NAME SYNOPSIS COMMANDS "SESSION SCRIPTS" ENVIRONMENT FILES "EXIT STATUS" "SEE ALSO"; do
        grep -qx "$heading" man.txt || fail "$label: the manual page has no $heading"
    done
    grep -q "MOLHOST_READ_MEMORY" man.txt || fail "$label: the manual page names no MOLHOST_READ_MEMORY"
    completion=$p/share/bash-completion/completions/molhost
    offered=$(bash -c '. "$1"; COMP_LINE="molhost spacefill --mo"; COMP_POINT=${#COMP_LINE}; _molhost;
                       echo "${COMPREPLY[*]}"' _ "$completion") || fail "$label: the bash completion failed"
    [ "$offered" = "--mode --mol-dir" ] || fail "$label: the bash completion offers '$offered' for --mo"
    grep -qx 'Exec=molhost window %F' "$p/share/applications/molhost.desktop" ||
        fail "$label: the desktop entry does not start molhost window"
    [ -s "$p/share/icons/hicolor/scalable/apps/molhost.svg" ] || fail "$label: no icon"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$p/share/applications/molhost.desktop" || fail "$label: the desktop entry is not valid"
    fi
    cd "$work"
}

# The copied prefix, which is ours to break: a file read through a format plugin says nothing
# of plugins, with either reader alone; without the plugin folder the read still works and one
# line says so; without a program, the places molhost looked in are named.
check_moved() {
    p=$work/moved
    cd "$work/out-moved"
    cml=/usr/share/chemical-structures/amino_acids/glycine.cml
    "$p/bin/molhost" summary "$cml" >summary.txt 2>summary.err || fail "moved: no summary of $cml: $(cat summary.err)"
    [ ! -s summary.err ] || fail "moved: a read through the format plugins says: $(cat summary.err)"
    # A forked copy of molhost reads with the reading module alone; without the module,
    # molhost-read reads.
    for reader in molhost-read molhost-openbabel.so; do
        w=$work/without-$reader
        cp -a "$p" "$w"
        rm "$w/libexec/molhost/$reader"
        "$w/bin/molhost" summary "$cml" >"summary-$reader.txt" 2>"$reader.err" ||
            fail "without $reader: no summary of $cml: $(cat "$reader.err")"
        cmp -s summary.txt "summary-$reader.txt" || fail "without $reader: the summary differs"
        [ ! -s "$reader.err" ] || fail "without $reader: the read says: $(cat "$reader.err")"
    done
    cp -a "$p" "$work/broken"
    b=$work/broken
    rm -r "$b/libexec/molhost/molhost-formats"
    "$b/bin/molhost" summary "$cml" >summary-broken.txt 2>broken.err || fail "broken: no summary without the plugins"
    cmp -s summary.txt summary-broken.txt || fail "broken: the summary differs without the plugins"
    [ "$(wc -l <broken.err)" -eq 1 ] || fail "broken: not one line for the missing plugins: $(cat broken.err)"
    grep -qF "molhost-formats: it is neither $b/bin/molhost-formats nor $b/libexec/molhost/molhost-formats" broken.err ||
        fail "broken: the missing plugins are told as: $(cat broken.err)"
    rm "$b/libexec/molhost/measure"
    if "$b/bin/molhost" measure "$p/share/molhost/default.pdb" --distance 1:3 1:7 >/dev/null 2>measure.err; then
        fail "broken: molhost measure exits 0 without measure"
    fi
    grep -qF "cannot run measure: it is neither $b/bin/measure nor $b/libexec/molhost/measure" measure.err ||
        fail "broken: a missing measure is told as: $(cat measure.err)"
    cd "$work"
}

# Inside the namespace: hide the trees, then run from the installations.
if [ "${1-}" = --hidden ]; then
    work=$2 build=$3 source=$4 version=$5
    cd /
    mount -t tmpfs -o size=64k,mode=0755 molhost-hidden "$build"
    mount -t tmpfs -o size=64k,mode=0755 molhost-hidden "$source"
    if [ -e "$build/bin/molhost" ] || [ -e "$source/data/default.pdb" ]; then
        fail "the build and source trees are still reachable"
    fi
    check_prefix "$work/moved" moved
    check_moved
    check_prefix "$work/root/usr" package
    exit 0
fi

[ $# -eq 1 ] || fail "usage: tests/installed.sh BUILD_DIR"
build=$(cd "$1" && pwd -P)
script=$(cd "$(dirname "$0")" && pwd -P)/$(basename "$0")
source=$(dirname "$(dirname "$script")")
work=$(mktemp -d "${TMPDIR:-/tmp}/molhost-installed.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
case "$work/" in
"$build"/* | "$source"/*) fail "the temporary folder $work is inside the trees it must hide" ;;
esac
cd "$work"

said=$("$build/bin/molhost" --version)
version=${said#molhost }
arch=$(dpkg --print-architecture)

# What the build itself gives.
mkdir expected
(
    cd expected
    "$build/bin/molhost" spacefill "$source/data/default.pdb" --png picture.png >/dev/null
    "$build/bin/molhost" plot "$source/data/default.pdb" --plt plot.PLT --plot-tab "$source/data/PLOT.TAB" >/dev/null
    "$build/bin/molhost" measure "$source/data/default.pdb" --distance 1:3 1:7 >measure.txt
    "$build/bin/molhost" window --help >window-help.txt
) || fail "the build's own molhost failed"

# The staged installation, and its prefix copied elsewhere.
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/molhost >install.log 2>&1 ||
    fail "cmake --install failed: $(cat install.log)"
cp -a "$work/stage/opt/molhost" "$work/moved"

# The package: its name, its files, its fields; lintian's verdict; unpacked.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >cpack.log 2>&1 || fail "cpack failed: $(cat cpack.log)"
deb=$work/package/molhost_${version}_${arch}.deb
[ -f "$deb" ] || fail "no package $deb: $(ls "$work/package")"
dpkg-deb -c "$deb" | awk '{ print $6 }' >contents.txt
for f in usr/bin/molhost usr/libexec/molhost/spacefill usr/libexec/molhost/measure usr/libexec/molhost/molhost-read \
    usr/libexec/molhost/molhost-openbabel.so usr/libexec/molhost/molhost-window usr/libexec/molhost/molhost-formats/cmlformat/cmlformat.so \
    usr/libexec/molhost/molhost-formats/mdlformat/mdlformat.so usr/share/man/man1/molhost.1.gz \
    usr/share/molhost/PLOT.TAB usr/share/molhost/default.pdb usr/share/applications/molhost.desktop \
    usr/share/icons/hicolor/scalable/apps/molhost.svg usr/share/bash-completion/completions/molhost \
    usr/share/doc/molhost/copyright usr/share/doc/molhost/changelog.gz usr/lib/python3/dist-packages/molhost/__init__.py; do
    grep -qx "./$f" contents.txt || fail "the package holds no $f"
done
if grep -E '^\./usr/(bin|libexec/molhost)/(tests_|bench_|fuzz_|probe_|molhost-completion)' contents.txt; then
    fail "the package holds tests or tools of the build"
fi
# Only the readers link Open Babel (molhost-read and the module); molhost itself does not.
if ldd "$work/moved/bin/molhost" | grep -q libopenbabel; then
    fail "the installed molhost links Open Babel: $(ldd "$work/moved/bin/molhost" | grep libopenbabel)"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for library in libopenbabel7 libpng16-16 libsdl2-2.0-0 libstdc++6 python3; do
    case "$depends, " in *"$library "* | *"$library, "*) ;; *) fail "the package does not depend on $library: $depends" ;; esac
done
[ "$(dpkg-deb -f "$deb" Recommends)" = hp2xx ] || fail "the package does not recommend hp2xx"
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >lintian.log 2>&1 || fail "lintian: $(cat lintian.log)"
else
    echo "installed: lintian is not installed; the package was not checked by it" >&2
fi
dpkg -x "$deb" "$work/root"
# Each plugin link names, from where the package puts it, a plugin of this system.
for link in "$work"/root/usr/libexec/molhost/molhost-formats/*/*.so; do
    place=/usr/libexec/molhost/molhost-formats/$(basename "$(dirname "$link")")
    target=$(realpath -m "$place/$(readlink "$link")")
    [ -f "$target" ] || fail "the package's link $place/$(basename "$link") names no file ($target)"
done

# The same runs with the trees out of reach, in a mount namespace that ends with them.
if [ "$(id -u)" -eq 0 ]; then namespace="unshare --mount"; else namespace="unshare --mount --map-root-user"; fi
if ! $namespace true 2>/dev/null; then
    echo "installed: cannot make a mount namespace ($namespace): not run with the build tree out of reach" >&2
    exit 77
fi
cp "$script" "$work/installed.sh"
$namespace sh "$work/installed.sh" --hidden "$work" "$build" "$source" "$version"
