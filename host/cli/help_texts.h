// The help texts of options that several commands share, so that every command describes them
// in the same words (molhost window's own command line uses the same).
#pragma once

namespace host::help {

inline constexpr const char* FILES = "molecule files (PDB, SDF, MOL2, CML, XYZ, ...) or host-state files";
inline constexpr const char* DRIVE = "DOS drive LETTER=DIRECTORY, once per drive (default: C is the current directory)";
inline constexpr const char* MOL_DIR = "the molecule directory the host reports (a DOS path; plot files go there)";
inline constexpr const char* SESSION = "a session script (SESSION SCRIPTS in man molhost)";
inline constexpr const char* RAW = "the raw 640 x 350 page instead of the monitor's aspect (640 x 465)";
inline constexpr const char* TRANSCRIPT = "print the message-area transcript";
inline constexpr const char* SAVE_STATE =
    "write the host-state file of exactly what was loaded, .state (- for standard output): loaded again, it gives the "
    "same records";

}  // namespace host::help
