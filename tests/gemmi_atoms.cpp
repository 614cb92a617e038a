// gemmi_atoms CIF: the atoms of the first model of an mmCIF file as gemmi's own structure reader
// makes them, one line each (a newline in a text as \\n), for the tests that hold the host's reading of the atom table
// against gemmi's. A C++17 program of its own, as tests/write_mmcif.cpp.
#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>

#include <cstdio>
#include <exception>
#include <string>

// A text on one line: a newline as \\n.
static std::string one_line(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gemmi_atoms CIF\n");
        return 2;
    }
    try {
        gemmi::cif::Document doc = gemmi::cif::read_file(argv[1]);
        gemmi::Structure st = gemmi::make_structure_from_block(doc.blocks.at(0));
        std::printf("title %s\n", one_line(st.get_info("_struct.title")).c_str());
        for (const gemmi::Chain& chain : st.models.at(0).chains)
            for (const gemmi::Residue& res : chain.residues)
                for (const gemmi::Atom& a : res.atoms) {
                    std::string number = res.seqid.num.has_value() ? std::to_string(int(res.seqid.num)) : "none";
                    std::printf("%.17g %.17g %.17g|%d|%s|%s|%s|%d|%s|%d\n", a.pos.x, a.pos.y, a.pos.z,
                                a.element.atomic_number(), one_line(a.name).c_str(), one_line(res.name).c_str(), number.c_str(),
                                res.seqid.icode == ' ' ? 0 : int(res.seqid.icode), one_line(chain.name).c_str(), int(a.altloc));
                }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gemmi_atoms: %s\n", e.what());
        return 1;
    }
    return 0;
}
