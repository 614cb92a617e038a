// Picks and results (window.h): the line that names a picked atom, the session's results as a
// text, and writing that text to a file.
#include "host/core/files.h"  // write_file_whole
#include "host/run/job.h"     // results_csv
#include "host/window/window.h"

namespace host::window {

std::string describe_atom(const HostState& state, size_t molecule, size_t atom) {
    std::string line = pick_text(state, molecule, atom);
    if (molecule >= state.molecules.size() || atom >= state.molecules[molecule].atoms.size()) return line;
    // Titles are the file's text: control characters are shown escaped.
    const Molecule& m = state.molecules[molecule];
    if (!m.title.empty()) line += " (" + printable(m.title) + ")";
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

std::string results_table(const std::vector<Result>& results) {
    std::vector<MeasureResult> rows;
    for (const Result& r : results) rows.push_back({r.picks, r.text});
    return results_csv(rows);
}

bool save_text(const std::string& path, const std::string& text, std::string& error) {
    // The new text goes to a file beside the old one and replaces it only when it is whole.
    std::string why;
    if (write_file_whole(path, text, why)) return true;
    error = path + ": cannot write the results: " + why;
    return false;
}

}  // namespace host::window
