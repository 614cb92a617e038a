// Atoms named on the command line: a molecule number and the atom by its number in the order
// the host holds them, by the file's serial number, or by name within a residue and chain.
// Private to host/.
#pragma once

#include <string>
#include <vector>

#include "host/core/host.h"

namespace host {

// The fields of a text between the separators, empty ones included: "1::B" by ':' gives
// "1", "", "B".
std::vector<std::string> split_fields(const std::string& s, char sep);

// "MOL" of a pick or a translation: a molecule number from 1 that the host holds. `what` names
// the option in the error line.
bool molecule_number(const HostState& state, const std::string& text, const std::string& what, size_t& index,
                     std::string& error);

// A pick as a session step (molecule and atom number, both from 1):
//   MOL:ATOM                       the atom's number, "1:12"
//   MOL:#SERIAL[:CHAIN]            the file's serial number, "1:#760", "1:#12:B"
//   MOL:NAME[:RESIDUE[:CHAIN]]     an atom name, or an element, that names one atom, within a
//                                  residue and a chain where given ("1:CA:PRO1:B", "1:CA::B")
// A name or serial that fits several atoms is refused with the choices and their chains.
bool resolve_pick(const HostState& state, const std::string& pick, Step& out, std::string& error);

}  // namespace host
