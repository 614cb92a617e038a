// The molecule directory: saving the DOS current drive and directory in the form a later
// change of directory takes back, testing a directory, and changing to one. Only the first two
// characters of a path are looked at here; DOS judges the rest.
#include <cstring>

#include "foundation/host_requests.h"
#include "pc/pc.h"
#include "spacefill/spacefill.h"

using pc::FarPtr;

namespace {

constexpr int16_t DRIVE_REFUSED = -1;

// Where DOS writes the directory of a saved path: after the letter, the colon and the
// backslash, at most DOS_PATH_LIMIT bytes with the NUL.
constexpr uint16_t DIRECTORY_AT = 3;

}  // namespace

int16_t get_current_path(FarPtr buffer) {
    pc::fill_bytes(buffer, 0, PATH_BUFFER_SIZE);
    uint8_t n = pc::dos::get_current_drive();
    // Every drive gets its own letter; for A to L this is the letter of DOS's usual table.
    pc::poke8(buffer, uint8_t('A' + n));
    pc::poke8(buffer + 1, ':');
    pc::poke8(buffer + 2, '\\');
    int16_t result = int16_t(pc::dos::get_current_directory(uint8_t(n + 1), buffer + DIRECTORY_AT));
    // A directory that filled DOS's whole answer without its NUL cannot be saved whole, and a
    // cut one could name another directory: the caller must treat it as unrestorable.
    bool unterminated = pc::peek8(buffer + (DIRECTORY_AT + DOS_PATH_LIMIT - 1)) != 0;
    pc::poke8(buffer + PATH_LIMIT, 0);
    if (result != 0) return result;
    if (unterminated) return int16_t(pc::dos::ERROR_PATH_NOT_FOUND);
    return 0;
}

int16_t set_path(FarPtr path) {
    if (pc::peek8(path) != 0 && pc::peek8(path + 1) == ':') {
        uint8_t letter = pc::peek8(path);
        uint8_t drive;
        if (letter >= 'A' && letter <= 'H') {
            drive = uint8_t(letter - 'A');
        } else if (letter >= 'a' && letter <= 'h') {
            drive = uint8_t(letter - 'a');
        } else {
            return DRIVE_REFUSED;
        }
        pc::dos::select_drive(drive);
    }
    uint16_t error = pc::dos::change_directory(path);
    if (error != 0) {
        // The drive selected above stays selected.
        PC_SHOW_TEXT(5, 16, "*** ERROR SETTING PATH ***");
        PC_ERROR_PAUSE();
        return int16_t(error);
    }
    return 0;
}

int16_t test_path(FarPtr path) {
    pc::StackFrame frame;
    FarPtr saved = frame.push(PATH_BUFFER_SIZE);
    int16_t save_result = get_current_path(saved);
    if (save_result != 0) {
        // No way back: leave the directory alone rather than move away from it for good.
        PC_SHOW_TEXT(5, 16, "*** ERROR RESTORING PATH ***");
        PC_ERROR_PAUSE();
        return save_result;
    }
    int16_t result = set_path(path);
    if (set_path(saved) != 0) {
        PC_SHOW_TEXT(5, 16, "*** ERROR RESTORING PATH ***");
        PC_ERROR_PAUSE();
    }
    return result;
}
