// Molecule access: the communication area, molecules by number or segment, atoms by id and
// atom types by number, all read in place in the host's records through far pointers.
#pragma once

#include <cstdint>

#include "foundation/records.h"
#include "pc/pc.h"  // FarPtr

// The program's pointer to the communication area, set once by PC_GET_COMM_PTR.
extern pc::FarPtr comm_ptr;

int16_t PC_GET_COMM_PTR(pc::FarPtr* out);
pc::FarPtr find_atype(int16_t t);
pc::FarPtr get_mol_from_seg(int16_t s);
pc::FarPtr PC_FIND_MOLPTR(int16_t id);
pc::FarPtr PC_MOL_FIND_HDR(int16_t id);
pc::FarPtr PC_FIND_ATOM(int16_t id, int16_t n);

// Field readers over a record at a far address (offsets from records.h).
inline int16_t comm_n_mols(pc::FarPtr comm) { return int16_t(pc::peek16(comm + offsetof(rec::PC_COMM_AREA, n_mols))); }
inline int16_t comm_n_atypes(pc::FarPtr comm) { return int16_t(pc::peek16(comm + offsetof(rec::PC_COMM_AREA, n_atypes))); }
inline pc::FarPtr comm_mol_table(pc::FarPtr comm) { return pc::peek_far(comm + offsetof(rec::PC_COMM_AREA, mol_table)); }
inline pc::FarPtr comm_atype_table(pc::FarPtr comm) { return pc::peek_far(comm + offsetof(rec::PC_COMM_AREA, atype_table)); }
inline int16_t mol_id_of(pc::FarPtr h) { return int16_t(pc::peek16(h + offsetof(rec::PC_MOL_HEADER, mol_id))); }
inline int16_t mol_n_atoms(pc::FarPtr h) { return int16_t(pc::peek16(h + offsetof(rec::PC_MOL_HEADER, n_atoms))); }
inline pc::FarPtr mol_atom_blocks(pc::FarPtr h) { return pc::peek_far(h + offsetof(rec::PC_MOL_HEADER, atom_blocks)); }
inline int16_t mol_seg_of(pc::FarPtr h) { return int16_t(pc::peek16(h + offsetof(rec::PC_MOL_HEADER, mol_seg))); }

// Puts comm_ptr and the library's buffers back to their state at program start.
void molecules_reset();
