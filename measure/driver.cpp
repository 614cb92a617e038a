// The measure driver: checks that the host holds molecules, serves the menu of three
// measurements, repeats the chosen measurement on fresh picks until the user cancels, and
// removes the marks after every measurement.
#include "foundation/foundation.h"
#include "measure/measure.h"

namespace {

using pc::FarPtr;

// The menu choice of one PC_GET_INPUT event with mode 8 (only r3 is used).
int16_t menu_choice(pc::StackFrame& frame) {
    FarPtr r[8];
    for (int k = 1; k <= 7; ++k) {
        r[k] = frame.push(k == 6 ? 4 : 2);
        pc::fill_bytes(r[k], 0, k == 6 ? 4 : 2);
    }
    PC_GET_INPUT(r[1], r[2], r[3], r[4], r[5], r[6], r[7], MENU_INPUT_MODE);
    return int16_t(pc::peek16(r[3]));
}

FarPtr mol_entry(FarPtr picked_mols, int i) { return picked_mols + uint32_t(4 * i); }

// A failed measurement, or no communication area: the pending conditions are reported.
int failure_exit(int16_t handle) {
    if (handle != 0) PC_DELETE_HANDLE(handle, 1);
    UTL_ERROR_ADD_TRACE("MEASURE");
    UTL_ERROR_REPORT();
    PC_CLEAR_LINE(0);
    return 1;
}

}  // namespace

void measure_reset() { foundation_reset(); }

int measure_main() {
    pc::StackFrame frame;  // the run's arrays live as long as the run
    int16_t handle = 0;

    PC_CLEAR_LINE(0);
    if (!PC_GET_COMM_PTR(&comm_ptr)) return failure_exit(handle);
    if (comm_n_mols(comm_ptr) == 0) {
        // The notice stays on line 1 after the program has ended.
        PC_SHOW_TEXT(rec::MESSAGE_X, int16_t(rec::LINE_Y[1]), "No Molecules Available");
        return 0;
    }

    const FarPtr picked_mols = frame.push(4 * MAX_PICKS);
    const FarPtr picked_atoms = frame.push(2 * MAX_PICKS);
    pc::fill_bytes(picked_mols, 0, 4 * MAX_PICKS);
    pc::fill_bytes(picked_atoms, 0, 2 * MAX_PICKS);

    for (;;) {
        int16_t choice;
        {
            pc::StackFrame input;
            choice = menu_choice(input);
        }
        if (choice == -1) {
            PC_CLEAR_LINE(0);
            return 0;
        }
        if (choice < 1 || choice > 3) continue;  // no choice in this event, or not on the menu

        handle = PC_CREATE_HANDLE(1, 1);
        PC_SELECT_HANDLE(handle);
        int16_t result;
        do {
            result = measure_atoms(int16_t(choice + 1), picked_atoms, picked_mols);
            if (result == 0) return failure_exit(handle);
            // One unmark per picked position, so a molecule with several picked atoms is
            // unmarked several times.
            for (int i = 0; i < MAX_PICKS; ++i) {
                FarPtr header = pc::peek_far(mol_entry(picked_mols, i));
                if (header.is_null()) continue;
                PC_UNMARK_MOLECULE(mol_seg_of(header));
                pc::poke_far(mol_entry(picked_mols, i), FarPtr{});
            }
        } while (result != -1);
        PC_DELETE_HANDLE(handle, 1);
        handle = 0;
        PC_CLEAR_LINE(0);
    }
}
