// One atom of the host's state. A header of its own, in C++17, for the reader that builds the
// atoms of a structure file as the state holds them (read_gemmi.cpp, built as C++17).
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct Atom {
    float x = 0, y = 0, z = 0;  // Angstrom, the molecule's own frame
    int16_t type = 0;           // 1-based into HostState::atom_types
    int8_t colour = 0;          // EGA colour 0..15
    int8_t loaded_colour = 0;   // the colour it was loaded with: its element's, or a host-state file's
    std::string element;        // for picks and summaries
    std::string name;           // atom name where the file has one (PDB "CA")
    std::string residue;        // residue name and number where the file has one ("ALA12")
    // Who the atom is in the file, where the file says (empty or 0 where it does not).
    std::string residue_name;   // "ALA"
    int residue_number = 0;     // 12
    char insertion_code = 0;    // 'A', or 0 for none
    std::string chain;          // "B"
    int serial = 0;             // the file's atom serial number
};

}  // namespace host
