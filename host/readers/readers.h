// The readers' room: molecule files into the host's state. PDB and mmCIF are read with gemmi
// in this process; every other format Open Babel knows is read in a reader process of its own,
// behind a wall of limits. This header is the room's door.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct HostState;

// A molecule file as the host takes it in: what the user called it, the format it is read as,
// and where its bytes are. The format travels with the input: no reader looks at a file's name.
struct MoleculeInput {
    std::string name;      // as the user gave it, for every message: a path, or "standard input"
    std::string title;     // what its molecules without a title of their own are called ("1crn.pdb")
    std::string format;    // the extension of its format in lower case ("pdb", "sdf", "mol2"); "" for none
    bool gzipped = false;  // compressed with gzip: a name that ends in ".gz" says so
    std::string path;      // the file to open, when bytes holds nothing
    std::optional<std::string> bytes;  // the file's bytes, read already (standard input)
};

// A file by its path, read as `format` (an extension, from --format) when one is given, else
// as its name's extension says ("1crn.pdb.gz": PDB, compressed).
MoleculeInput molecule_file(const std::string& path, const std::string& format = "");
// Bytes read already (standard input) as the given format; name and title as MoleculeInput's.
MoleculeInput molecule_bytes(std::string bytes, const std::string& format, const std::string& name = "standard input",
                             const std::string& title = "stdin");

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
// that they fit the world units; of them, the atoms the filter keeps. PDB and mmCIF are read
// with gemmi in this process; SDF/MOL, MOL2, XYZ, CML and every other format Open Babel knows
// are read by Open Babel in a reader process of its own (gzipped, unpacked in memory by the
// host first). What the user should know of a file that loads ("NAME:12: ...") goes into
// warnings, or to stderr as molhost's lines when warnings is null. False with one clear error
// line ("NAME:LINE: what is wrong"), the state as it was. Every line names the input's name.
bool load_molecule(const MoleculeInput& input, HostState& state, std::string& error,
                   std::vector<std::string>* warnings = nullptr, const AtomFilter& filter = {});
// The same of a file by its path, of the format its name says.
bool load_molecule_file(const std::string& path, HostState& state, std::string& error,
                        std::vector<std::string>* warnings = nullptr, const AtomFilter& filter = {});

// More bytes than this are no molecule file the host could hold: the most of standard input
// that is read, and of any file's text once unpacked.
constexpr size_t MAX_INPUT_BYTES = size_t(512) << 20;

// The limits of a reader process: the defaults, or MOLHOST_READ_MEMORY (MiB of address space)
// and MOLHOST_READ_SECONDS (processor and wall-clock time) from the environment. False with
// an error line when one is set to something that is not a limit.
struct ReaderLimits {
    unsigned memory_mib = 1024;
    double seconds = 30;
};
bool reader_limits(ReaderLimits& out, std::string& error);

// The symbol of an element by atomic number ("Xx" for 0), and its van der Waals radius in
// Angstrom (0 where the table has none): Open Babel's element table, written into the host at
// build time.
std::string element_symbol(unsigned atomic_number);
double element_vdw_radius(unsigned atomic_number);

}  // namespace host
