// Chemistry files into the host's state: every molecule of a file read through Open Babel, one
// atom type per element with its van der Waals radius, a colour per element, and a placement
// that keeps every coordinate inside the programs' 16-bit world units.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <sstream>
#include <cstdlib>
#include <unistd.h>

#include <openbabel/atom.h>
#include <openbabel/elements.h>
#include <openbabel/mol.h>
#include <openbabel/obconversion.h>
#include <openbabel/oberror.h>
#include <openbabel/obiter.h>
#include <openbabel/residue.h>

#include "host/host.h"

namespace host {

namespace {

// One world unit is 1/400 Angstrom in a signed 16-bit number.
constexpr double WORLD_LIMIT = 32767.0 / 400.0;
// Room left between the groups of two files placed side by side.
constexpr double GROUP_GAP = 2.0;
constexpr double DUMMY_RADIUS = 1.5;

// The 16 colours by their EGA numbers.
enum : int8_t {
    BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY,
    DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE,
};

struct ElementColour {
    unsigned atomic_number;
    int8_t colour;
};

// The usual element colours of molecular pictures, in the nearest of the 16.
constexpr ElementColour ELEMENT_COLOURS[] = {
    {1, WHITE},         // H
    {2, LIGHT_CYAN},    // He
    {3, MAGENTA},       // Li
    {4, GREEN},         // Be
    {5, LIGHT_RED},     // B
    {6, DARK_GREY},     // C
    {7, BLUE},          // N
    {8, RED},           // O
    {9, LIGHT_GREEN},   // F
    {10, LIGHT_CYAN},   // Ne
    {11, MAGENTA},      // Na
    {12, GREEN},        // Mg
    {13, LIGHT_GREY},   // Al
    {14, BROWN},        // Si
    {15, BROWN},        // P
    {16, YELLOW},       // S
    {17, GREEN},        // Cl
    {18, LIGHT_CYAN},   // Ar
    {19, MAGENTA},      // K
    {20, GREEN},        // Ca
    {26, BROWN},        // Fe
    {29, BROWN},        // Cu
    {30, LIGHT_GREY},   // Zn
    {34, YELLOW},       // Se
    {35, BROWN},        // Br
    {36, LIGHT_CYAN},   // Kr
    {37, MAGENTA},      // Rb
    {38, GREEN},        // Sr
    {53, MAGENTA},      // I
    {54, LIGHT_CYAN},   // Xe
    {55, MAGENTA},      // Cs
    {56, GREEN},        // Ba
    {79, YELLOW},       // Au
    {86, LIGHT_CYAN},   // Rn
};

// Elements that are not metals; every other real element is drawn as a metal.
bool is_nonmetal(unsigned z) {
    switch (z) {
        case 1: case 2: case 5: case 6: case 7: case 8: case 9: case 10: case 14: case 15:
        case 16: case 17: case 18: case 32: case 33: case 34: case 35: case 36: case 51:
        case 52: case 53: case 54: case 85: case 86:
            return true;
        default:
            return false;
    }
}

int8_t colour_of(unsigned z) {
    for (const ElementColour& e : ELEMENT_COLOURS)
        if (e.atomic_number == z) return e.colour;
    if (z == 0 || z > 118) return LIGHT_MAGENTA;  // a dummy atom or no element at all
    return is_nonmetal(z) ? LIGHT_MAGENTA : LIGHT_GREY;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first line of Open Babel's last error, for a reason in our own one-line message.
std::string first_error_line(const std::string& log) {
    std::istringstream in(log);
    std::string line;
    bool after_header = false;
    while (std::getline(in, line)) {
        std::string t = trimmed(line);
        if (t.empty() || t.find_first_not_of('=') == std::string::npos) continue;
        if (t.rfind("***", 0) == 0) {
            after_header = true;
            continue;
        }
        if (after_header) return t;
    }
    return "";
}

// Open Babel writes its complaints to a stream of ours while a file is read, so that the user
// sees one line of ours instead of its banners.
class CapturedErrors {
public:
    CapturedErrors()
        : stream_(OpenBabel::obErrorLog.GetOutputStream()), level_(OpenBabel::obErrorLog.GetOutputLevel()) {
        OpenBabel::obErrorLog.SetOutputStream(&text_);
        OpenBabel::obErrorLog.SetOutputLevel(OpenBabel::obWarning);
    }
    ~CapturedErrors() {
        OpenBabel::obErrorLog.SetOutputStream(stream_);
        OpenBabel::obErrorLog.SetOutputLevel(level_);
        OpenBabel::obErrorLog.ClearLog();  // the log keeps every message otherwise
    }
    std::string reason() const { return first_error_line(text_.str()); }

private:
    std::ostringstream text_;
    std::ostream* stream_;
    OpenBabel::obMessageLevel level_;
};

struct Extent {
    double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()};
    double hi[3] = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                    -std::numeric_limits<double>::max()};
    bool empty = true;

