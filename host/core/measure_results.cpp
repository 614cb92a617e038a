// Who a picked atom is, as measure's results name it: the programs' numbers, then what the
// file says of the atom.
#include "host/core/host.h"

namespace host {

std::string pick_text(const HostState& state, size_t molecule, size_t atom) {
    std::string line = std::to_string(molecule + 1) + ":" + std::to_string(atom + 1);
    if (molecule >= state.molecules.size() || atom >= state.molecules[molecule].atoms.size()) return line + " (gone)";
    const Atom& a = state.molecules[molecule].atoms[atom];
    // Names are the file's text: control characters are shown escaped.
    auto add = [&line](const std::string& part) {
        if (!part.empty()) line += " " + printable(part);
    };
    add(a.name.empty() ? a.element : a.name);
    if (!a.residue_name.empty()) {
        // Residue 0 and negative numbers are residues as any other.
        std::string residue = a.residue_name + std::to_string(a.residue_number);
        if (a.insertion_code) residue += a.insertion_code;
        add(residue);
    } else {
        add(a.residue);
    }
    if (!a.chain.empty()) add("chain " + a.chain);
    if (a.serial != 0) add("serial " + std::to_string(a.serial));
    return line;
}

}  // namespace host
