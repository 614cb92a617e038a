#!/bin/sh
# Makes the manual page molhost.1 from the help texts of molhost and of each of its commands:
#   docs/make-man.sh path/to/molhost molhost.1
# The build runs it, so the page says what --help says.
set -eu
molhost=$1
out=$2
tmp="$out.tmp.$$"
trap 'rm -f "$tmp"' EXIT INT TERM

version=$("$molhost" --version)

# One command's help (CLI11's layout) as man text: the first line is the description, then the
# usage line, sections ending in ":", entries of a term and its text (the text on the next line
# when the term is long), and after the entries a footer of plain lines.
to_man() {
    awk '
    function esc(s) {
        gsub(/\\/, "\\e", s)
        return s
    }
    function term(s) {
        s = esc(s)
        gsub(/-/, "\\-", s)
        return s
    }
    function line(s) {
        s = esc(s)
        if (s ~ /^[.'"'"']/) s = "\\&" s
        return s
    }
    function flush() {
        if (t != "") { print ".TP"; print ".B " term(t); print line(d) }
        t = ""; d = ""
    }
    NR == 1 { description = $0; next }
    /^Usage: / {
        sub(/^Usage: /, "")
        print ".SS \"" term($0) "\""
        print line(description)
        next
    }
    /^[A-Za-z][A-Za-z ]*:$/ {
        flush()
        section = $0
        sub(/:$/, "", section)
        print ".PP"
        print "\\fB" section "\\fR"
        in_entries = 1
        next
    }
    /^$/ { flush(); if (in_entries) { in_entries = 0; footer = 1 }; next }
    in_entries && /^                              / { sub(/^ +/, ""); d = (d == "" ? $0 : d " " $0); next }
    in_entries && /^  [^ ]/ {
        flush()
        sub(/^  /, "")
        if (match($0, /   +/)) { t = substr($0, 1, RSTART - 1); d = substr($0, RSTART + RLENGTH) }
        else { t = $0; d = "" }
        next
    }
    footer == 1 { print ".PP"; footer = 2 }
    { print line($0) }
    END { flush() }
    '
}

{
    printf '.TH MOLHOST 1 "" "%s" "User Commands"\n' "$version"
    printf '.SH NAME\nmolhost \\- the host program of spacefill and measure\n'
    printf '.SH SYNOPSIS\n.B molhost\n.I COMMAND\n[\\fIOPTIONS\\fR] [\\fIFILE\\fR...]\n.br\n'
    printf '.B molhost\n\\-\\-help | \\-\\-version\n'
    printf '.SH DESCRIPTION\n'
    printf 'molhost holds molecules read from chemistry files and runs the programs spacefill (space-filling\n'
    printf 'pictures on an EGA screen, saved as PNG, and HP-GL plots) and measure (distances, bond angles and\n'
    printf 'torsion angles of picked atoms) on a stand-in PC. Each command has its own options;\n'
    printf '.B molhost\n.I COMMAND\n\\-\\-help\nlists them, as below.\n'
    printf '.SH COMMANDS\n'
    commands=$("$molhost" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
    for command in $commands; do
        "$molhost" "$command" --help | to_man
    done
    printf '.SH EXIT STATUS\n0 when the command did what was asked; otherwise not 0, with what was not done on standard error.\n'
    printf '.SH FILES\n.TP\n.I ~/.config/molhost/settings\nthe settings of molhost window\n'
    printf '.SH SEE ALSO\nREADME.md, docs/sessions.md (session scripts), docs/host-state.md (host-state files) in the source tree.\n'
} >"$tmp"
mv "$tmp" "$out"
trap - EXIT INT TERM
