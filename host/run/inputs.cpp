// Files and standard input into the host: each input read as the format --format gives or its
// name says, the format a parameter of the readers; standard input read into memory under the
// bound of a molecule file, never copied to a file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "host/core/files.h"    // read_to_end
#include "host/core/text.h"     // nothing_loaded
#include "host/readers/readers.h"  // load_molecule
#include "host/run/inputs.h"

namespace host {

namespace {

constexpr const char* STDIN_NAME = "standard input";
// What the molecules of standard input are called when they have no title of their own.
constexpr const char* STDIN_TITLE = "stdin";

// The chemistry files that a host-state file's load lines name.
bool load_chemistry_file(const std::string& path, HostState& state, std::string& error) {
    return load_molecule_file(path, state, error);
}

// --format as an extension: without a leading dot, in lower case; "" when it is no word.
std::string format_word(const std::string& given) {
    std::string ext = given;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool word = !ext.empty() && ext.size() <= 16 &&
                std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    return word ? ext : "";
}

AtomFilter filter_of(const InputOptions& input) {
    AtomFilter f;
    f.select = input.select;
    f.no_water = input.no_water;
    f.no_hydrogen = input.no_hydrogen;
    return f;
}

// A chemistry file of which the filter keeps a part; what the reader tells of a file that loads
// goes to stderr unless input says otherwise.
bool load_chemistry(const MoleculeInput& in, const InputOptions& input, HostState& state, std::string& error) {
    std::vector<std::string> untold;
    return load_molecule(in, state, error, input.tell ? nullptr : &untold, filter_of(input));
}

// A host-state file gives every atom exactly; no part of it is chosen.
bool no_part_of_state(const std::string& name, const InputOptions& input, std::string& error) {
    const AtomFilter filter = filter_of(input);
    if (!filter.any()) return true;
    error = name + ": " + filter.text() + " choose a part of chemistry files; a host-state file gives its atoms exactly";
    return false;
}

}  // namespace

bool read_standard_input(std::string& bytes, std::string& error, size_t max_bytes) {
    switch (read_to_end(STDIN_FILENO, max_bytes, bytes)) {
    case ReadEnd::whole:
        return true;
    case ReadEnd::too_long:
        bytes = std::string();
        error = std::string(STDIN_NAME) + ": " +
                nothing_loaded("more than " + std::to_string(max_bytes >> 20) + " MiB: not a molecule file the host can hold");
        return false;
    case ReadEnd::failed:
        break;
    }
    error = std::string("cannot read standard input: ") + std::strerror(errno);
    return false;
}

bool read_standard_input(std::string& bytes, std::string& error) {
    return read_standard_input(bytes, error, MAX_INPUT_BYTES);
}

bool load_inputs_as(const std::vector<std::string>& paths, const InputOptions& input, HostState& state,
                    std::string& error) {
    const size_t from_stdin = size_t(std::count(paths.begin(), paths.end(), "-"));
    const std::string format = format_word(input.format);
    if (!input.format.empty() && format.empty()) {
        error = "--format '" + input.format + "': expected a file extension such as pdb, sdf, mol2 or state";
        return false;
    }
    if (from_stdin > 1) {
        error = "standard input (-) can be read only once";
        return false;
    }
    if (from_stdin > 0 && format.empty()) {
        error = "standard input (-) needs --format EXT to say what it holds (pdb, sdf, mol2, xyz, cml, state, ...)";
        return false;
    }

    state.window = default_window();
    state.window_transform = identity_transform();
    for (const std::string& path : paths) {
        bool ok = false;
        if (path == "-") {
            // Read when its turn comes, into memory: nothing of it goes to a file.
            std::string bytes;
            if (!read_standard_input(bytes, error)) return false;
            if (format == "state")
                ok = no_part_of_state(STDIN_NAME, input, error) &&
                     load_state_text(STDIN_NAME, bytes, state, error, load_chemistry_file);
            else
                ok = load_chemistry(molecule_bytes(std::move(bytes), format, STDIN_NAME, STDIN_TITLE), input, state,
                                    error);
        } else if (format == "state" || (format.empty() && is_state_file(path))) {
            // A host-state file is read where it is: its load lines are relative to its own
            // directory.
            ok = no_part_of_state(path, input, error) && load_state_file(path, state, error);
        } else {
            ok = load_chemistry(molecule_file(path, format), input, state, error);
        }
        if (!ok) return false;
    }
    return true;
}

bool load_state_file(const std::string& path, HostState& state, std::string& error) {
    return load_state_file(path, state, error, load_chemistry_file);
}

bool load_input_file(const std::string& path, HostState& state, std::string& error, std::vector<std::string>* warnings) {
    return is_state_file(path) ? load_state_file(path, state, error) : load_molecule_file(path, state, error, warnings);
}

bool load_inputs(const std::vector<std::string>& paths, HostState& state, std::string& error) {
    state.window = default_window();
    state.window_transform = identity_transform();
    for (const auto& p : paths) {
        if (!load_input_file(p, state, error)) return false;
    }
    return true;
}

}  // namespace host
