// The molecule readers behind load_molecule_file: each turns one chemistry file into plain
// molecules of atoms, and molecule_files.cpp makes host molecules of them (atom types, colours,
// checks, placement). Private to host/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// One atom as a file gives it: coordinates in Angstrom, its element, and who it is where the
// file says (PDB, mmCIF, MOL2); empty or 0 where it does not.
struct ReadAtom {
    double x = 0, y = 0, z = 0;
    unsigned atomic_number = 0;  // 0: a dummy atom or no element
    std::string name;            // "CA"
    std::string residue;         // residue name and number, "ALA12"
    std::string residue_name;    // "ALA"
    int residue_number = 0;      // 12
    char insertion_code = 0;     // 'A', or 0 for none
    std::string chain;           // "B"
    int serial = 0;              // the file's atom serial number
};

struct ReadMolecule {
    std::string title;  // empty: named after the file
    std::vector<ReadAtom> atoms;
};

// What a reader gives back. On failure, error holds what is wrong (without the file's name).
struct ReadResult {
    std::vector<ReadMolecule> molecules;
    std::vector<std::string> warnings;  // things the user should know about a file that loaded
    std::string error;
    int molecules_read = 0;  // molecules the file held, empty ones included
};

// How much more the host can hold; a reader stops with an error as soon as a file goes past
// it, before the rest of a file far too large is read.
struct ReadLimits {
    size_t atoms = 0;         // atoms in all
    uint32_t record_bytes = 0;  // bytes of molecule headers and atom blocks
};
// The record bytes that one molecule of n atoms takes (header and atom blocks).
uint32_t molecule_record_bytes(size_t n_atoms);
// The error of a file that goes past the limits, or "" while it fits; checked after every
// molecule read.
std::string over_limits(const ReadLimits& limits, const ReadResult& so_far);

// PDB and mmCIF files (.pdb, .ent, .cif, .mmcif, each also .gz), read with gemmi: the first
// model as one molecule, one conformer of alternate locations; atom records that cannot be
// read whole are left out, each told in a warning with its line.
bool reads_with_gemmi(const std::string& path);
bool read_with_gemmi(const std::string& path, const ReadLimits& limits, ReadResult& out);
// Reads every molecule of a file in a format Open Babel knows by the file's extension.
bool read_with_openbabel(const std::string& path, const ReadLimits& limits, ReadResult& out);
// The symbol of an element by atomic number ("Xx" for 0), and its van der Waals radius in
// Angstrom (0 where the table has none).
std::string element_symbol(unsigned atomic_number);
double element_vdw_radius(unsigned atomic_number);

}  // namespace host
