// Placement of newly loaded molecules in the common frame. Private to host/.
#pragma once

#include <string>

#include "host/core/host.h"

namespace host {

// Centres the molecules from first_new on together on the origin and places the group beside
// the molecules before it. False with an error (without a file name) when they do not fit the
// world units.
bool place_new_molecules(HostState& next, size_t first_new, std::string& error);

// Places the groups of molecules the host placed (each file's molecules, which share their
// transform) again in their order, exactly as loading them one after another did: after
// molecules went, the rest close up, the row centred. Nothing moves when a host-state file
// placed any molecule.
void relay_molecules(HostState& state);

}  // namespace host
