// Placement of newly loaded molecules in the common frame. Private to host/.
#pragma once

#include <string>

#include "host/core/host.h"

namespace host {

// Centres the molecules from first_new on together on the origin and places the group beside
// the molecules before it. False with an error (without a file name) when they do not fit the
// world units.
bool place_new_molecules(HostState& next, size_t first_new, std::string& error);

}  // namespace host
