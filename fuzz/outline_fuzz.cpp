// Our own outline of a chemistry file's text (SDF, MOL2, XYZ, CML), which molhost makes while
// Open Babel reads the file and holds Open Babel's atoms against: any bytes as the text of a
// file of the format EXT (given when the target is built). What it outlines is then held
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
const std::string FORMAT = MOLECULE_EXTENSION;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "outline: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    host::FileOutline outline;
    if (!host::outline_file(FORMAT, text, outline)) {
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
