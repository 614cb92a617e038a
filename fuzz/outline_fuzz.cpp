// Our own outline of a chemistry file's text (SDF, MOL2, XYZ, CML), which molhost makes while
// Open Babel reads the file and holds Open Babel's atoms against, and the parts of a large
// V3000 molecule that molhost cuts for several readers: any bytes as the text of input.EXT
// (EXT is given when the target is built). What it outlines is then held
// against a reader's answer of as many atoms, all of no element, as an answer is checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/readers/reading.h"

#ifndef MOLECULE_EXTENSION
#error "MOLECULE_EXTENSION names the file type of the target"
#endif

namespace {
const std::string NAME = std::string("input.") + MOLECULE_EXTENSION;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "outline: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The parts of a large V3000 molecule, cut by the host for its readers (here of one atom
    // each and more): each a molecule of the atoms its COUNTS line gives, at least one.
    for (const std::string& part : host::v3000_parts(text, 3, 1)) {
        std::vector<std::string> lines;
        for (size_t at = 0, nl; at < part.size(); at = nl + 1) {
            nl = part.find('\n', at);
            if (nl == std::string::npos) broken("a part not ended by a new line");
            lines.push_back(part.substr(at, nl - at));
        }
        if (lines.size() < 12 || lines[6] != "M  V30 BEGIN ATOM" || lines[lines.size() - 4] != "M  V30 END ATOM" ||
            lines.back() != "$$$$")
            broken("a part that is not one molecule of one atom block");
        const size_t atoms = lines.size() - 11;
        if (lines[5] != "M  V30 COUNTS " + std::to_string(atoms) + " 0 0 0 0") broken("a part's COUNTS line");
        for (size_t k = 7; k < 7 + atoms; ++k)
            if (lines[k].rfind("M  V30 ", 0) != 0 || lines[k].find("END") == 7) broken("a part's atom line");
    }
    host::FileOutline outline;
    if (!host::outline_file(NAME, text, outline)) {
        if (outline.error.empty()) broken("a refusal without a reason");
        return 0;
    }
    if (!outline.checked) broken("a format of ours not outlined");
    host::ReadResult read;
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    for (const auto& m : outline.molecules) {
        host::ReadMolecule rm;
        for (const host::OutlineAtom& a : m) {
            if (a.line < 1 || size_t(a.line) > lines) broken("an atom on a line the text does not have");
            rm.atoms.push_back(host::ReadAtom{});
        }
        read.molecules.push_back(std::move(rm));
    }
    read.molecules_read = int(read.molecules.size());
    (void)host::check_against_outline(outline, read);
    return 0;
}
