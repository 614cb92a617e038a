// The readers' room: molecule files into the host's state. PDB and mmCIF are read with gemmi
// in this process; every other format Open Babel knows is read in a reader process of its own,
// behind a wall of limits. This header is the room's door.
#pragma once

#include <string>
#include <vector>

namespace host {

struct HostState;

// A part of a file's atoms: a selection in gemmi's syntax ("/1/A", "/*/A,B/10-50"; PDB and mmCIF
// files), and waters and hydrogens left out (every format). Empty: every atom.
struct AtomFilter {
    std::string select;
    bool no_water = false;
    bool no_hydrogen = false;
    bool any() const { return !select.empty() || no_water || no_hydrogen; }
    // The options as given: "--select /*/A and --no-water".
    std::string text() const;
};

// Adds the molecules of a chemistry file, with atom types and colours by element, placed so
// that they fit the world units; of them, the atoms the filter keeps. PDB and mmCIF are read with gemmi in this process; SDF/MOL,
// MOL2, XYZ, CML and every other format Open Babel knows are read by Open Babel in a reader
// process of its own. What the user should know of a file that loads ("FILE:12: ...") goes into
// warnings, or to stderr as molhost's lines when warnings is null. False with one clear error
// line ("FILE:LINE: what is wrong"), the state as it was.
bool load_molecule_file(const std::string& path, HostState& state, std::string& error,
                        std::vector<std::string>* warnings = nullptr, const AtomFilter& filter = {});

// The limits of a reader process: the defaults, or MOLHOST_READ_MEMORY (MiB of address space)
// and MOLHOST_READ_SECONDS (processor and wall-clock time) from the environment. False with
// an error line when one is set to something that is not a limit.
struct ReaderLimits {
    unsigned memory_mib = 1024;
    double seconds = 30;
};
bool reader_limits(ReaderLimits& out, std::string& error);

// The symbol of an element by atomic number ("Xx" for 0), and its van der Waals radius in
// Angstrom (0 where the table has none).
std::string element_symbol(unsigned atomic_number);
double element_vdw_radius(unsigned atomic_number);

}  // namespace host
