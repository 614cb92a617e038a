// Standard input and --format: the file read through a name with the right extension in a
// private temporary directory (a link to a named file, a copy of standard input).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "host/readers/readers.h"  // load_molecule_file
#include "host/run/inputs.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* STDIN_NAME = "standard input";

// The chemistry files that a host-state file's load lines name.
bool load_chemistry_file(const std::string& path, HostState& state, std::string& error) {
    return load_molecule_file(path, state, error);
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A directory of our own under the temporary directory, removed with everything in it on
// every way out of the load.
class PrivateDir {
public:
    bool make(std::string& error) {
        std::string templ = (fs::temp_directory_path() / "molhost-input-XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            error = std::string("cannot make a temporary directory: ") + std::strerror(errno);
            return false;
        }
        path_ = templ;
        return true;
    }
    ~PrivateDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool copy_stdin(const fs::path& to, std::string& error) {
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        error = std::string("cannot copy standard input: ") + std::strerror(errno);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("cannot read standard input: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (std::fwrite(buf, 1, size_t(n), out) != size_t(n)) {
            error = std::string("cannot copy standard input: ") + std::strerror(errno);
            ok = false;
            break;
        }
    }
    if (std::fclose(out) != 0 && ok) {
        error = std::string("cannot copy standard input: ") + std::strerror(errno);
        ok = false;
    }
    return ok;
}

// "at" replaced by "by" where a text begins with it.
void rename_prefix(std::string& text, const std::string& at, const std::string& by) {
    if (text.compare(0, at.size(), at) == 0 && (text.size() == at.size() || text[at.size()] == ':' || text[at.size()] == ' '))
        text = by + text.substr(at.size());
}

AtomFilter filter_of(const InputOptions& input) {
    AtomFilter f;
    f.select = input.select;
    f.no_water = input.no_water;
    f.no_hydrogen = input.no_hydrogen;
    return f;
}

// One file: a host-state file when as_state, else a chemistry file of which the filter keeps
// a part. A host-state file gives every atom exactly; no part of it is chosen. What the reader
// tells of a file that loads names the file as shown.
bool load_one(const std::string& path, bool as_state, const AtomFilter& filter, HostState& state, std::string& error,
              const std::string& shown, bool tell) {
    if (!as_state) {
        std::vector<std::string> warnings;
        bool ok = load_molecule_file(path, state, error, &warnings, filter);
        if (!tell) warnings.clear();
        for (std::string& w : warnings) {
            rename_prefix(w, path, shown);
            std::cerr << "molhost: " << w << "\n";
        }
        return ok;
    }
    if (filter.any()) {
        error = path + ": " + filter.text() + " choose a part of chemistry files; a host-state file gives its atoms exactly";
        return false;
    }
    return load_state_file(path, state, error);
}

}  // namespace

bool load_inputs_as(const std::vector<std::string>& paths, const InputOptions& input, HostState& state,
                    std::string& error) {
    const size_t from_stdin = size_t(std::count(paths.begin(), paths.end(), "-"));
    const AtomFilter filter = filter_of(input);
    if (input.format.empty() && from_stdin == 0) {
        state.window = default_window();
        state.window_transform = identity_transform();
        for (const auto& p : paths)
            if (!load_one(p, is_state_file(p), filter, state, error, p, input.tell)) return false;
        return true;
    }

    std::string ext = input.format;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool word = !ext.empty() && ext.size() <= 16 &&
                std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    if (!input.format.empty() && !word) {
        error = "--format '" + input.format + "': expected a file extension such as pdb, sdf, mol2 or state";
        return false;
    }
    if (from_stdin > 1) {
        error = "standard input (-) can be read only once";
        return false;
    }
    if (ext.empty()) {
        error = "standard input (-) needs --format EXT to say what it holds (pdb, sdf, mol2, xyz, cml, state, ...)";
        return false;
    }

    PrivateDir dir;
    if (!dir.make(error)) return false;
    // Each file under a name of the format's extension; a host-state file by name is read
    // where it is, since its load lines are relative to its own directory.
    struct Input {
        std::string given, shown, read_as;
    };
    std::vector<Input> inputs;
    for (size_t i = 0; i < paths.size(); ++i) {
        Input in;
        in.given = paths[i];
        in.shown = paths[i] == "-" ? STDIN_NAME : paths[i];
        if (ext == "state" && paths[i] != "-") {
            in.read_as = paths[i];
        } else {
            fs::path sub = dir.path() / std::to_string(i + 1);
            std::error_code ec;
            fs::create_directory(sub, ec);
            fs::path name = sub / ((paths[i] == "-" ? std::string("stdin") : base_name(paths[i])) + "." + ext);
            if (paths[i] == "-") {
                if (!copy_stdin(name, error)) return false;
            } else {
                fs::create_symlink(fs::absolute(paths[i], ec), name, ec);
                if (ec) {
                    error = paths[i] + ": cannot read it as ." + ext + ": " + ec.message();
                    return false;
                }
            }
            in.read_as = name.string();
        }
        inputs.push_back(std::move(in));
    }

    state.window = default_window();
    state.window_transform = identity_transform();
    for (const Input& in : inputs) {
        size_t before = state.molecules.size();
        bool ok = load_one(in.read_as, ext == "state" || is_state_file(in.read_as), filter, state, error, in.shown,
                           input.tell);
        if (!ok) {
            rename_prefix(error, in.read_as, in.shown);
            return false;
        }
        // Molecules without a title of their own are named after the file as given.
        const std::string read_base = base_name(in.read_as);
        const std::string shown_base = in.given == "-" ? std::string("stdin") : base_name(in.given);
        for (size_t m = before; m < state.molecules.size(); ++m) rename_prefix(state.molecules[m].title, read_base, shown_base);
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
