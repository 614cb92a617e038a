// The host's service of requests, given what a hostile child could write: any bytes anywhere in
// the real memory (the records, the pool, the BIOS keyboard buffer), then request blocks at any
// far address with any service code, argument pointers, lengths and handles. The host serves
// them as it does a child's, over a session with events of every kind.
//
// The input is a list of operations:
//   0 A A A N  bytes...  write N bytes at linear address AAA (20 bits, wrapping at 1 MiB)
//   1 S S O O  block...  write a 46-byte request block at far address SSSS:OOOO and serve it
//   2 S S O O            serve the block already at SSSS:OOOO
//   3                    the child waits for a key
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/core/host.h"

namespace {

host::HostState two_molecules() {
    host::HostState s;
    s.window = host::default_window();
    s.window_transform = host::identity_transform();
    s.atom_types = {{"C", 1.7f}, {"O", 1.52f}};
    for (int m = 0; m < 2; ++m) {
        host::Molecule mol;
        mol.title = "molecule " + std::to_string(m + 1);
        mol.transform = host::identity_transform();
        for (int a = 0; a < 3 + 30 * m; ++a) {
            host::Atom atom;
            atom.x = float(a);
            atom.type = int16_t(1 + a % 2);
            atom.colour = int8_t(a % 16);
            atom.element = a % 2 ? "O" : "C";
            mol.atoms.push_back(atom);
        }
        s.molecules.push_back(mol);
    }
    s.mol_path = "C:\\MOLS";
    host::fit_window(s);
    return s;
}

host::Session every_kind_of_event() {
    std::string script =
        "key a\nchoose 1\npick 1:2\npick 9:1\npick 2:99999\ninput 3 12345 -7 1\n"
        "text hello there\nctrl-z\ncontinue\nkey special 51\nnothing\nleave\n"
        "on \"Q\" key Q\ntext\n";
    host::Session session;
    std::string error;
    if (!host::parse_session(script, "fuzz", session, error)) std::abort();
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host::ensure_region();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const host::HostState state = two_molecules();
    static const host::Session session = every_kind_of_event();
    static const std::string picture = fuzz::scratch_directory() + "/page.png";
    pc::reset_machine();
    pc::reset_program_memory();
    host::Host h(state);
    h.write_records();
    h.set_session(session);
    h.on_wait_continue = [&h] {
        std::string error;
        host::write_page_png(picture, h.state().display_page & 1, false, error);
    };

    size_t i = 0;
    auto take = [&](size_t n) { return i + n <= size; };
    for (int ops = 0; ops < 256 && i < size; ++ops) {
        uint8_t op = data[i++] % 4;
        if (op == 0) {
            if (!take(4)) break;
            uint32_t linear = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2] & 0x0F) << 16;
            size_t n = data[i + 3];
            i += 4;
            n = std::min(n, size - i);
            pc::write_bytes(pc::FarPtr{uint16_t(linear & 15), uint16_t(linear >> 4)}, data + i, n);
            i += n;
        } else if (op == 1 || op == 2) {
            if (!take(4)) break;
            pc::FarPtr block{uint16_t(data[i + 2] | data[i + 3] << 8), uint16_t(data[i] | data[i + 1] << 8)};
            i += 4;
            if (op == 1) {
                uint8_t bytes[sizeof(rec::PC_REQUEST_BLOCK)] = {};
                size_t n = std::min(sizeof bytes, size - i);
                std::memcpy(bytes, data + i, n);
                i += n;
                pc::write_bytes(block, bytes, sizeof bytes);
            }
            h.serve(block);
        } else {
            h.key_wait();
        }
    }
    return 0;
}
