// The options of where a command's molecules come from (--format) and of one run per file
// (--each, -j), as CLI11 options of a subcommand.
#include "host/cli/input_options.h"

namespace host {

// Registers the options for reading molecules and for running once per file, binding each to a
// field of the caller's record. Nothing is interpreted here; the values are there once the parser
// has run, so the records must live until then.
void add_input_options(CLI::App& cmd, InputOptions& input) {
    cmd.add_option("--format", input.format,
                   "read every file, and - (standard input), as this format: a file extension (pdb, sdf, mol2, xyz, cml, state, ...)")
        ->type_name("EXT");
    cmd.add_option("--select", input.select,
                   "only the atoms of this selection of PDB and mmCIF files (gemmi's syntax: /1/A, /*/A,B/10-50, "
                   "/*/*/(HEM), /1/A/*/CA[C]); atoms are numbered within the part")
        ->type_name("SELECTION");
    cmd.add_flag("--no-water", input.no_water, "leave the waters out (residues HOH, WAT, DOD, H2O; molecules of one water)");
    cmd.add_flag("--no-hydrogen", input.no_hydrogen, "leave the hydrogen atoms out");
}

// The --each flag is kept as a handle so that -j and --same-scale are refused without it. The
// exclusion looks up --pixels-per-angstrom by name, so that option must already be on the command;
// spacefill adds its view options first.
void add_each_options(CLI::App& cmd, EachOptions& each) {
    CLI::Option* flag = cmd.add_flag("--each", each.each,
                                     "one run per file, its output named after the file (--png out/x.png: out/FILE.png)");
    cmd.add_option("-j,--jobs", each.jobs, "N runs at once, each in a process of its own (1..64)")
        ->type_name("N")
        ->check(CLI::Range(1, 64).description(""))
        ->needs(flag)
        ->capture_default_str();
    cmd.add_flag("--same-scale", each.same_scale,
                 "draw every file at the scale that fits the largest of them (with --each), so that sizes compare")
        ->needs(flag)
        ->excludes("--pixels-per-angstrom");
}

}  // namespace host
