// Molecule access: every lookup walks the host's linked blocks in place at the moment it is
// made, so it sees the records exactly as the host holds them; nothing is cached but the
// address of the communication area.
#include "foundation/molecules.h"

#include <cstdio>
#include <cstring>

#include "foundation/error_stack.h"
#include "foundation/host_requests.h"
#include "foundation/messages.h"

using pc::FarPtr;

FarPtr comm_ptr;

namespace {

// The formatted trace names of the lookups; UTL_ERROR_RAISE copies the name, so one buffer
// serves them all.
char trace_name[48];

constexpr uint32_t MOL_SLOT_0 = offsetof(rec::PC_MOL_TABLE_BLOCK, slot);
constexpr uint32_t ATOM_0 = offsetof(rec::PC_ATOM_BLOCK, atom);

FarPtr next_block(FarPtr block) { return pc::peek_far(block); }
FarPtr mol_slot(FarPtr block, int j) { return block + (MOL_SLOT_0 + 4u * uint32_t(j)); }

}  // namespace

void molecules_reset() {
    comm_ptr = FarPtr{};
    std::memset(trace_name, 0, sizeof trace_name);
}

int16_t PC_GET_COMM_PTR(FarPtr* out) {
    *out = PC_QUERY_COMM_AREA();
    if (!out->is_null()) return 1;
    UTL_ERROR_RAISE(LIB_PC, FAC_GENERIC, SEV_FATAL, NO_COMMPTR, "PC_GET_COMM_PTR");
    return 0;
}

FarPtr find_atype(int16_t t) {
    int16_t n_atypes = comm_n_atypes(comm_ptr);
    FarPtr table = comm_atype_table(comm_ptr);
    if (n_atypes == 0 || table.is_null() || t < 1 || t > n_atypes) {
        std::snprintf(trace_name, sizeof trace_name, "find_atype : ATYPE = (%d)", t);
        UTL_ERROR_RAISE(LIB_PC, FAC_GENERIC, SEV_FATAL, BAD_ATYPE, trace_name);
        return FarPtr{};
    }
    return table + uint32_t(sizeof(rec::PC_ATYPE)) * uint32_t(t - 1);
}

FarPtr get_mol_from_seg(int16_t s) {
    FarPtr block = comm_mol_table(comm_ptr);
    if (block.is_null()) {
        UTL_ERROR_RAISE(LIB_PC, FAC_GENERIC, SEV_FATAL, NO_MOLTABLE, "get_mol_from_seg");
        return FarPtr{};
    }
    int16_t count = comm_n_mols(comm_ptr);
    int16_t seen = 0;
    // Once all n_mols headers have been seen the remaining blocks cannot hold the molecule.
    for (; !block.is_null() && seen < count; block = next_block(block)) {
        for (int j = 0; j < rec::MOL_SLOTS && seen < count; ++j) {
            FarPtr header = pc::peek_far(mol_slot(block, j));
            if (header.is_null()) continue;
            ++seen;
            if (mol_seg_of(header) == s) return header;
        }
    }
    UTL_ERROR_RAISE(LIB_PC, FAC_GENERIC, SEV_FATAL, NULL_PTR, "get_mol_from_seg");
    return FarPtr{};
}

FarPtr PC_FIND_MOLPTR(int16_t id) {
    // K tells where the search failed: 1 no number asked for, 2 no molecules, 3 no table,
    // 4 all n_mols headers passed without a match, 0 the list ended first. For K = 1 the count
    // has not been read, and 0 is shown.
    int16_t n_mols = 0;
    int k = 0;
    if (id == 0) {
        k = 1;
    } else if ((n_mols = comm_n_mols(comm_ptr)) == 0) {
        k = 2;
    } else {
        FarPtr block = comm_mol_table(comm_ptr);
        if (block.is_null()) {
            k = 3;
        } else {
            int16_t seen = 0;
            for (; !block.is_null() && k == 0; block = next_block(block)) {
                for (int j = 0; j < rec::MOL_SLOTS; ++j) {
                    FarPtr slot = mol_slot(block, j);
                    FarPtr header = pc::peek_far(slot);
                    if (header.is_null()) continue;
                    if (mol_id_of(header) == id) return slot;
                    // Only the headers that do not match are counted, so a match in the last
                    // of the n_mols headers is still found.
                    ++seen;
                    if (seen == n_mols) {
                        k = 4;
                        break;
                    }
                }
            }
        }
    }
    std::snprintf(trace_name, sizeof trace_name, "PC_FIND_MOLPTR> NMOLS = %d   K = %d", n_mols, k);
    UTL_ERROR_RAISE(LIB_PC, FAC_GENERIC, SEV_FATAL, NO_MOLTABLE, trace_name);
    return FarPtr{};
}

FarPtr PC_MOL_FIND_HDR(int16_t id) {
    FarPtr slot = PC_FIND_MOLPTR(id);
    if (slot.is_null()) {
        UTL_ERROR_ADD_TRACE("PC_MOL_FIND_HDR");
        return FarPtr{};
    }
    FarPtr header = pc::peek_far(slot);
    if (!header.is_null()) return header;
    UTL_ERROR_RAISE(LIB_PC, FAC_GENERIC, SEV_FATAL, NULL_PTR, "PC_MOL_FIND_HDR");
    return FarPtr{};
}

FarPtr PC_FIND_ATOM(int16_t id, int16_t n) {
    FarPtr header = PC_MOL_FIND_HDR(id);
    if (header.is_null()) {
        UTL_ERROR_ADD_TRACE("PC_FIND_ATOM");
        return FarPtr{};
    }
    FarPtr block = mol_atom_blocks(header);
    // Atom ids run from 1; a smaller id names no record and fails as a list too short would.
    bool found = n >= 1 && !block.is_null();
    if (found) {
        int steps = (n - 1) / rec::ATOMS_PER_BLOCK;
        for (int i = 0; i < steps && found; ++i) {
            block = next_block(block);
            found = !block.is_null();
        }
    }
    if (!found) {
        std::snprintf(trace_name, sizeof trace_name, "PC_FIND_ATOM> ATOMID = %d", n);
        UTL_ERROR_RAISE(LIB_PC, FAC_GENERIC, SEV_FATAL, NULL_PTR, trace_name);
        return FarPtr{};
    }
    uint32_t record = uint32_t((n - 1) % rec::ATOMS_PER_BLOCK);
    return block + (ATOM_0 + uint32_t(sizeof(rec::PC_ATOM)) * record);
}
