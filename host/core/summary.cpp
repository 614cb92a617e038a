// The summary of a host state: what a user checks before a picture, molecule by molecule.
#include <cstdio>
#include <utility>
#include <vector>

#include "host/core/host.h"

namespace host {

namespace {

// Chains in the order of their first atom, each with its residues (the runs of atoms of one
// residue) and atoms: "  chain B: PRO1-PHE99, 99 residues, 758 atoms"; with colours, the
// colour of its first atom after it (", colour LGREEN"), and for a molecule without chains the
// colour of the whole.
std::string chains_of(const Molecule& m, bool colours) {
    struct Chain {
        std::string name;
        std::string first, last;
        size_t residues = 0, atoms = 0;
        int colour = 0;
    };
    std::vector<Chain> chains;
    const Atom* previous = nullptr;
    for (const Atom& a : m.atoms) {
        if (a.residue.empty() && a.chain.empty()) {
            previous = nullptr;
            continue;
        }
        auto it = chains.begin();
        while (it != chains.end() && it->name != a.chain) ++it;
        if (it == chains.end()) it = chains.insert(chains.end(), Chain{a.chain, a.residue, a.residue, 0, 0, a.colour});
        bool same = previous && previous->chain == a.chain && previous->residue == a.residue &&
                    previous->residue_name == a.residue_name && previous->residue_number == a.residue_number &&
                    previous->insertion_code == a.insertion_code;
        if (!same) {
            ++it->residues;
            it->last = a.residue;
        }
        ++it->atoms;
        previous = &a;
    }
    std::string out;
    for (const Chain& c : chains) {
        std::string range = c.first == c.last ? c.first : c.first + "-" + c.last;
        out += "  " + (c.name.empty() ? std::string("no chain") : "chain " + printable(c.name)) + ": " +
               printable(range.empty() ? "(no residue names)" : range) + ", " + std::to_string(c.residues) +
               (c.residues == 1 ? " residue, " : " residues, ") + std::to_string(c.atoms) +
               (c.atoms == 1 ? " atom" : " atoms") + (colours ? ", colour " + colour_name(c.colour) : "") + "\n";
    }
    if (colours && chains.empty() && !m.atoms.empty()) out += "  one chain: colour " + colour_name(m.atoms[0].colour) + "\n";
    return out;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out;
}

std::string summary(const HostState& state, bool chain_colours) {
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
            auto it = elements.begin();
            while (it != elements.end() && it->first != e) ++it;
            if (it == elements.end()) elements.push_back({e, 1});
            else ++it->second;
        }
        std::string formula;
        for (const auto& [e, n] : elements) formula += " " + e + (n > 1 ? std::to_string(n) : "");
        std::snprintf(line, sizeof line, "molecule %d: %zu atom%s, ", m.mol_id, m.atoms.size(),
                      m.atoms.size() == 1 ? "" : "s");
        out += line;
        out += m.title.empty() ? "(no title)" : printable(m.title);
        if (!formula.empty()) out += " (" + printable(formula.substr(1)) + ")";
        out += "\n";
        out += chains_of(m, chain_colours);
    }
    for (size_t i = 0; i < state.atom_types.size(); ++i) {
        const AtomType& t = state.atom_types[i];
        std::snprintf(line, sizeof line, "atom type %zu: %s, radius %.3f Angstrom\n", i + 1,
                      t.element.empty() ? "(no element)" : printable(t.element).c_str(), double(t.radius));
        out += line;
    }
    return out;
}

}  // namespace host
