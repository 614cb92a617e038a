// Chemistry files into the host's state: every molecule of a file read by the reader of its
// format, one atom type per element with its van der Waals radius, a colour per element, and a
// placement that keeps every coordinate inside the programs' 16-bit world units.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>
#include <map>

#include "host/core/host.h"
#include "host/core/placement.h"
#include "host/core/text.h"
#include "host/readers/reading.h"

namespace host {

namespace {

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

int16_t type_for_element(HostState& state, const std::string& element, unsigned z) {
    for (size_t i = 0; i < state.atom_types.size(); ++i)
        if (state.atom_types[i].element == element) return int16_t(i + 1);
    double radius = element_vdw_radius(z);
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


// The part of the state that adding a file's molecules changes, as it was before: unless the
// new molecules are kept, they and their new atom types go again and the molecules held get
// their transforms back (the placement of a file moves them), so that a refusal, or an
// exception on the way, leaves the state as it was without a copy of every atom held.
class AddedMolecules {
public:
    explicit AddedMolecules(HostState& state)
        : state_(state), types_(state.atom_types.size()), molecules_(state.molecules.size()) {
        transforms_.reserve(molecules_);
        for (const Molecule& m : state.molecules) transforms_.push_back(m.transform);
    }
    AddedMolecules(const AddedMolecules&) = delete;
    AddedMolecules& operator=(const AddedMolecules&) = delete;
    ~AddedMolecules() {
        if (kept_) return;
        state_.molecules.erase(state_.molecules.begin() + long(molecules_), state_.molecules.end());
        state_.atom_types.erase(state_.atom_types.begin() + long(types_), state_.atom_types.end());
        for (size_t i = 0; i < molecules_; ++i) state_.molecules[i].transform = transforms_[i];
    }
    size_t first_new() const { return molecules_; }
    void keep() { kept_ = true; }

private:
    HostState& state_;
    size_t types_, molecules_;
    std::vector<rec::PC_TRANSFORM> transforms_;
    bool kept_ = false;
};

}  // namespace

std::string over_limits(const ReadLimits& limits, const ReadResult& so_far) {
    size_t atoms = 0;
    uint64_t bytes = 0;
    for (const ReadMolecule& m : so_far.molecules) {
        atoms += m.atoms.size();
        bytes += molecule_record_bytes(m.atoms.size());
    }
    for (const StateMolecule& m : so_far.state_molecules) {
        atoms += m.atoms.size();
        bytes += molecule_record_bytes(m.atoms.size());
    }
    if (bytes > limits.record_bytes)
        return "the molecules do not fit the host's record area of " + std::to_string(RECORD_AREA_BYTES / 1024) + " KiB";
    if (atoms > limits.atoms)
        return "too many atoms: " + std::to_string(atoms + (size_t(MAX_HOST_ATOMS) - limits.atoms)) +
               " in all, the host holds at most " + std::to_string(MAX_HOST_ATOMS);
    return "";
}

// "FILE: what", or "FILE:LINE: what" for a message about one line ("12: what").
static std::string located(const std::string& path, const std::string& what) {
    size_t digits = what.find_first_not_of("0123456789");
    bool at_line = digits > 0 && digits != std::string::npos && what.compare(digits, 2, ": ") == 0;
    return printable(path) + (at_line ? ":" : ": ") + printable(what);
}

std::string AtomFilter::text() const {
    std::vector<std::string> parts;
    if (!select.empty()) parts.push_back("--select " + select);
    if (no_water) parts.push_back("--no-water");
    if (no_hydrogen) parts.push_back("--no-hydrogen");
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return out;
}

namespace {

// A molecule that is one water: an oxygen with at most two hydrogens (a file without residues).
bool is_water_molecule(const ReadMolecule& m) {
    size_t oxygens = 0, hydrogens = 0;
    for (const ReadAtom& a : m.atoms) {
        if (a.atomic_number == 8) ++oxygens;
        else if (a.atomic_number == 1) ++hydrogens;
        else return false;
    }
    return oxygens == 1 && hydrogens <= 2;
}

// Waters and hydrogens left out of what Open Babel read: a water is an atom of a residue named
// as waters are (where the file has residues), or a molecule that is one water. Molecules left
// without atoms go. False with the error of a file of which nothing is left.
bool leave_out(const AtomFilter& filter, ReadResult& read) {
    if (!filter.no_water && !filter.no_hydrogen) return true;
    size_t left_out = 0;
    std::vector<ReadMolecule> kept;
    for (ReadMolecule& m : read.molecules) {
        const bool water = filter.no_water && is_water_molecule(m);
        const size_t before = m.atoms.size();
        m.atoms.erase(std::remove_if(m.atoms.begin(), m.atoms.end(),
                                     [&](const ReadAtom& a) {
                                         return water || (filter.no_hydrogen && a.atomic_number == 1) ||
                                                (filter.no_water && residue_part(a.residue_name) == ResiduePart::WATER);
                                     }),
                      m.atoms.end());
        left_out += before - m.atoms.size();
        if (!m.atoms.empty()) kept.push_back(std::move(m));
    }
    read.molecules = std::move(kept);
    if (read.molecules.empty() && left_out > 0) {
        read.error = nothing_loaded("no atom of the file is left by " + filter.text());
        return false;
    }
    if (left_out > 0) read.warnings.push_back(std::to_string(left_out) + (left_out == 1 ? " atom" : " atoms") +
                                              " left out by " + filter.text());
    return true;
}

// A file Open Babel reads, behind the wall; gzipped (by its name or its first bytes), it is
// unpacked by the host first, in memory within the bound of every file, and given to the reader
// as the bytes of its format.
bool read_behind_wall_unpacked(const MoleculeInput& input, const ReadLimits& limits, ReadResult& read) {
    std::string text;
    bool packed = false;
    if (!read_unpacked(input, text, packed, read.error)) return false;
    if (!packed) return read_behind_wall(input, limits, read);
    MoleculeInput inner = input;
    inner.gzipped = false;
    inner.path.clear();
    inner.bytes = std::move(text);
    return read_behind_wall(inner, limits, read);
}

bool read_molecule(const MoleculeInput& input, HostState& state, std::string& error, std::vector<std::string>* warnings,
                   const AtomFilter& filter) {
    ReadLimits limits;
    size_t held = atoms_held(state);
    uint32_t bytes = record_bytes(state);
    limits.atoms = held >= size_t(MAX_HOST_ATOMS) ? 0 : size_t(MAX_HOST_ATOMS) - held;
    limits.record_bytes = bytes >= RECORD_AREA_BYTES ? 0 : RECORD_AREA_BYTES - bytes;

    ReadResult read;
    // PDB and mmCIF in this process (gemmi, every exception caught); any other format in a
    // reader process behind its limits (Open Babel).
    if (!filter.select.empty() && !reads_with_gemmi(input.format)) {
        error = located(input.name, nothing_loaded("--select takes PDB and mmCIF files, and " + reader_name(input.format) +
                                                   " reads this one (--no-water and --no-hydrogen take every format)"));
        return false;
    }
    bool was_read = reads_with_gemmi(input.format)
                        ? read_with_gemmi(input, limits, read, filter)
                        : read_behind_wall_unpacked(input, limits, read) && leave_out(filter, read);
    return take_read_molecules(input, was_read, read, state, error, warnings);
}

}  // namespace

// What a reader gave back becomes molecules of the state, or a refusal that keeps the state as
// it was. Nothing here trusts the reader: a reader process may have been broken by its file.
bool take_read_molecules(const MoleculeInput& input, bool was_read, ReadResult& read, HostState& state,
                         std::string& error, std::vector<std::string>* warnings) {
    auto fail = [&](const std::string& what) {
        error = located(input.name, what);
        return false;
    };
    auto tell = [&] {
        for (const std::string& w : read.warnings) {
            std::string line = located(input.name, w);
            if (warnings) warnings->push_back(line);
            else std::cerr << "molhost: " << line << "\n";
        }
    };
    if (!was_read) {
        // What the reader said before it failed (a reader process's own lines) stays told.
        tell();
        return fail(read.error);
    }
    // Whatever the reader, a coordinate that is no finite number would make every atom of the
    // picture one (and every measurement one).
    auto check_coordinates = [&](const auto& molecules) {
        for (size_t i = 0; i < molecules.size(); ++i) {
            const auto& atoms = molecules[i].atoms;
            for (size_t k = 0; k < atoms.size(); ++k) {
                const auto& a = atoms[k];
                if (std::isfinite(float(a.x)) && std::isfinite(float(a.y)) && std::isfinite(float(a.z))) continue;
                return fail((molecules.size() > 1 ? "molecule " + std::to_string(i + 1) + ", " : std::string()) +
                            nothing_loaded("atom " + std::to_string(k + 1) + ": coordinate is not a number"));
            }
        }
        return true;
    };
    if (!check_coordinates(read.molecules) || !check_coordinates(read.state_molecules)) return false;

    // What an element gives each of its atoms, looked up at its first atom.
    struct ElementLook {
        std::string symbol;
        int16_t type = 0;
        int8_t colour = 0;
    };
    std::map<unsigned, ElementLook> looks;  // by atomic number
    auto look_of = [&](unsigned z) -> const ElementLook& {
        auto it = looks.find(z);
        if (it != looks.end()) return it->second;
        ElementLook look;
        look.symbol = element_symbol(z);
        look.type = type_for_element(state, look.symbol, z);
        look.colour = colour_of(z);
        return looks.emplace(z, std::move(look)).first->second;
    };

    // The molecules go straight onto the state, and come off again unless they are kept.
    AddedMolecules added(state);
    int16_t next_id = 1;
    for (const Molecule& m : state.molecules) next_id = std::max<int16_t>(next_id, int16_t(m.mol_id + 1));
    int index = 0;
    auto new_molecule = [&](const std::string& title) {
        ++index;
        Molecule m;
        m.title = title;
        if (m.title.empty()) m.title = input.title + (index > 1 ? " " + std::to_string(index) : "");
        m.mol_id = next_id++;
        m.transform = identity_transform();
        return m;
    };
    auto give_element = [&](Atom& atom, unsigned atomic_number) {
        const ElementLook& look = look_of(atomic_number);
        atom.element = look.symbol;
        atom.type = look.type;
        atom.colour = atom.loaded_colour = look.colour;
    };
    for (ReadMolecule& rm : read.molecules) {
        Molecule m = new_molecule(rm.title);
        m.atoms.reserve(rm.atoms.size());
        for (ReadAtom& ra : rm.atoms) {
            Atom& atom = m.atoms.emplace_back();
            atom.x = float(ra.x);
            atom.y = float(ra.y);
            atom.z = float(ra.z);
            give_element(atom, ra.atomic_number);
            atom.name = std::move(ra.name);
            atom.residue = std::move(ra.residue);
            atom.residue_name = std::move(ra.residue_name);
            atom.residue_number = ra.residue_number;
            atom.insertion_code = ra.insertion_code;
            atom.chain = std::move(ra.chain);
            atom.serial = ra.serial;
        }
        state.molecules.push_back(std::move(m));
    }
    // A reader in this process made the atoms as the state holds them: they are taken as they are.
    for (StateMolecule& sm : read.state_molecules) {
        if (sm.atomic_numbers.size() != sm.atoms.size()) return fail("the reader gave atoms without their elements");
        Molecule m = new_molecule(sm.title);
        m.atoms = std::move(sm.atoms);
        for (size_t k = 0; k < m.atoms.size(); ++k) give_element(m.atoms[k], sm.atomic_numbers[k]);
        state.molecules.push_back(std::move(m));
    }
    if (state.molecules.size() > size_t(std::numeric_limits<int16_t>::max()))
        return fail("too many molecules: " + std::to_string(state.molecules.size()) + " in all");
    if (record_bytes(state) > RECORD_AREA_BYTES)
        return fail("the molecules do not fit the host's record area of " + std::to_string(RECORD_AREA_BYTES / 1024) +
                    " KiB");
    std::string placed;
    if (!place_new_molecules(state, added.first_new(), placed)) return fail(placed);
    added.keep();
    tell();
    return true;
}

MoleculeInput molecule_file(const std::string& path, const std::string& format) {
    MoleculeInput in;
    in.name = path;
    in.title = base_name(path);
    in.path = path;
    in.format = format;
    if (format.empty()) {
        // "1crn.pdb.gz": the extension before ".gz" names the format of the bytes unpacked.
        in.format = extension(path);
        if (in.format == "gz") {
            in.gzipped = true;
            const std::string base = base_name(path);
            in.format = extension(base.substr(0, base.size() - 3));
        }
    }
    return in;
}

MoleculeInput molecule_bytes(std::string bytes, const std::string& format, const std::string& name,
                             const std::string& title) {
    MoleculeInput in;
    in.name = name;
    in.title = title;
    in.format = format;
    in.bytes = std::move(bytes);
    return in;
}

// A reader that throws on a broken file (a record shorter than it expects, a count too large
// to hold) refuses the file; the state is kept.
bool load_molecule(const MoleculeInput& input, HostState& state, std::string& error,
                   std::vector<std::string>* warnings, const AtomFilter& filter) {
    try {
        return read_molecule(input, state, error, warnings, filter);
    } catch (const std::exception& e) {
        error = located(input.name, nothing_loaded(std::string("the reader gave up on the file (") + e.what() + ")"));
        return false;
    }
}

bool load_molecule_file(const std::string& path, HostState& state, std::string& error,
                        std::vector<std::string>* warnings, const AtomFilter& filter) {
    return load_molecule(molecule_file(path), state, error, warnings, filter);
}

}  // namespace host
