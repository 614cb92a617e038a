// The element table of the host: symbols and van der Waals radii, as the chemistry library
// gives them (element_table.h, written from the library's data at build time).
#include "host/readers/element_table.h"
#include "host/readers/reading.h"

namespace host {

std::string element_symbol(unsigned z) {
    if (z == 0) return "Xx";
    return z < ELEMENT_DATA_COUNT ? ELEMENT_DATA[z].symbol : "";
}

double element_vdw_radius(unsigned z) { return z < ELEMENT_DATA_COUNT ? ELEMENT_DATA[z].vdw_radius : 0; }

}  // namespace host
