// Picks and results (window.h): the line that names a picked atom, the session's results as a
// text, and writing that text to a file.
#include "host/core/files.h"  // write_file_whole
#include "host/window/window.h"

namespace host::window {

std::string describe_atom(const HostState& state, size_t molecule, size_t atom) {
    std::string line = std::to_string(molecule + 1) + ":" + std::to_string(atom + 1);
    if (molecule >= state.molecules.size() || atom >= state.molecules[molecule].atoms.size()) return line + " (gone)";
    const Molecule& m = state.molecules[molecule];
    const Atom& a = m.atoms[atom];
    // Names and titles are the file's text: control characters are shown escaped.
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
    if (!m.title.empty()) add("(" + m.title + ")");
    return line;
}

std::string format_results(const std::vector<Result>& results) {
    std::string text;
    for (const Result& r : results) {
        text += r.text + "\n";
        for (size_t i = 0; i < r.atoms.size(); ++i) text += "  " + std::to_string(i + 1) + " " + r.atoms[i] + "\n";
    }
    return text;
}

bool save_text(const std::string& path, const std::string& text, std::string& error) {
    // The new text goes to a file beside the old one and replaces it only when it is whole.
    std::string why;
    if (write_file_whole(path, text, why)) return true;
    error = path + ": cannot write the results: " + why;
    return false;
}

}  // namespace host::window
