// Atom picking: the host's pick events become a molecule header and an atom id, and the
// picked atom is marked on the host's display.
#include <cstdint>

#include "foundation/foundation.h"
#include "measure/measure.h"

namespace {

using pc::FarPtr;

constexpr uint16_t PROMPT_SIZE = 20;  // the longest prompt, "Pick fourth atom", and its NUL

const char* prompt_for(int16_t position) {
    switch (position) {
    case 1: return "Pick first atom";
    case 2: return "Pick second atom";
    case 3: return "Pick third atom";
    case 4: return "Pick fourth atom";
    default: return "Pick atom";
    }
}

// The seven result words of one PC_GET_INPUT request, in the program's memory where the host
// writes them; r6 is 32-bit.
struct InputResults {
    FarPtr r[8];  // r[1] .. r[7]
    explicit InputResults(pc::StackFrame& frame) {
        for (int k = 1; k <= 7; ++k) r[k] = frame.push(k == 6 ? 4 : 2);
    }
    // Cleared before each request, so that a word the host leaves alone reads as "nothing".
    void clear() {
        for (int k = 1; k <= 7; ++k) pc::fill_bytes(r[k], 0, k == 6 ? 4 : 2);
    }
    int16_t word(int k) const { return int16_t(pc::peek16(r[k])); }
    int32_t r6() const { return int32_t(pc::peek32(r[6])); }
};

}  // namespace

int16_t PC_ATOM_PICKED(int16_t position, FarPtr mol_out, FarPtr atom_out, FarPtr cancel_out, int16_t mark) {
    pc::StackFrame frame;
    pc::poke16(atom_out, 0);
    pc::poke16(cancel_out, 0);
    PC_CLEAR_LINE(1);
    FarPtr prompt = frame.push(PROMPT_SIZE);
    pc::write_string(prompt, prompt_for(position), PROMPT_SIZE);
    InputResults in(frame);

    int16_t mol_seg = 0;
    int32_t index = 0;
    for (;;) {
        PC_SHOW_TEXT(rec::MESSAGE_X, int16_t(rec::LINE_Y[1]), prompt);
        in.clear();
        PC_GET_INPUT(in.r[1], in.r[2], in.r[3], in.r[4], in.r[5], in.r[6], in.r[7], PICK_INPUT_MODE);
        if (in.word(3) == -1) {
            pc::poke16(cancel_out, uint16_t(-1));
            return 1;
        }
        mol_seg = in.word(5);
        if (mol_seg == 0) continue;  // an event without a pick
        FarPtr header = get_mol_from_seg(mol_seg);
        if (header.is_null()) {
            PC_SHOW_TEXT(rec::WARNING_X, rec::WARNING_Y, "MOLECULE NOT FOUND");
            PC_DELAY(WARNING_DELAY);
            PC_SHOW_TEXT(rec::WARNING_X, rec::WARNING_Y, "                  ");
            UTL_ERROR_ADD_TRACE("PC_ATOM_PICKED");
            return 0;
        }
        index = in.r6();
        if (index >= 0 && index < int32_t(mol_n_atoms(header))) {
            pc::poke_far(mol_out, header);
            pc::poke16(atom_out, uint16_t(index + 1));
            break;
        }
        // A pick outside the molecule's atoms is ignored: the prompt is shown again.
    }
    PC_CLEAR_LINE(1);
    if (mark != 0) {
        FarPtr handle = PC_GET_MOL_HANDLE(mol_seg);
        PC_MARK_ATOM(handle, mark, index, PICK_MARK_STYLE);
    }
    return 1;
}
