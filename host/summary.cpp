// The summary of a host state: what a user checks before a picture, molecule by molecule.
#include <cstdio>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/readers.h"

namespace host {

// Builds the text from the state, which it only reads: a line of totals, then one line per
// molecule with its element counts, then one per atom type. An empty state still gives the totals
// line, with zeros.
std::string summary(const HostState& state) {
    std::string out;
    char line[200];
    size_t total = 0;
    for (const Molecule& m : state.molecules) total += m.atoms.size();
    std::snprintf(line, sizeof line, "%zu molecule%s, %zu atom%s, %zu atom type%s\n", state.molecules.size(),
                  state.molecules.size() == 1 ? "" : "s", total, total == 1 ? "" : "s", state.atom_types.size(),
                  state.atom_types.size() == 1 ? "" : "s");
    out += line;
    for (const Molecule& m : state.molecules) {
        // Elements in the order of their first atom, each with its count: "C14 H18 N2 O5".
        std::vector<std::pair<std::string, size_t>> elements;
        for (const Atom& a : m.atoms) {
            std::string e = a.element.empty() ? "?" : a.element;
            // A linear search keeps the order of first appearance, which a sorted map would lose.
            auto it = elements.begin();
            while (it != elements.end() && it->first != e) ++it;
            if (it == elements.end()) elements.push_back({e, 1});
            else ++it->second;
        }
        std::string formula;
        for (const auto& [e, n] : elements) formula += " " + e + (n > 1 ? std::to_string(n) : "");
        // A long title is cut to fit the buffer; the formula and the newline are appended to out
        // afterwards, so they survive the cut.
        std::snprintf(line, sizeof line, "molecule %d: %zu atom%s, %s", m.mol_id, m.atoms.size(),
                      m.atoms.size() == 1 ? "" : "s", m.title.empty() ? "(no title)" : printable_text(m.title).c_str());
        out += line;
        // Drops the leading space: " C14 N" becomes "(C14 N)". A molecule without atoms gets no
        // brackets.
        if (!formula.empty()) out += " (" + formula.substr(1) + ")";
        out += "\n";
    }
    for (size_t i = 0; i < state.atom_types.size(); ++i) {
        const AtomType& t = state.atom_types[i];
        // Numbered from 1, as Atom::type counts: type 1 is atom_types[0].
        std::snprintf(line, sizeof line, "atom type %zu: %s, radius %.3f Angstrom\n", i + 1,
                      t.element.empty() ? "(no element)" : t.element.c_str(), double(t.radius));
        out += line;
    }
    return out;
}

}  // namespace host
