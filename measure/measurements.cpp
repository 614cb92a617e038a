// One measurement: the picks, the atoms carried into the common frame in which the host shows
// all molecules together, the distance or angle, and its line on message line 2.
#include <cstdio>

#include "foundation/foundation.h"
#include "measure/measure.h"

namespace {

using pc::FarPtr;

// Every float32 value, however large, fits with its format ("inf" and "nan" included), and the
// copy is bounded all the same.
constexpr uint16_t RESULT_TEXT_SIZE = 80;

const char* result_format(int16_t count) {
    switch (count) {
    case 2: return "DISTANCE = %.3f ANGSTROMS";
    case 3: return "BOND ANGLE = %.1f DEGREES";
    default: return "TORSION ANGLE = %.1f DEGREES";
    }
}

FarPtr mol_entry(FarPtr picked_mols, int i) { return picked_mols + uint32_t(4 * i); }
FarPtr atom_entry(FarPtr picked_atoms, int i) { return picked_atoms + uint32_t(2 * i); }

}  // namespace

void transform_to_float(FarPtr buffer, float_transform& out) {
    const float one = float(int32_t(0x40000000));  // exactly 2^30
    for (int k = 0; k < 9; ++k) {
        // Stored high word first: exchanging the halves gives the native 32-bit integer.
        int32_t element = int32_t(rec::swap_words(pc::peek32(buffer + uint32_t(4 * k))));
        out.rot[k] = float(double(element) / double(one));
    }
    for (int k = 0; k < 3; ++k) {
        int16_t t = int16_t(pc::peek16(buffer + uint32_t(offsetof(rec::PC_TRANSFORM, translation) + 2 * k)));
        out.shift[k] = float(t / 400.0);
    }
}

void atom_to_world(const float_transform& ft, FarPtr atom, FarPtr point) {
    const float x = pc::peek_f32(atom + offsetof(rec::PC_ATOM, x));
    const float y = pc::peek_f32(atom + offsetof(rec::PC_ATOM, y));
    const float z = pc::peek_f32(atom + offsetof(rec::PC_ATOM, z));
    pc::poke_f32(point, x);
    pc::poke_f32(point + 4, y);
    pc::poke_f32(point + 8, z);
    // The row vector times the matrix; products and sums in double, each component rounded once.
    const float r[3] = {
        float((double(ft.rot[3]) * y + double(ft.rot[6]) * z) + double(ft.rot[0]) * x),
        float((double(ft.rot[4]) * y + double(ft.rot[7]) * z) + double(ft.rot[1]) * x),
        float((double(ft.rot[5]) * y + double(ft.rot[8]) * z) + double(ft.rot[2]) * x),
    };
    for (int c = 0; c < 3; ++c) {
        const float moved = r[c] + ft.shift[c];  // float32 sum
        pc::poke_f32(point + uint32_t(4 * c), moved);
    }
}

int16_t measure_atoms(int16_t count, FarPtr picked_atoms, FarPtr picked_mols) {
    if (count < 2 || count > MAX_PICKS) return 0;
    pc::StackFrame frame;
    FarPtr cancel = frame.push(2);
    FarPtr atoms[MAX_PICKS];

    for (int i = 0; i < count; ++i) {
        int16_t ok = PC_ATOM_PICKED(int16_t(i + 1), mol_entry(picked_mols, i), atom_entry(picked_atoms, i), cancel,
                                    int16_t(FIRST_PICK_MARK + i));
        if (int16_t(pc::peek16(cancel)) == -1) {
            // The atoms already picked in this measurement lose their marks.
            for (int j = 0; j < i; ++j) PC_UNMARK_MOLECULE(mol_seg_of(pc::peek_far(mol_entry(picked_mols, j))));
            PC_CLEAR_LINE(0);
            return -1;
        }
        if (ok == 0) return 0;
        FarPtr header = pc::peek_far(mol_entry(picked_mols, i));
        atoms[i] = PC_FIND_ATOM(mol_id_of(header), int16_t(pc::peek16(atom_entry(picked_atoms, i))));
        if (atoms[i].is_null()) return 0;
    }

    PC_CLEAR_LINE(0);  // the previous result goes with the rest of the area

    FarPtr buffer = frame.push(sizeof(rec::PC_TRANSFORM));
    FarPtr points[MAX_PICKS];
    for (int i = 0; i < count; ++i) {
        // Fetched anew for every position, also for two atoms of one molecule.
        PC_GET_MOL_TRANSFORM(mol_seg_of(pc::peek_far(mol_entry(picked_mols, i))), buffer);
        float_transform ft;
        transform_to_float(buffer, ft);
        points[i] = frame.push(12);
        atom_to_world(ft, atoms[i], points[i]);
    }

    double measured;
    switch (count) {
    case 2: measured = UTL_GEOM_DIST(points[0], points[1]); break;
    case 3: measured = UTL_GEOM_THETA(points[0], points[1], points[2]); break;
    default: measured = UTL_GEOM_TAU(points[0], points[1], points[2], points[3]); break;
    }
    const float value = float(measured);

    char formatted[RESULT_TEXT_SIZE];
    std::snprintf(formatted, sizeof formatted, result_format(count), double(value));
    FarPtr text = frame.push(RESULT_TEXT_SIZE);
    pc::write_string(text, formatted, RESULT_TEXT_SIZE);
    PC_SHOW_TEXT(rec::MESSAGE_X, int16_t(rec::LINE_Y[2]), text);
    return 1;
}
