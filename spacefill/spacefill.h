// spacefill's program control: the entry routine with its menu loop, the option dispatch, and
// the molecule directory routines that save, test and change the DOS current drive and
// directory, which the host program shares with its child and expects back as it left them.
#pragma once

#include <cstdint>

#include "pc/pc.h"  // FarPtr

// A saved path: drive letter, ":", "\", and at most 63 characters of directory with its NUL
// (67 bytes), in a buffer one byte larger so that a NUL can always be forced at its end.
constexpr uint16_t PATH_LIMIT = 67;
constexpr uint16_t PATH_BUFFER_SIZE = PATH_LIMIT + 1;
// The longest path text DOS takes or gives: 63 characters and the NUL.
constexpr uint16_t DOS_PATH_LIMIT = 64;

// The directory current at start and the molecule directory, in the real memory because the
// host and DOS write into them. Null until the program first needs them.
extern pc::FarPtr saved_path;
extern pc::FarPtr molecule_path;
// Makes sure both buffers exist (the entry routine does this itself).
void driver_paths_alloc();

// The program: start-up, the menu loop and the ending. Gives the exit status: 0 for a normal
// end (and when there is nothing to draw), 1 after a failure exit.
int spacefill_main();
// Runs one menu choice: 1 while the menu goes on, 0 when an error is pending and the program
// must end.
int16_t spacefill_option(int16_t choice);

// Writes the current drive and directory in saved form into buffer (PATH_BUFFER_SIZE bytes).
// Gives 0, or non-zero when the current directory cannot be saved (and so never restored).
int16_t get_current_path(pc::FarPtr buffer);
// Selects the path's drive (if it names one) and changes to its directory: 0, -1 for a drive
// other than A to H (nothing changed, nothing shown), else DOS's error code.
int16_t set_path(pc::FarPtr path);
// Changes to path and back to the directory current before: the result of changing to path.
int16_t test_path(pc::FarPtr path);

// Puts every room of the program back to its state at load (tests).
void spacefill_reset();
