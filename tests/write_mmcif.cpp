// write_mmcif PDB CIF [72]: the PDB file as gemmi's own writer puts it in mmCIF, for the tests that
// read one structure in both formats. A program of its own, since gemmi's headers build as
// C++17 (under clang) and the host's as C++20. The writer formats numbers with the C library's
// snprintf (Debian's gemmi-dev leaves its own formatter to another package).
#define GEMMI_WRITE_IMPLEMENTATION
#define USE_STD_SNPRINTF
#include <gemmi/pdb.hpp>
#include <gemmi/to_cif.hpp>
#include <gemmi/to_mmcif.hpp>

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: write_mmcif PDB CIF [72]\n";
        return 2;
    }
    try {
        // 72: an old file with identifiers in columns 73-80, read up to column 72.
        gemmi::PdbReadOptions options;
        if (argc == 4) options.max_line_length = std::atoi(argv[3]);
        gemmi::Structure st = gemmi::read_pdb_file(argv[1], options);
        std::ofstream out(argv[2], std::ios::binary);
        gemmi::cif::write_cif_to_stream(out, gemmi::make_mmcif_document(st));
        out.close();
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "write_mmcif: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