    void add(const double p[3], double r) {
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], p[c] - r);
            hi[c] = std::max(hi[c], p[c] + r);
        }
        empty = false;
    }
};

float radius_of(const HostState& state, int16_t type) {
    if (type < 1 || size_t(type) > state.atom_types.size()) return 0;
    return state.atom_types[size_t(type - 1)].radius;
}

// Where the first `count` molecules stand in the common frame, spheres included.
Extent common_extent(const HostState& state, size_t count) {
    Extent e;
    for (size_t i = 0; i < count; ++i) {
        const Molecule& m = state.molecules[i];
        double q[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) q[r][c] = transform_element(m.transform, r, c) / double(1 << 30);
        for (const Atom& a : m.atoms) {
            double p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = a.x * q[0][c] + a.y * q[1][c] + a.z * q[2][c] + m.transform.translation[c] / 400.0;
            e.add(p, radius_of(state, a.type));
        }
    }
    return e;
}

// The x at which a new group of half-width w stands: beside the molecules already held, on
// the side that keeps the whole scene nearer the origin, or at the origin when neither side
// has room left. A side fits when the whole group lies within the world units there (held
// atoms far outside them, or none with finite coordinates, leave no side that fits).
double group_place(const Extent& held, double w) {
    if (held.empty) return 0;
    double right = held.hi[0] + GROUP_GAP + w;
    double left = held.lo[0] - GROUP_GAP - w;
    auto fits = [w](double x) { return x - w >= -WORLD_LIMIT && x + w <= WORLD_LIMIT; };
    bool right_fits = fits(right);
    bool left_fits = fits(left);
    double right_mid = std::fabs(held.lo[0] + right + w);
    double left_mid = std::fabs(left - w + held.hi[0]);
    if (right_fits && (!left_fits || right_mid <= left_mid)) return right;
    if (left_fits) return left;
    return 0;
}

int16_t type_for_element(HostState& state, const std::string& element, unsigned z) {
    for (size_t i = 0; i < state.atom_types.size(); ++i)
        if (state.atom_types[i].element == element) return int16_t(i + 1);
    double radius = OpenBabel::OBElements::GetVdwRad(z);
    // A dummy atom has no radius in the table; it still shows, as a mid-sized sphere.
    if (!(radius > 0)) radius = DUMMY_RADIUS;
    state.atom_types.push_back({element, float(radius)});
    return int16_t(state.atom_types.size());
}

size_t atoms_held(const HostState& state) {
    size_t n = 0;
    for (const Molecule& m : state.molecules) n += m.atoms.size();
    return n;
}

uint32_t paragraphs(size_t bytes) { return uint32_t((bytes + 15) & ~size_t(15)); }

}  // namespace

uint32_t record_bytes(const HostState& state) {
    size_t n = state.molecules.size();
    uint32_t bytes = paragraphs(sizeof(rec::PC_COMM_AREA)) + paragraphs(sizeof(rec::PC_WINDOW)) +
                     paragraphs(sizeof(rec::PC_ATYPE) * std::max<size_t>(1, state.atom_types.size())) +
                     uint32_t((n + rec::MOL_SLOTS - 1) / rec::MOL_SLOTS) * paragraphs(sizeof(rec::PC_MOL_TABLE_BLOCK));
    for (const Molecule& m : state.molecules)
        bytes += paragraphs(sizeof(rec::PC_MOL_HEADER)) +
                 uint32_t((m.atoms.size() + rec::ATOMS_PER_BLOCK - 1) / rec::ATOMS_PER_BLOCK) *
                     paragraphs(sizeof(rec::PC_ATOM_BLOCK));
    return bytes;
}

