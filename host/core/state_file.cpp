// Host-state files (docs/host-state.md): every field of the host's records given exactly, one
// setting a line, for pictures and tests whose numbers must not depend on a loader's choices.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/core/host.h"

namespace host {

namespace {

constexpr double Q30_ONE = 1073741824.0;
constexpr double PI = 3.14159265358979323846;
constexpr int MAX_NESTING = 8;

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The text after the first word, blanks at both ends removed.
std::string rest_of(const std::string& line) {
    size_t b = line.find_first_not_of(" \t");
    size_t e = line.find_first_of(" \t", b);
    if (e == std::string::npos) return "";
    size_t r = line.find_first_not_of(" \t", e);
    if (r == std::string::npos) return "";
    size_t end = line.find_last_not_of(" \t\r");
    return line.substr(r, end - r + 1);
}

// An integer field of `bits` bits: decimal within the signed range, or hexadecimal (0x...)
// either within the signed range with a minus sign or, without one, any bit pattern of the
// field's width.
bool parse_integer(const std::string& s, int bits, int64_t& out) {
    if (s.empty()) return false;
    bool negative = s[0] == '-';
    size_t start = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (start >= s.size() || !std::isdigit(static_cast<unsigned char>(s[start]))) return false;
    bool hex = s.size() > start + 1 && s[start] == '0' && (s[start + 1] == 'x' || s[start + 1] == 'X');
    errno = 0;
    char* end = nullptr;
    unsigned long long magnitude = std::strtoull(s.c_str() + start, &end, hex ? 16 : 10);
    if (errno != 0 || end != s.c_str() + s.size()) return false;
    if (hex && s.size() == start + 2) return false;
    const int64_t lo = -(int64_t(1) << (bits - 1));
    const int64_t hi = (int64_t(1) << (bits - 1)) - 1;
    if (magnitude > (uint64_t(1) << bits)) return false;
    int64_t v = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (hex && !negative && start == 0 && uint64_t(v) <= (uint64_t(1) << bits) - 1) {
        if (v > hi) v -= int64_t(1) << bits;  // a bit pattern: 0x8001 is -32767 in 16 bits
        out = v;
        return true;
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// A float32 field: "nan", "inf" and numbers beyond the float range are refused, since no
// record field of the host stands for a point or a radius that is not a number.
bool parse_float(const std::string& s, float& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtof(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out);
}

bool parse_double(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out);
}

// A matrix element: an integer is the Q30 value itself, a number with a point or an exponent
// is the real value, rounded to the nearest Q30 value.
bool parse_q30(const std::string& s, int32_t& out) {
    bool real = s.find_first_of(".eE") != std::string::npos &&
                s.find_first_of("xX") == std::string::npos;
    if (!real) {
        int64_t v;
        if (!parse_integer(s, 32, v)) return false;
        out = int32_t(v);
        return true;
    }
    double d;
    if (!parse_double(s, d)) return false;
    double q = std::nearbyint(d * Q30_ONE);
    if (q < -2.0 * Q30_ONE || q > 2.0 * Q30_ONE - 1.0) return false;
    out = int32_t(q);
    return true;
}

void multiply(const double a[3][3], const double b[3][3], double out[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[r][k] * b[k][c];
            out[r][c] = s;
        }
}

// A right-handed turn about one axis in the row-vector convention (point' = point x m). False
// when the angle in radians is not a finite number (degrees near the end of the double range).
bool axis_turn(int axis, double degrees, double m[3][3]) {
    double a = degrees * PI / 180.0, c = std::cos(a), s = std::sin(a);
    if (!std::isfinite(a) || !std::isfinite(c) || !std::isfinite(s)) return false;
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m[r][k] = r == k ? 1 : 0;
    m[i][i] = c;
    m[i][j] = s;
    m[j][i] = -s;
    m[j][j] = c;
    return true;
}

// The directory part of a path with its slash ("data/" of "data/a.state"), "" for none.
std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

class Reader {
public:
    // path names the file in messages; its load lines are relative to dir ("" or "DIR/").
    Reader(const std::string& path, const std::string& dir, int depth, const MoleculeLoader& load)
        : path_(path), dir_(dir), depth_(depth), load_(load) {}

    // Reads the file at path_.
    bool run(HostState& state, std::string& error);
    // Reads the lines of in.
    bool run(std::istream& in, HostState& state, std::string& error);

private:
    bool line(const std::string& text, HostState& state);
    bool transform(const std::vector<std::string>& w, size_t from, rec::PC_TRANSFORM& out);
    bool window(const std::vector<std::string>& w, rec::PC_WINDOW& win);
    bool atom(const std::vector<std::string>& w, HostState& state);
    bool int_field(const std::string& word, int bits, const char* what, int64_t& out);
    bool setting(const std::vector<std::string>& w, int16_t& field);
    bool fail(const std::string& what) {
        error_ = path_ + ":" + std::to_string(number_) + ": " + what;
        return false;
    }

    std::string path_, dir_;
    int depth_;
    const MoleculeLoader& load_;
    int number_ = 0;
    std::string error_;
    Molecule* molecule_ = nullptr;  // the molecule that atom lines fill
    size_t molecule_index_ = 0;
    bool fit_ = false;
    bool scale_given_ = false;  // the window line being read names the scale
};

bool Reader::int_field(const std::string& word, int bits, const char* what, int64_t& out) {
    if (parse_integer(word, bits, out)) return true;
    return fail(std::string("bad ") + what + " '" + word + "' (a " + std::to_string(bits) + "-bit integer)");
}

bool Reader::setting(const std::vector<std::string>& w, int16_t& field) {
    if (w.size() != 2) return fail(w[0] + " takes one number");
    int64_t v;
    if (!int_field(w[1], 16, w[0].c_str(), v)) return false;
    field = int16_t(v);
    return true;
}

// Clauses: identity | matrix E00 E01 ... E22 | rotate x|y|z DEGREES ... | translate TX TY TZ
bool Reader::transform(const std::vector<std::string>& w, size_t from, rec::PC_TRANSFORM& out) {
    rec::PC_TRANSFORM t = identity_transform();
    double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool turned = false, matrix = false;
    int16_t translation[3] = {0, 0, 0};
    if (from >= w.size()) return fail(w[0] + " needs matrix, rotate, translate or identity");
    for (size_t i = from; i < w.size();) {
        std::string clause = lower(w[i]);
        if (clause == "identity") {
            ++i;
        } else if (clause == "matrix") {
            if (turned || matrix) return fail("give the matrix once, either as matrix or by rotate clauses");
            if (i + 9 >= w.size()) return fail("matrix takes nine numbers");
            for (int k = 0; k < 9; ++k) {
                int32_t q;
                if (!parse_q30(w[i + 1 + k], q))
                    return fail("bad matrix element '" + w[i + 1 + k] +
                                "' (a Q30 integer, or a real number from -2 to 2 with a point)");
                set_transform_element(t, k / 3, k % 3, q);
            }
            matrix = true;
            i += 10;
        } else if (clause == "rotate") {
            if (matrix) return fail("give the matrix once, either as matrix or by rotate clauses");
            if (i + 2 >= w.size()) return fail("rotate takes an axis (x, y or z) and degrees");
            std::string axis = lower(w[i + 1]);
            if (axis != "x" && axis != "y" && axis != "z") return fail("bad axis '" + w[i + 1] + "' (x, y or z)");
            double degrees;
            if (!parse_double(w[i + 2], degrees)) return fail("bad angle '" + w[i + 2] + "' (degrees)");
            double step[3][3], next[3][3];
            if (!axis_turn(axis[0] - 'x', degrees, step))
                return fail("bad angle '" + w[i + 2] + "' (degrees whose radians are a finite number)");
            multiply(turn, step, next);  // the earlier turn first: point x turn x step
            std::memcpy(turn, next, sizeof turn);
            turned = true;
            i += 3;
        } else if (clause == "translate") {
            if (i + 3 >= w.size()) return fail("translate takes three numbers (world units)");
            for (int k = 0; k < 3; ++k) {
                int64_t v;
                if (!int_field(w[i + 1 + k], 16, "translation", v)) return false;
                translation[k] = int16_t(v);
            }
            i += 4;
        } else {
            return fail("unknown transform clause '" + w[i] + "' (matrix, rotate, translate, identity)");
        }
    }
    if (turned) t = make_transform(turn, translation);
    for (int k = 0; k < 3; ++k) t.translation[k] = translation[k];
    out = t;
    return true;
}

// The 16-bit fields of the window record by their offsets: the record is packed as the
// programs read it, so its fields are copied in, never written through a pointer of their own
// type.
struct WindowField {
    const char* name;
    size_t offset;
};

constexpr WindowField WINDOW_FIELDS[] = {
    {"end_line", offsetof(rec::PC_WINDOW, end_line)},         {"first_line", offsetof(rec::PC_WINDOW, first_line)},
    {"left_x", offsetof(rec::PC_WINDOW, left_x)},             {"right_x", offsetof(rec::PC_WINDOW, right_x)},
    {"frame_flag", offsetof(rec::PC_WINDOW, frame_flag)},     {"visible", offsetof(rec::PC_WINDOW, visible)},
    {"image_offset", offsetof(rec::PC_WINDOW, image_offset)}, {"image_mode", offsetof(rec::PC_WINDOW, image_mode)},
};

void set_window_field(rec::PC_WINDOW& w, const WindowField& f, int16_t v) {
    std::memcpy(reinterpret_cast<unsigned char*>(&w) + f.offset, &v, sizeof v);
}

bool Reader::window(const std::vector<std::string>& w, rec::PC_WINDOW& win) {
    if (w.size() < 3 || w.size() % 2 == 0) return fail("window takes pairs of field and value");
    rec::PC_WINDOW out = win;
    for (size_t i = 1; i < w.size(); i += 2) {
        std::string name = lower(w[i]);
        if (name == "default") return fail("'default' stands alone: window default");
        int64_t v;
        if (name == "scale") {
            if (!int_field(w[i + 1], 32, "scale", v)) return false;
            out.scale = int32_t(v);
            scale_given_ = true;
            continue;
        }
        bool known = false;
        for (const WindowField& f : WINDOW_FIELDS) {
            if (name != f.name) continue;
            if (!int_field(w[i + 1], 16, f.name, v)) return false;
            set_window_field(out, f, int16_t(v));
            known = true;
        }
        if (!known)
            return fail("unknown window field '" + w[i] +
                        "' (end_line, first_line, left_x, right_x, frame_flag, visible, image_offset, "
                        "image_mode, scale)");
    }
    win = out;
    return true;
}

// atom X Y Z TYPE COLOUR [ELEMENT [NAME [RESIDUE]]]
bool Reader::atom(const std::vector<std::string>& w, HostState& state) {
    if (molecule_ == nullptr) return fail("an atom line before the first molecule line");
    if (w.size() < 6 || w.size() > 9) return fail("atom takes X Y Z TYPE COLOUR [ELEMENT [NAME [RESIDUE]]]");
    Atom a;
    float* xyz[3] = {&a.x, &a.y, &a.z};
    for (int k = 0; k < 3; ++k)
        if (!parse_float(w[1 + k], *xyz[k])) return fail("bad coordinate '" + w[1 + k] + "' (Angstrom)");
    int64_t v;
    if (!int_field(w[4], 16, "atom type", v)) return false;
    a.type = int16_t(v);
    if (!int_field(w[5], 8, "colour", v)) return false;
    a.colour = a.loaded_colour = int8_t(v);
    if (w.size() > 6) a.element = w[6];
    else if (a.type >= 1 && size_t(a.type) <= state.atom_types.size()) a.element = state.atom_types[size_t(a.type - 1)].element;
    if (w.size() > 7) a.name = w[7];
    if (w.size() > 8) a.residue = w[8];
    if (molecule_->atoms.size() >= size_t(INT16_MAX)) return fail("a molecule holds at most 32767 atoms");
    molecule_->atoms.push_back(std::move(a));
    return true;
}

bool Reader::line(const std::string& text, HostState& state) {
    std::vector<std::string> w = words_of(text);
    if (w.empty() || w[0][0] == '#') return true;
    std::string key = lower(w[0]);
    // The molecule's vector may move when another molecule is added; find ours again.
    molecule_ = molecule_index_ ? &state.molecules[molecule_index_ - 1] : nullptr;

    if (key == "no-comm-area") {
        if (w.size() != 1) return fail("no-comm-area stands alone");
        state.has_comm_area = false;
    } else if (key == "no-window") {
        if (w.size() != 1) return fail("no-window stands alone");
        state.has_window = false;
    } else if (key == "window") {
        if (w.size() == 2 && lower(w[1]) == "default") {
            state.window = default_window();
            state.window_scale_given = true;  // scale 0, as written
            return true;
        }
        scale_given_ = false;
        if (!window(w, state.window)) return false;
        if (scale_given_) state.window_scale_given = true;
        return true;
    } else if (key == "fit-window") {
        if (w.size() != 1) return fail("fit-window stands alone");
        fit_ = true;
    } else if (key == "window-transform") {
        return transform(w, 1, state.window_transform);
    } else if (key == "atype") {
        if (w.size() < 2 || w.size() > 3) return fail("atype takes RADIUS [ELEMENT]");
        AtomType t;
        if (!parse_float(w[1], t.radius)) return fail("bad radius '" + w[1] + "' (Angstrom)");
        if (w.size() == 3) t.element = w[2];
        if (state.atom_types.size() >= size_t(INT16_MAX)) return fail("too many atom types");
        state.atom_types.push_back(t);
    } else if (key == "molecule") {
        Molecule m;
        m.title = rest_of(text);
        int16_t id = 1;
        for (const Molecule& held : state.molecules) id = std::max<int16_t>(id, int16_t(held.mol_id + 1));
        m.mol_id = id;
        m.transform = identity_transform();
        if (state.molecules.size() >= size_t(INT16_MAX)) return fail("too many molecules");
        state.molecules.push_back(std::move(m));
        molecule_index_ = state.molecules.size();
    } else if (key == "end") {
        if (w.size() != 1) return fail("end stands alone");
        if (molecule_ == nullptr) return fail("end without a molecule");
        molecule_index_ = 0;
    } else if (key == "mol-id" || key == "mol-seg" || key == "transform") {
        if (molecule_ == nullptr) return fail(w[0] + " outside a molecule");
        if (key == "transform") return transform(w, 1, molecule_->transform);
        return setting(w, key == "mol-id" ? molecule_->mol_id : molecule_->mol_seg);
    } else if (key == "atom") {
        return atom(w, state);
    } else if (key == "image-order") {
        return setting(w, state.image_order);
    } else if (key == "display-page") {
        return setting(w, state.display_page);
    } else if (key == "plotter-port") {
        return setting(w, state.plotter_port);
    } else if (key == "pen-speed") {
        return setting(w, state.pen_speed);
    } else if (key == "mol-path") {
        state.mol_path = rest_of(text);
    } else if (key == "load") {
        std::string file = rest_of(text);
        if (file.empty()) return fail("load takes a file name");
        if (file[0] != '/') file = dir_ + file;
        std::string inner;
        bool ok = false;
        if (is_state_file(file)) {
            if (depth_ >= MAX_NESTING) return fail("state files load each other too deep");
            Reader nested(file, directory_of(file), depth_ + 1, load_);
            ok = nested.run(state, inner);
        } else {
            ok = load_(file, state, inner);
        }
        molecule_index_ = 0;
        if (!ok) return fail(inner);
    } else {
        return fail("unknown setting '" + w[0] + "'");
    }
    return true;
}

bool Reader::run(HostState& state, std::string& error) {
    std::ifstream in(path_);
    if (!in) {
        error = path_ + ": cannot open: " + std::strerror(errno);
        return false;
    }
    return run(in, state, error);
}

bool Reader::run(std::istream& in, HostState& state, std::string& error) {
    HostState next = state;
    std::string text;
    while (std::getline(in, text)) {
        ++number_;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (!line(text, next)) {
            error = error_;
            return false;
        }
    }
    if (in.bad()) {
        error = path_ + ": read error";
        return false;
    }
    if (fit_) {
        fit_window(next);
        next.window_scale_given = true;
    }
    // Refused here like a molecule file, rather than when the records are written.
    if (uint32_t bytes = record_bytes(next); bytes > RECORD_AREA_BYTES) {
        error = path_ + ": the molecules do not fit the host's record area of " +
                std::to_string(RECORD_AREA_BYTES / 1024) + " KiB (they take " + std::to_string((bytes + 1023) / 1024) +
                " KiB)";
        return false;
    }
    state = std::move(next);
    return true;
}

}  // namespace

namespace {

// A float exactly, as the reader takes it back: C's hexadecimal form.
std::string exact(float v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%a", double(v));
    return buf;
}

std::string transform_clauses(const rec::PC_TRANSFORM& t) {
    std::string out = "matrix";
    for (int k = 0; k < 9; ++k) out += " " + std::to_string(transform_element(t, k / 3, k % 3));
    out += " translate";
    for (int k = 0; k < 3; ++k) out += " " + std::to_string(t.translation[k]);
    return out;
}

// A word of an atom line: a text with no blank in it, else nothing more is said of the atom.
bool one_word(const std::string& s) { return !s.empty() && s.find_first_of(" \t\r\n") == std::string::npos; }

// A text that ends its line: a line end inside it would start another setting.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

std::string state_file_text(const HostState& state) {
    std::string out = "# the host's state, every record as the programs are given it\n";
    if (!state.has_comm_area) out += "no-comm-area\n";
    if (!state.has_window) out += "no-window\n";
    const rec::PC_WINDOW& w = state.window;
    out += "window";
    // The fields by name, each read as a value (the record is packed: no reference to a field of
    // it may be taken).
    const std::pair<const char*, int> fields[] = {{"end_line", int(w.end_line)},         {"first_line", int(w.first_line)},
                                                  {"left_x", int(w.left_x)},             {"right_x", int(w.right_x)},
                                                  {"frame_flag", int(w.frame_flag)},     {"visible", int(w.visible)},
                                                  {"image_offset", int(w.image_offset)}, {"image_mode", int(w.image_mode)}};
    for (const auto& [name, value] : fields) out += std::string(" ") + name + " " + std::to_string(value);
    out += " scale " + std::to_string(w.scale) + "\n";
    out += "window-transform " + transform_clauses(state.window_transform) + "\n";
    for (const AtomType& t : state.atom_types)
        out += "atype " + exact(t.radius) + (one_word(t.element) ? " " + t.element : "") + "\n";
    for (const Molecule& m : state.molecules) {
        out += "molecule " + one_line(m.title) + "\n";
        out += "mol-id " + std::to_string(m.mol_id) + "\n";
        out += "mol-seg " + std::to_string(m.mol_seg) + "\n";
        out += "transform " + transform_clauses(m.transform) + "\n";
        for (const Atom& a : m.atoms) {
            out += "atom " + exact(a.x) + " " + exact(a.y) + " " + exact(a.z) + " " + std::to_string(a.type) + " " +
                   std::to_string(a.colour);
            if (one_word(a.element)) {
                out += " " + a.element;
                if (one_word(a.name)) {
                    out += " " + a.name;
                    if (one_word(a.residue)) out += " " + a.residue;
                }
            }
            out += "\n";
        }
        out += "end\n";
    }
    out += "image-order " + std::to_string(state.image_order) + "\n";
    out += "display-page " + std::to_string(state.display_page) + "\n";
    out += "plotter-port " + std::to_string(state.plotter_port) + "\n";
    out += "pen-speed " + std::to_string(state.pen_speed) + "\n";
    if (!state.mol_path.empty()) out += "mol-path " + one_line(state.mol_path) + "\n";
    return out;
}

bool is_state_file(const std::string& path) {
    const std::string ext = ".state";
    return path.size() > ext.size() && lower(path.substr(path.size() - ext.size())) == ext;
}

bool load_state_file(const std::string& path, HostState& state, std::string& error, const MoleculeLoader& load_molecule) {
    return Reader(path, directory_of(path), 0, load_molecule).run(state, error);
}

bool load_state_text(const std::string& name, const std::string& text, HostState& state, std::string& error,
                     const MoleculeLoader& load_molecule) {
    std::istringstream in(text);
    return Reader(name, "", 0, load_molecule).run(in, state, error);
}

}  // namespace host
