// Picks by number, serial or name: what `molhost measure` makes of "1:12", "1:#760" and
// "1:CA:PRO1:B".
#include "host/cli/picks.h"

#include <cctype>
#include <vector>

namespace host {

namespace {

// The sizes are compared first, so the loop may index b with a's positions. The cast matters
// because toupper is undefined for negative values, which bytes above 127 are where char is
// signed.
bool equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Nine digits at most, so that std::stol can neither throw nor overflow on accepted text:
// 999999999 fits even a 32-bit long. Empty text, signs and spaces are refused; leading zeros pass,
// "007" reading as 7.
bool all_digits(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

constexpr size_t CHOICES_SHOWN = 6;

// "1:12 (CA PRO1, chain A, #12)": a choice as the user can pick it, and who it is.
std::string choice(size_t molecule, const Molecule& mol, size_t atom) {
    // Each part brings its own separator only when something stands before it, so an atom without
    // name and residue starts at "chain A" and not at a comma. A serial of 0 counts as none and is
    // left out.
    const Atom& a = mol.atoms[atom];
    std::string who;
    if (!a.name.empty()) who += a.name;
    if (!a.residue.empty()) who += (who.empty() ? "" : " ") + a.residue;
    who += std::string(who.empty() ? "" : ", ") + (a.chain.empty() ? "no chain" : "chain " + a.chain);
    if (a.serial != 0) who += ", #" + std::to_string(a.serial);
    return std::to_string(molecule + 1) + ":" + std::to_string(atom + 1) + " (" + printable(who) + ")";
}

}  // namespace

// The digits are checked before std::stol, so bad text gives an error line and not an exception.
// "0" passes that check and is refused by the range test. The index counts from 0 ("1" gives 0)
// and is set only on success.
bool molecule_number(const HostState& state, const std::string& text, const std::string& what, size_t& index,
                     std::string& error) {
    if (!all_digits(text)) {
        error = what + ": '" + text + "' is not a molecule number (from 1)";
        return false;
    }
    long n = std::stol(text);
    if (n < 1 || size_t(n) > state.molecules.size()) {
        error = what + ": there is no molecule " + text + "; the host holds " + std::to_string(state.molecules.size()) +
                (state.molecules.size() == 1 ? " molecule" : " molecules");
        return false;
    }
    index = size_t(n - 1);
    return true;
}

// The text is split and its form checked, then the molecule and the atom are found; `out` is
// written only once both are known, so a refused pick leaves it as it was.
bool resolve_pick(const HostState& state, const std::string& pick, Step& out, std::string& error) {
    const std::vector<std::string> parts = split_fields(pick, ':');
    // The '#' decides how the third field is read: as a chain after a serial, as a residue after a
    // name.
    const bool by_serial = parts.size() >= 2 && !parts[1].empty() && parts[1][0] == '#';
    bool well_formed = parts.size() >= 2 && !parts[1].empty();
    // An empty field may stand only where another follows it: "1:CA::B" leaves the residue open,
    // while "1:CA:" and "1:#12:" are refused.
    if (by_serial) well_formed = well_formed && parts.size() <= 3 && all_digits(parts[1].substr(1)) && (parts.size() < 3 || !parts[2].empty());
    else well_formed = well_formed && parts.size() <= 4 && (parts.size() != 3 || !parts[2].empty()) && (parts.size() != 4 || !parts[3].empty());
    if (!well_formed) {
        error = "malformed pick '" + pick +
                "': expected MOL:ATOM, MOL:#SERIAL, MOL:NAME, MOL:NAME:RESIDUE or MOL:NAME:RESIDUE:CHAIN "
                "(\"1:12\", \"1:#760\", \"1:CA:ALA12\", \"1:CA:PRO1:B\")";
        return false;
    }
    size_t m = 0;
    if (!molecule_number(state, parts[0], "pick '" + pick + "'", m, error)) return false;
    const Molecule& mol = state.molecules[m];
    size_t atom = 0;
    // Only a lone number is a position in the molecule. With more fields, as in "1:12:ALA1", the
    // 12 is looked up as an atom name.
    if (parts.size() == 2 && all_digits(parts[1])) {
        long n = std::stol(parts[1]);
        if (n < 1 || size_t(n) > mol.atoms.size()) {
            error = "pick '" + pick + "': molecule " + parts[0] + " has " + std::to_string(mol.atoms.size()) +
                    " atoms; there is no atom " + parts[1];
            return false;
        }
        atom = size_t(n - 1);
    } else {
        // An empty residue means any residue, both when it was not given and when it was skipped
        // as in "1:CA::B".
        const std::string residue = by_serial || parts.size() < 3 ? "" : parts[2];
        const std::string chain = by_serial ? (parts.size() == 3 ? parts[2] : "") : (parts.size() == 4 ? parts[3] : "");
        const bool chain_given = by_serial ? parts.size() == 3 : parts.size() == 4;
        const long serial = by_serial ? std::stol(parts[1].substr(1)) : 0;
        // Atom names first; where none carries the name, the element. Names, residues and chains
        // are matched in any case; a chain of the case written goes first (mmCIF files may hold
        // chains "A" and "a"), and of several atoms that match, the one written in its case.
        auto matches = [&](bool by_name, bool chain_any_case) {
            std::vector<size_t> found;
            for (size_t i = 0; i < mol.atoms.size(); ++i) {
                const Atom& a = mol.atoms[i];
                if (by_serial ? a.serial != serial : !equal_nocase(by_name ? a.name : a.element, parts[1])) continue;
                if (!residue.empty() && !equal_nocase(a.residue, residue)) continue;
                if (chain_given && (chain_any_case ? !equal_nocase(a.chain, chain) : a.chain != chain)) continue;
                found.push_back(i);
            }
            // Several matches are narrowed to the one written exactly as the pick, such as "CA"
            // beside "Ca". If none or more than one is written so, the whole list stays, and the
            // error line can show every candidate it has room for.
            if (found.size() > 1) {
                std::vector<size_t> as_written;
                for (size_t i : found) {
                    const Atom& a = mol.atoms[i];
                    if ((by_serial || (by_name ? a.name : a.element) == parts[1]) && (residue.empty() || a.residue == residue) &&
                        (!chain_given || a.chain == chain))
                        as_written.push_back(i);
                }
                if (as_written.size() == 1) return as_written;
            }
            return found;
        };
        auto find = [&](bool by_name) {
            // The any-case pass runs only when the exact chain gave nothing, so "1:CA:PRO1:a" does
            // not become ambiguous where chains "A" and "a" both have such an atom.
            std::vector<size_t> found = matches(by_name, false);
            if (found.empty() && chain_given) found = matches(by_name, true);
            return found;
        };
        std::vector<size_t> found = find(true);
        // A name beats an element: "1:CA" means atoms named CA as long as there is one, and the
        // element only when there is none. A serial search ignores by_name, so a second pass would
        // find the same nothing.
        if (found.empty() && !by_serial) found = find(false);
        std::string where = "molecule " + parts[0] + (residue.empty() ? "" : ", residue " + residue) +
                            (chain_given ? ", chain " + chain : "");
        const std::string named = by_serial ? "with serial number " + parts[1].substr(1) : "named " + parts[1];
        if (found.empty()) {
            error = "pick '" + pick + "': no atom " + named + " in " + where;
            return false;
        }
        if (found.size() > 1) {
            std::string choices;
            for (size_t k = 0; k < found.size() && k < CHOICES_SHOWN; ++k)
                choices += (k ? ", " : "") + choice(m, mol, found[k]);
            if (found.size() > CHOICES_SHOWN) choices += ", ...";
            // Comparing with the first match is enough: if none differs from it, they are all
            // alike.
            bool chains_differ = false, residues_differ = false;
            for (size_t k : found) {
                chains_differ = chains_differ || mol.atoms[k].chain != mol.atoms[found[0]].chain;
                residues_differ = residues_differ || mol.atoms[k].residue != mol.atoms[found[0]].residue;
            }
            std::string hint = "pick by number";
            // The residue is suggested first, the chain only when the residues agree or one was
            // already given. The serial form has no residue field, so there only the chain can
            // help.
            if (residues_differ && residue.empty() && !by_serial) hint += " or add the residue";
            else if (chains_differ && !chain_given) hint += " or add the chain";
            error = "pick '" + pick + "': " + std::to_string(found.size()) + " atoms " + named + " in " + where + ": " +
                    choices + "; " + hint;
            return false;
        }
        atom = found[0];
    }
    // Starting from a fresh Step keeps values of an earlier use of `out` from leaking into this
    // pick.
    out = Step{};
    out.kind = Step::INPUT;
    out.choice = 0;
    // Back from vector positions to numbers from 1: molecule index 0 and atom index 11 become 1
    // and 12.
    out.pick_molecule = int16_t(m + 1);
    out.pick_atom = int32_t(atom + 1);
    out.source = "pick " + pick;
    return true;
}

// There is one field more than there are separators, so the result is never empty: "" gives one
// empty field and "1:" gives "1" and "". resolve_pick relies on this when it reads the first
// field.
std::vector<std::string> split_fields(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace host