bool prepare_readers(const std::vector<std::string>& paths) {
#ifdef OPENBABEL_PLUGIN_DIR
    // Open Babel loads every format it has (over a hundred plugins) the first time it is used,
    // which takes longer than drawing a protein. When every file of this run is of one of the
    // common formats, only their readers are offered: symbolic links in a private directory
    // that the library reads its plugins from once, removed again at once.
    static const char* const common[][2] = {
        {"pdb", "pdbformat"}, {"ent", "pdbformat"}, {"sdf", "mdlformat"}, {"sd", "mdlformat"},
        {"mol", "mdlformat"}, {"mdl", "mdlformat"}, {"mol2", "mol2format"}, {"ml2", "mol2format"},
        {"xyz", "xyzformat"}, {"cml", "cmlformat"},
    };
    static bool prepared = false;
    if (prepared || std::getenv("BABEL_LIBDIR")) return false;
    if (paths.empty()) return false;
    for (const auto& p : paths) {
        size_t dot = p.rfind('.');
        std::string ext = dot == std::string::npos ? "" : p.substr(dot + 1);
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        bool known = false;
        for (const auto& c : common) known = known || ext == c[0];
        if (!known) return false;
    }
    std::string dir = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/molhost-readers-XXXXXX");
    std::vector<char> name(dir.begin(), dir.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) return false;
    dir = name.data();
    const char* const plugins[] = {"pdbformat", "mdlformat", "mol2format", "xyzformat", "cmlformat"};
    for (const char* plugin : plugins) {
        std::string from = std::string(OPENBABEL_PLUGIN_DIR) + "/" + plugin + ".so";
        std::string to = dir + "/" + plugin + ".so";
        if (symlink(from.c_str(), to.c_str()) != 0) break;
    }
    setenv("BABEL_LIBDIR", dir.c_str(), 1);
    bool loaded = OpenBabel::OBConversion::FindFormat("pdb") != nullptr;  // loads the plugins now
    for (const char* plugin : plugins) unlink((dir + "/" + plugin + ".so").c_str());
    rmdir(dir.c_str());
    unsetenv("BABEL_LIBDIR");
    prepared = true;
    return loaded;
#else
    (void)paths;
    return false;
#endif
}

namespace {

bool read_molecule_file(const std::string& path, HostState& state, std::string& error) {
    auto fail = [&](const std::string& what) {
        error = path + ": " + what;
        return false;
    };

    bool gzipped = false;
    OpenBabel::OBFormat* format = OpenBabel::OBConversion::FormatFromExt(path, gzipped);
    if (format == nullptr) return fail("not a chemistry file format that can be read (by its extension)");
    if (gzipped) return fail("a compressed file: unpack it first");

    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::string("cannot open: ") + std::strerror(errno));
    if (in.peek() == std::ifstream::traits_type::eof()) return fail("the file is empty");

    const bool mol2 = format == OpenBabel::OBConversion::FindFormat("mol2");
    OpenBabel::OBConversion conv;
    conv.SetInFormat(format);
    // Spheres need no bonds: switch off bond perception and the bond orders that follow from
    // it, the slow part of reading a large protein.
    conv.AddOption("b", OpenBabel::OBConversion::INOPTIONS);
    conv.AddOption("s", OpenBabel::OBConversion::INOPTIONS);
    conv.SetInStream(&in, false);

    HostState next = state;
    const size_t first_new = next.molecules.size();
    size_t total = atoms_held(next);
    int16_t next_id = 1;
    for (const Molecule& m : next.molecules) next_id = std::max<int16_t>(next_id, int16_t(m.mol_id + 1));

