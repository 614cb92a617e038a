// The host records that the programs read in place and the host builds: their layouts, byte
// for byte, and the request block and service codes of the gateway. The one header that the
// host and the programs share, so the two sides cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rec {

#pragma pack(push, 1)

// The request block: service code, result slot, ten argument slots (far addresses).
struct PC_REQUEST_BLOCK {
    uint16_t code;
    uint32_t result;
    uint32_t arg[10];  // argument slot k (1..10) is arg[k - 1], at offset 2 + 4k
};
static_assert(sizeof(PC_REQUEST_BLOCK) == 46);
static_assert(offsetof(PC_REQUEST_BLOCK, result) == 2);
static_assert(offsetof(PC_REQUEST_BLOCK, arg) == 6);

constexpr uint16_t slot_offset(int k) { return uint16_t(2 + 4 * k); }  // k = 0 is the result slot

struct PC_COMM_AREA {
    uint32_t mol_table;    // first PC_MOL_TABLE_BLOCK, null = no table
    uint32_t atype_table;  // first PC_ATYPE
    uint8_t unused[6];
    int16_t n_atypes;
    int16_t n_mols;
};
static_assert(offsetof(PC_COMM_AREA, mol_table) == 0);
static_assert(offsetof(PC_COMM_AREA, atype_table) == 4);
static_assert(offsetof(PC_COMM_AREA, n_atypes) == 0x0E);
static_assert(offsetof(PC_COMM_AREA, n_mols) == 0x10);

constexpr int MOL_SLOTS = 10;
struct PC_MOL_TABLE_BLOCK {
    uint32_t next;
    uint32_t slot[MOL_SLOTS];  // PC_MOL_HEADER or null
};
static_assert(sizeof(PC_MOL_TABLE_BLOCK) == 44);
static_assert(offsetof(PC_MOL_TABLE_BLOCK, slot) == 4);

struct PC_MOL_HEADER {
    int16_t mol_id;
    uint8_t unused1[4];
    int16_t n_atoms;
    uint8_t unused2[2];
    uint32_t atom_blocks;  // first PC_ATOM_BLOCK, null = no atoms
    uint8_t unused3[6];
    int16_t mol_seg;
};
static_assert(offsetof(PC_MOL_HEADER, mol_id) == 0);
static_assert(offsetof(PC_MOL_HEADER, n_atoms) == 6);
static_assert(offsetof(PC_MOL_HEADER, atom_blocks) == 0x0A);
static_assert(offsetof(PC_MOL_HEADER, mol_seg) == 0x14);
static_assert(sizeof(PC_MOL_HEADER) == 0x16);

struct PC_ATOM {
    float x, y, z;      // Angstrom, the molecule's own frame
    int16_t atom_type;  // 1-based index into the atom-type table
    int8_t colour;      // EGA colour 0..15
    uint8_t unused;
};
static_assert(sizeof(PC_ATOM) == 16);
static_assert(offsetof(PC_ATOM, atom_type) == 0x0C);
static_assert(offsetof(PC_ATOM, colour) == 0x0E);

constexpr int ATOMS_PER_BLOCK = 30;
struct PC_ATOM_BLOCK {
    uint32_t next;
    PC_ATOM atom[ATOMS_PER_BLOCK];
};
static_assert(sizeof(PC_ATOM_BLOCK) == 484);
static_assert(offsetof(PC_ATOM_BLOCK, atom) == 4);

struct PC_ATYPE {
    float radius;  // Angstrom
    uint8_t unused[14];
};
static_assert(sizeof(PC_ATYPE) == 18);

struct PC_WINDOW {
    uint8_t unused0[6];
    int16_t end_line;    // the window covers first_line .. end_line - 1
    int16_t first_line;
    int16_t left_x;
    int16_t right_x;
    int16_t frame_flag;  // non-zero: a plot draws the window's rectangle
    int16_t visible;     // 0: not shown
    uint8_t unused1[4];
    int16_t image_offset;  // pixels between the two images of a two-image window
    uint8_t unused2[2];
    int16_t image_mode;    // 2 or 4: two images
    uint8_t unused3[2];
    int32_t scale;         // low word first
};
static_assert(offsetof(PC_WINDOW, end_line) == 6);
static_assert(offsetof(PC_WINDOW, first_line) == 8);
static_assert(offsetof(PC_WINDOW, left_x) == 0x0A);
static_assert(offsetof(PC_WINDOW, right_x) == 0x0C);
static_assert(offsetof(PC_WINDOW, frame_flag) == 0x0E);
static_assert(offsetof(PC_WINDOW, visible) == 0x10);
static_assert(offsetof(PC_WINDOW, image_offset) == 0x16);
static_assert(offsetof(PC_WINDOW, image_mode) == 0x1A);
static_assert(offsetof(PC_WINDOW, scale) == 0x1E);
static_assert(sizeof(PC_WINDOW) == 0x22);

// 3 x 3 rotation in Q30 (1.0 = 40000000h), row-major, each element stored HIGH word first;
// translation in world units (1/400 Angstrom), native order.
struct PC_TRANSFORM {
    uint16_t matrix_words[18];
    int16_t translation[3];
    uint8_t unused[6];
};
static_assert(sizeof(PC_TRANSFORM) == 48);
static_assert(offsetof(PC_TRANSFORM, translation) == 36);

#pragma pack(pop)

// Q30 element as stored (high word first) <-> native 32-bit integer.
constexpr uint32_t swap_words(uint32_t v) { return v << 16 | v >> 16; }

// Service codes of the gateway.
enum ServiceCode : uint16_t {
    ALLOC_MEMORY = 0x01,
    FREE_MEMORY = 0x03,
    REFRESH_DISPLAY = 0x06,
    SHOW_TEXT = 0x08,
    GET_INPUT = 0x0A,
    CREATE_HANDLE = 0x0B,
    SELECT_HANDLE = 0x0D,
    DELETE_HANDLE = 0x0E,
    GET_WINDOW = 0x11,
    GET_MOL_HANDLE = 0x15,
    MARK_ATOM = 0x21,
    CLEAR_MESSAGES = 0x25,
    WAIT_CONTINUE = 0x26,
    RESTORE_DISPLAY = 0x28,
    ERROR_NOTICE = 0x29,
    GET_WINDOW_TRANSFORM = 0x2A,
    GET_MOL_TRANSFORM = 0x2C,
    GET_PLOTTER_PORT = 0x32,
    GET_MOL_PATH = 0x3A,
    QUERY_COMM_AREA = 0x3E,
    GET_IMAGE_ORDER = 0x42,
    READ_TEXT = 0x46,
    UNMARK_MOLECULE = 0x48,
    GET_DISPLAY_PAGE = 0x4C,
    GET_PEN_SPEED = 0x59,
};

// The message area: the four message lines and the spot for transient warnings.
constexpr int MESSAGE_X = 5;
constexpr int LINE_Y[5] = {0, 23, 16, 9, 2};
constexpr int WARNING_X = 2, WARNING_Y = 12;

}  // namespace rec
