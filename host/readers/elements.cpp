// The element table of the host: symbols and van der Waals radii, as the chemistry library
// gives them (its element table needs none of its format readers).
#include <openbabel/elements.h>

#include "host/readers/reading.h"

namespace host {

std::string element_symbol(unsigned z) { return z == 0 ? "Xx" : OpenBabel::OBElements::GetSymbol(z); }

double element_vdw_radius(unsigned z) { return OpenBabel::OBElements::GetVdwRad(z); }

}  // namespace host