    uint32_t running = record_bytes(next);
    auto too_large = [] {
        return "the molecules do not fit the host's record area of " + std::to_string(RECORD_AREA_BYTES / 1024) +
               " KiB";
    };
    CapturedErrors captured;
    OpenBabel::OBMol mol;
    int read = 0;
    while (conv.Read(&mol)) {
        ++read;
        if (mol.NumAtoms() == 0) {
            mol.Clear();
            continue;
        }
        if (mol.NumAtoms() > size_t(std::numeric_limits<int16_t>::max()))
            return fail("molecule " + std::to_string(read) + " has " + std::to_string(mol.NumAtoms()) +
                        " atoms, more than a molecule can hold (32767)");
        // A file far too large stops here, before its every molecule is read.
        running += paragraphs(sizeof(rec::PC_MOL_HEADER)) +
                   uint32_t((mol.NumAtoms() + rec::ATOMS_PER_BLOCK - 1) / rec::ATOMS_PER_BLOCK) *
                       paragraphs(sizeof(rec::PC_ATOM_BLOCK));
        if (running > RECORD_AREA_BYTES) return fail(too_large());
        total += mol.NumAtoms();
        if (total > size_t(MAX_HOST_ATOMS))
            return fail("too many atoms: " + std::to_string(total) + " in all, the host holds at most " +
                        std::to_string(MAX_HOST_ATOMS));

        Molecule m;
        m.title = trimmed(mol.GetTitle());
        if (m.title.empty()) m.title = base_name(path) + (read > 1 ? " " + std::to_string(read) : "");
        m.mol_id = next_id++;
        m.transform = identity_transform();
        m.atoms.reserve(mol.NumAtoms());
        FOR_ATOMS_OF_MOL(a, mol) {
            Atom atom;
            unsigned z = a->GetAtomicNum();
            atom.x = float(a->GetX());
            atom.y = float(a->GetY());
            atom.z = float(a->GetZ());
            atom.element = z == 0 ? "Xx" : OpenBabel::OBElements::GetSymbol(z);
            atom.type = type_for_element(next, atom.element, z);
            atom.colour = colour_of(z);
            m.atoms.push_back(std::move(atom));
        }
        // Atom and residue names where the file has them (PDB, MOL2); asking an atom for its
        // residue would make Open Babel guess residues for every other kind of file.
        FOR_RESIDUES_OF_MOL(r, mol) {
            // MOL2 substructure names carry their number already ("ALA12").
            std::string name = trimmed(r->GetName()), num = std::to_string(r->GetNum());
            bool numbered = mol2 && name.size() > num.size() && name.compare(name.size() - num.size(), num.size(), num) == 0;
            std::string residue = numbered ? name : name + num;
            for (OpenBabel::OBAtom* a : r->GetAtoms()) {
                Atom& atom = m.atoms.at(a->GetIdx() - 1);
                atom.name = trimmed(r->GetAtomID(a));
                atom.residue = residue;
            }
        }
        next.molecules.push_back(std::move(m));
        mol.Clear();
    }
    // Open Babel stops at the first record it cannot read; the molecules before it are no
    // reason to take the file as whole.
    if (read > 0 && !in.eof()) {
        std::string reason = captured.reason();
        return fail("molecule " + std::to_string(read + 1) + " could not be read" +
                    (reason.empty() ? "" : " (" + reason + ")"));
    }
    if (next.molecules.size() > size_t(std::numeric_limits<int16_t>::max()))
        return fail("too many molecules: " + std::to_string(next.molecules.size()) + " in all");
    if (record_bytes(next) > RECORD_AREA_BYTES) return fail(too_large());
    if (next.molecules.size() == first_new) {
        std::string reason = captured.reason();
        return fail(read == 0 ? "no molecule could be read" + (reason.empty() ? "" : " (" + reason + ")")
                              : "the file holds no atoms");
    }

    // Centre the file's molecules together on the origin, each sphere whole.
    Extent group;
    for (size_t i = first_new; i < next.molecules.size(); ++i)
        for (const Atom& a : next.molecules[i].atoms) {
            double p[3] = {a.x, a.y, a.z};
            group.add(p, radius_of(next, a.type));
        }
    double centre[3], half[3];
    for (int c = 0; c < 3; ++c) {
        centre[c] = (group.lo[c] + group.hi[c]) / 2;
        half[c] = (group.hi[c] - group.lo[c]) / 2;
    }
    for (int c = 0; c < 3; ++c) {
        if (half[c] > WORLD_LIMIT) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the molecules are %.1f Angstrom across in %c, more than the %.1f Angstrom "
                          "the world units hold",
                          2 * half[c], "xyz"[c], 2 * WORLD_LIMIT);
            return fail(text);
        }
    }
    for (size_t i = first_new; i < next.molecules.size(); ++i)
        for (Atom& a : next.molecules[i].atoms) {
            a.x = float(a.x - centre[0]);
            a.y = float(a.y - centre[1]);
            a.z = float(a.z - centre[2]);
        }

    // A second file goes beside the first, by the translation of its molecules.
    double x = group_place(common_extent(next, first_new), half[0]);
    if (x != 0) {
        // Rounded toward the origin, so that the far side stays inside the world units.
        const double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const int16_t t[3] = {int16_t(x > 0 ? std::floor(x * 400) : std::ceil(x * 400)), 0, 0};
        for (size_t i = first_new; i < next.molecules.size(); ++i) next.molecules[i].transform = make_transform(m, t);
    }

    state = std::move(next);
    return true;
}

}  // namespace

// Open Babel's readers throw on some broken files (a record shorter than they expect, an
// empty CML name, a count too large to hold): the file is refused, the state kept.
bool load_molecule_file(const std::string& path, HostState& state, std::string& error) {
    try {
        return read_molecule_file(path, state, error);
    } catch (const std::exception& e) {
        error = path + ": the reader gave up on the file (" + e.what() + "); nothing was loaded";
        return false;
    }
}

}  // namespace host
