// The measure program: the menu cycle of three measurements (distance, bond angle, torsion
// angle), the picking of atoms on the host's display, and the measurement with its one-line
// result on message line 2.
//
// Every value the host reads or writes lives in the stand-in PC's real memory and is passed by
// far address: the driver's arrays of picked molecules (far pointers to PC_MOL_HEADER) and atom
// ids (int16, from 1), the pick outputs, the input results and the world points handed to the
// geometry routines.
#pragma once

#include <cstdint>

#include "pc/pc.h"  // FarPtr

// Atom positions of one measurement: two, three or four atoms.
constexpr int MAX_PICKS = 4;
// The first atom of a measurement is marked with 10, the fourth with 13.
constexpr int16_t FIRST_PICK_MARK = 10;
constexpr int16_t PICK_MARK_STYLE = 111;
// Input modes of PC_GET_INPUT: the main menu, and atom picking.
constexpr int16_t MENU_INPUT_MODE = 8;
constexpr int16_t PICK_INPUT_MODE = 12;
// Passes of PC_DELAY that leave the "MOLECULE NOT FOUND" warning readable for a moment.
constexpr int16_t WARNING_DELAY = 1000;

// A molecule's transform in floating point: the rotation in the row-major order of the
// PC_TRANSFORM matrix, then the translation in Angstrom.
struct float_transform {
    float rot[9];
    float shift[3];
};

// The program's entry routine. Gives the exit status: 0 for a normal end (choice -1) and for
// "No Molecules Available", 1 after the failure exit.
int measure_main();

// One measurement of count atoms (2, 3 or 4). picked_atoms: far address of 4 int16 atom ids;
// picked_mols: far address of 4 far pointers to PC_MOL_HEADER. Gives 1 when the result was
// shown, -1 when the user cancelled a pick, 0 on failure (a condition is pending unless the
// count was outside 2..4).
int16_t measure_atoms(int16_t count, pc::FarPtr picked_atoms, pc::FarPtr picked_mols);

// Asks the user to pick one atom. mol_out: far address of a far pointer (written only when a
// pick is accepted); atom_out, cancel_out: far addresses of int16 (both set to 0 on entry;
// cancel_out -1 when the user cancelled). mark 0 leaves the atom unmarked. Gives 1 for a pick
// or a cancel, 0 when the picked molecule is not in the molecule table.
int16_t PC_ATOM_PICKED(int16_t position, pc::FarPtr mol_out, pc::FarPtr atom_out, pc::FarPtr cancel_out,
                       int16_t mark);

// A PC_TRANSFORM record (48 bytes at buffer) in floating point.
void transform_to_float(pc::FarPtr buffer, float_transform& out);
// The point (three float32 at point) of the atom record at atom, carried into the common frame.
void atom_to_world(const float_transform& ft, pc::FarPtr atom, pc::FarPtr point);

// Puts the program's state (and the library's) back to program start.
void measure_reset();
