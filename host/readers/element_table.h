// The element table of the host (symbols and van der Waals radii by atomic number), as the
// chemistry library gives them. make_element_table.cpp writes it at build time from the
// library's own data, so that molhost itself does not link the library.
#pragma once

namespace host {

struct ElementData {
    const char* symbol;  // "*" for atomic number 0, as the library has it
    double vdw_radius;   // Angstrom; 0 where the library has none
};

// By atomic number, from 0 up to the library's last element; past it the library has no
// symbol ("") and no radius (0).
extern const ElementData ELEMENT_DATA[];
extern const unsigned ELEMENT_DATA_COUNT;

}  // namespace host
