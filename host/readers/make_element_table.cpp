// make_element_table OUT.cpp: writes the host's element table (element_table.h) from Open
// Babel's element data, every element the library has from atomic number 0 up, each radius in
// as many digits as give back the library's double exactly. A build tool, run by the build.
#include <cstdio>
#include <string>

#include <openbabel/elements.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_element_table OUT.cpp\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::string part = out + ".part";
    std::FILE* f = std::fopen(part.c_str(), "w");
    if (f == nullptr) {
        std::perror(("make_element_table: " + part).c_str());
        return 1;
    }
    std::fprintf(f,
                 "// Written by make_element_table from Open Babel's element data at build time.\n"
                 "#include \"host/readers/element_table.h\"\n\n"
                 "namespace host {\n\n"
                 "const ElementData ELEMENT_DATA[] = {\n");
    // The library's elements end where it gives no symbol; far past any element, the table stops
    // whatever it gives.
    unsigned count = 0;
    for (unsigned z = 0; z < 1000; ++z) {
        const char* symbol = OpenBabel::OBElements::GetSymbol(z);
        if (symbol == nullptr || symbol[0] == '\0') break;
        for (const char* c = symbol; *c; ++c)
            if (*c == '"' || *c == '\\' || *c < ' ' || *c > '~') {
                std::fprintf(stderr, "make_element_table: the symbol of element %u is not plain text\n", z);
                std::fclose(f);
                std::remove(part.c_str());
                return 1;
            }
        std::fprintf(f, "    {\"%s\", %.17g},  // %u\n", symbol, OpenBabel::OBElements::GetVdwRad(z), z);
        ++count;
    }
    std::fprintf(f, "};\n\nconst unsigned ELEMENT_DATA_COUNT = %u;\n\n}  // namespace host\n", count);
    const bool written = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !written || count == 0 || std::rename(part.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "make_element_table: cannot write %s\n", out.c_str());
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
