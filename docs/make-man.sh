#!/bin/sh
# Makes the manual page molhost.1 from the help texts of molhost and of each of its commands,
# and its section of session scripts from sessions.md:
#   docs/make-man.sh path/to/molhost path/to/sessions.md molhost.1
# The build runs it, so the page says what --help says.
set -eu
molhost=$1
sessions=$2
out=$3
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

# The session scripts of sessions.md (a title, paragraphs, one table of lines and what the host
# does, an indented example) as man text; `code` is set in bold.
sessions_to_man() {
    awk '
    # A code span may go on over a line end: each backquote turns bold on or off.
    function text(s,    out, i, c) {
        gsub(/\\/, "\\e", s)
        gsub(/-/, "\\-", s)
        out = ""
        for (i = 1; i <= length(s); i++) {
            c = substr(s, i, 1)
            if (c == "`") { out = out (bold ? "\\fR" : "\\fB"); bold = !bold }
            else out = out c
        }
        if (out ~ /^[.'"'"']/) out = "\\&" out
        return out
    }
    /^# / { next }
    /^\|---/ { next }
    /^\| line \|/ { next }
    /^\| / {
        n = split($0, cell, /[ ]*\|[ ]*/)
        print ".TP"; print text(cell[2]); print text(cell[3])
        para = 0
        next
    }
    /^    / { if (!code) { print ".PP"; print ".nf"; print ".RS"; code = 1 }; sub(/^    /, ""); print text($0); next }
    /^$/ { if (code) { print ".RE"; print ".fi"; code = 0 }; para = 0; next }
    { if (!para) { print ".PP"; para = 1 }; print text($0) }
    END { if (code) { print ".RE"; print ".fi" } }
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
    printf '.SH SESSION SCRIPTS\n'
    sessions_to_man <"$sessions"
    cat <<'EOF'
.SH ENVIRONMENT
.TP
.B MOLHOST_READ_MEMORY
The address space of each reader process of Open Babel, in MiB (default 1024); a file larger
than it is refused unread.
.TP
.B MOLHOST_READ_SECONDS
The processor time and the wall-clock time a reader process may take, in seconds (default 30).
.TP
.B TMPDIR
Where molhost makes its temporary directories (the private molecule directory of
.BR "molhost plot \-\-plt" ,
a copy of standard input); /tmp when unset. They are removed however molhost ends.
.TP
.B XDG_CONFIG_HOME
The folder of the settings file of
.BR "molhost window" ;
~/.config when unset.
.SH FILES
.TP
.I PLOT.TAB
The user's pen table: for
.B molhost plot
the one in the current directory (or
.BR \-\-plot\-tab ),
for the programs the one in the directory DOS starts in; without one, the built-in table, the
same as
.IR PREFIX/share/molhost/PLOT.TAB .
.TP
.I ~/.config/molhost/settings
The settings of
.B molhost window
(F2 to F6: the molecule directory, the plotter port, its line, the pen speed).
.TP
.I PREFIX/share/molhost/
PLOT.TAB, the built-in pen table, and default.pdb, a small molecule to try every command on;
PREFIX is the folder above molhost's own (/usr for /usr/bin/molhost).
.TP
.I PREFIX/libexec/molhost/
The programs spacefill and measure, the reader molhost\-read, the window molhost\-window and the
format plugins molhost\-formats, which molhost starts from there (or from beside itself).
.SH EXIT STATUS
0 when the command did what was asked: the picture drawn and written, the plot complete on every
sink, every measurement shown.
Otherwise 1, with what was not done on standard error: first the program's own texts, then one
line of molhost's.
.B molhost run
exits with the program's own status (1 after its failure exits, 0 otherwise); a usage error is
1, and
.B \-\-help
and
.B \-\-version
are 0.
.SH SEE ALSO
.BR hp2xx (1),
.BR obabel (1),
.BR gemmi (1),
.BR rasmol (1)
.PP
The host-state files, which give every host record field exactly, are described in
host\-state.md among molhost's documentation (PREFIX/share/doc/molhost).
EOF
} >"$tmp"
mv "$tmp" "$out"
trap - EXIT INT TERM
