// The colours of atoms by a scheme the user chooses: by element (as the atoms were loaded), by
// chain, by residue class, or the polymer apart from ligands and waters. The programs draw each
// atom in the colour the host gives it; the pen table then gives the plot's pens by colour.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "host/core/host.h"

namespace host {

namespace {

// The 16 colours by their EGA numbers.
enum : int8_t {
    BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY,
    DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE,
};

// The colours that stand out on the black screen (black, blue and dark grey do not), the
// brightest first: chain after chain takes the next, and the 14th starts again.
constexpr int8_t CHAIN_COLOURS[] = {
    LIGHT_GREEN, LIGHT_RED, LIGHT_CYAN, YELLOW, LIGHT_MAGENTA, LIGHT_BLUE, WHITE,
    GREEN, RED, CYAN, BROWN, MAGENTA, LIGHT_GREY,
};

// Residue classes. Amino acids by their side chains; nucleotides by base, RNA and DNA alike.
constexpr int8_t HYDROPHOBIC = LIGHT_GREY, POLAR = LIGHT_GREEN, ACIDIC = LIGHT_RED, BASIC = LIGHT_BLUE;
constexpr int8_t ADENINE = YELLOW, GUANINE = LIGHT_MAGENTA, CYTOSINE = LIGHT_CYAN, THYMINE_URACIL = BROWN;
// The parts of a structure.
constexpr int8_t POLYMER = LIGHT_GREY, LIGAND = YELLOW, WATER = LIGHT_RED;

struct ResidueColour {
    const char* name;
    int8_t colour;
};

constexpr ResidueColour RESIDUE_COLOURS[] = {
    {"ALA", HYDROPHOBIC}, {"VAL", HYDROPHOBIC}, {"LEU", HYDROPHOBIC}, {"ILE", HYDROPHOBIC},
    {"MET", HYDROPHOBIC}, {"MSE", HYDROPHOBIC}, {"PHE", HYDROPHOBIC}, {"TRP", HYDROPHOBIC},
    {"PRO", HYDROPHOBIC}, {"GLY", HYDROPHOBIC},
    {"SER", POLAR}, {"THR", POLAR}, {"ASN", POLAR}, {"GLN", POLAR}, {"TYR", POLAR},
    {"CYS", POLAR}, {"SEC", POLAR},
    {"ASP", ACIDIC}, {"GLU", ACIDIC},
    {"LYS", BASIC}, {"ARG", BASIC}, {"HIS", BASIC}, {"PYL", BASIC},
    {"A", ADENINE}, {"DA", ADENINE}, {"G", GUANINE}, {"DG", GUANINE},
    {"C", CYTOSINE}, {"DC", CYTOSINE}, {"T", THYMINE_URACIL}, {"DT", THYMINE_URACIL},
    {"U", THYMINE_URACIL}, {"DU", THYMINE_URACIL},
};

// Polymer residues beyond the tabled ones: unknown and ambiguous amino acids and nucleotides.
constexpr const char* OTHER_POLYMER[] = {"UNK", "ASX", "GLX", "N", "DN", "I", "DI"};
constexpr const char* WATERS[] = {"HOH", "WAT", "DOD", "H2O"};

std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const ResidueColour* residue_colour(const std::string& residue_name) {
    const std::string name = upper(residue_name);
    for (const ResidueColour& r : RESIDUE_COLOURS)
        if (name == r.name) return &r;
    return nullptr;
}

bool is_named(const std::string& residue_name, const char* const* names, size_t n) {
    const std::string name = upper(residue_name);
    return std::any_of(names, names + n, [&](const char* w) { return name == w; });
}

constexpr const char* PEN_TABLE_NAMES[16] = {
    "BLACK", "BLUE", "GREEN", "CYAN", "RED", "PURPLE", "BROWN", "WHITE",
    "DGRAY", "LBLUE", "LGREEN", "LCYAN", "LRED", "MAGENTA", "YELLOW", "BWHITE",
};

}  // namespace

bool parse_colour_scheme(const std::string& text, ColourScheme& out) {
    for (ColourScheme s : {ColourScheme::ELEMENT, ColourScheme::CHAIN, ColourScheme::RESIDUE, ColourScheme::HETERO}) {
        if (text == colour_scheme_name(s)) {
            out = s;
            return true;
        }
    }
    return false;
}

const char* colour_scheme_name(ColourScheme scheme) {
    switch (scheme) {
    case ColourScheme::CHAIN: return "chain";
    case ColourScheme::RESIDUE: return "residue";
    case ColourScheme::HETERO: return "hetero";
    default: return "element";
    }
}

std::string colour_name(int colour) {
    if (colour < 0 || colour > 15) return "colour " + std::to_string(colour);
    return PEN_TABLE_NAMES[colour];
}

ResiduePart residue_part(const std::string& residue_name) {
    if (is_named(residue_name, WATERS, std::size(WATERS))) return ResiduePart::WATER;
    if (residue_colour(residue_name) || is_named(residue_name, OTHER_POLYMER, std::size(OTHER_POLYMER)))
        return ResiduePart::POLYMER;
    return ResiduePart::LIGAND;
}

void colour_atoms(HostState& state, ColourScheme scheme) {
    // Chains in the order of their first atom over all molecules; a chain is its molecule's,
    // so chain A of two files are two chains. A molecule without chains is one.
    std::vector<std::pair<size_t, std::string>> chains;
    for (size_t m = 0; m < state.molecules.size(); ++m) {
        // A host-state file gives its atoms' colours exactly (and no residue names or chains to
        // colour by); the molecules of chemistry files are the host's to colour.
        if (!state.molecules[m].placed_by_host) continue;
        for (Atom& a : state.molecules[m].atoms) {
            switch (scheme) {
            case ColourScheme::ELEMENT: a.colour = a.loaded_colour; break;
            case ColourScheme::CHAIN: {
                auto key = std::make_pair(m, a.chain);
                auto it = std::find(chains.begin(), chains.end(), key);
                if (it == chains.end()) it = chains.insert(chains.end(), key);
                a.colour = CHAIN_COLOURS[size_t(it - chains.begin()) % std::size(CHAIN_COLOURS)];
                break;
            }
            case ColourScheme::RESIDUE: {
                // Atoms of no amino acid or nucleotide keep their element's colour.
                const ResidueColour* r = residue_colour(a.residue_name);
                a.colour = r ? r->colour : a.loaded_colour;
                break;
            }
            case ColourScheme::HETERO: {
                ResiduePart part = residue_part(a.residue_name);
                a.colour = part == ResiduePart::POLYMER ? POLYMER : part == ResiduePart::WATER ? WATER : LIGAND;
                break;
            }
            }
        }
    }
}

}  // namespace host
