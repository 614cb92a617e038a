// The molecule readers behind load_molecule_file: each turns one chemistry file into plain
// molecules of atoms, and molecule_files.cpp makes host molecules of them (atom types, colours,
// checks, placement). Private to the readers' room.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/atom.h"
#include "host/core/process.h"  // Confinement
#include "host/readers/readers.h"

// Built with AddressSanitizer: it reserves terabytes of address space for its shadow memory (a
// reader under a memory limit cannot start) and takes a crash for its own report. GCC says so
// by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define MOLHOST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOLHOST_ADDRESS_SANITIZER 1
#endif
#endif

namespace host {

// One atom as a file gives it: coordinates in Angstrom, its element, and who it is where the
// file says (PDB, mmCIF, MOL2); empty or 0 where it does not.
struct ReadAtom {
    double x = 0, y = 0, z = 0;
    unsigned atomic_number = 0;  // 0: a dummy atom or no element
    std::string name;            // "CA"
    std::string residue;         // residue name and number, "ALA12"
    std::string residue_name;    // "ALA"
    int residue_number = 0;      // 12
    char insertion_code = 0;     // 'A', or 0 for none
    std::string chain;           // "B"
    int serial = 0;              // the file's atom serial number
};

struct ReadMolecule {
    std::string title;  // empty: named after the file
    std::vector<ReadAtom> atoms;
};

// A molecule from a reader in the host's own process (gemmi's), its atoms made once on the way
// in, as the state holds them: coordinates and who each atom is, its atomic number beside it.
// The host gives each its element, atom type and colour.
struct StateMolecule {
    std::string title;  // empty: named after the file
    std::vector<Atom> atoms;
    std::vector<uint8_t> atomic_numbers;  // of each atom; 0 for a dummy atom or no element
};

// What a reader gives back. On failure, error holds what is wrong (without the file's name).
struct ReadResult {
    std::vector<ReadMolecule> molecules;
    std::vector<StateMolecule> state_molecules;  // in place of molecules, from a reader in this process
    std::vector<std::string> warnings;  // things the user should know about a file that loaded
    std::string error;
    int molecules_read = 0;  // molecules the file held, empty ones included
};

// How much more the host can hold; a reader stops with an error as soon as a file goes past
// it, before the rest of a file far too large is read.
struct ReadLimits {
    size_t atoms = 0;         // atoms in all
    uint32_t record_bytes = 0;  // bytes of molecule headers and atom blocks
};
// More text than this (unpacked) is no molecule file the host could hold: refused before it is
// read whole, by the file's size where that tells.
constexpr size_t MAX_TEXT_BYTES = MAX_INPUT_BYTES;

// Old Macintosh line ends (a carriage return alone) made line feeds, so that every reader of
// ours sees the lines Open Babel sees; DOS line ends (CR LF) are left, each reader takes them.
void cr_line_ends_as_line_feeds(std::string& text);

// The record bytes that one molecule of n atoms takes (header and atom blocks).
uint32_t molecule_record_bytes(size_t n_atoms);
// The error of a file that goes past the limits, or "" while it fits; checked after every
// molecule read.
std::string over_limits(const ReadLimits& limits, const ReadResult& so_far);

// Messages about one line of a file (ReadResult's error and warnings) begin with its number
// and a colon, "12: the atom line has 4 fields"; the host puts the file's name before them.

// PDB and mmCIF (formats pdb, ent, cif, mmcif, each also gzipped), read with gemmi in this
// process, every exception caught: the first model as one molecule (in state_molecules), one
// conformer of alternate locations, of it the atoms the filter keeps. An atom record that cannot
// be read whole refuses the file with its line.
bool reads_with_gemmi(const std::string& format);
bool read_with_gemmi(const MoleculeInput& input, const ReadLimits& limits, ReadResult& out, const AtomFilter& filter = {});

// An input of any format whose bytes are gzip's (its name ends in ".gz", or its bytes begin as
// gzip's do): packed, and its whole text unpacked in memory within the bound of every molecule
// file the host reads (MAX_INPUT_BYTES of text). Not packed: text is left empty. False with what
// is wrong (without the file's name).
bool read_unpacked(const MoleculeInput& input, std::string& text, bool& packed, std::string& error);

// Reads every molecule of a file's bytes in a format Open Babel knows by that extension, in
// this process (only a reader process does this; the host never does).
bool read_with_openbabel(std::string_view bytes, const std::string& format, const ReadLimits& limits, ReadResult& out);
// Before the first read of the reader process, while it may still open files: loads Open
// Babel's plugins for the format. When the format is a common one (PDB, SDF/MOL, MOL2, XYZ,
// CML), Open Babel offers only that format's reader, which starts it many times faster; gives
// true when it did so.
bool prepare_openbabel_for(const std::string& format);
// The plugin of Open Babel that reads a common format ("mdlformat" for sdf), null for any
// other; and where the build or the installation keeps it (molhost-formats).
const char* openbabel_plugin_for(const std::string& format);
std::string format_plugin_path(const std::string& plugin);
// Before a file is read with Open Babel: when its format's plugin is missing, says so on stderr,
// once for the process, since the reader then loads every format.
void tell_missing_format_plugin(const std::string& format);

// Reads a file with Open Babel in a reader process of its own, with a memory limit and a time
// limit: a reader that crashes, hangs or runs out of memory on a broken file ends only its own
// process. The host reads the file's bytes (or has them: standard input) and the reader is
// given those bytes and the format, no path: a forked copy of the host that loads Open Babel's
// reading as the module molhost-openbabel.so when the host runs one thread (molhost itself does
// not link Open Babel), else a fresh molhost-read beside the executable, its standard input a
// sealed memory file of the bytes. While it reads, the host makes our own light outline of the
// file's text (outline.cpp): a record the outline refuses refuses the file, and the atoms Open
// Babel gives back are held against it.
bool read_behind_wall(const MoleculeInput& input, const ReadLimits& limits, ReadResult& out);

// True when this process runs one thread (read from the kernel's count; false when it cannot be
// told): only then may a forked copy of it read a file.
bool runs_one_thread();

// How a reader process is confined (confine_this_process): it may read Open Babel's data and
// plugin folders (BABEL_DATADIR and BABEL_LIBDIR where they are set, the library's own, the
// plugins beside molhost) and the C library's character sets, and no other file.
Confinement reader_confinement();

// The work of a reader process: loads Open Babel's plugins for the format, confines the process
// (it may then read only Open Babel's data and plugins, write only what it has open, and start
// nothing), reads the file's bytes in the given format with Open Babel (every exception a
// refusal) and writes the answer on answer_fd; gives the process's exit status (3: the answer
// could not be written). memory_mib is the limit the process runs under, for its message.
int read_and_answer(std::string_view bytes, const std::string& format, const ReadLimits& limits, unsigned memory_mib,
                    int answer_fd);

// How a reader process ended, as the host saw it: in time or not, its answer too long or not,
// and its status from waitpid.
struct ReaderEnd {
    bool in_time = true;
    bool too_long = false;
    int status = 0;
};
// The host's side of the wall: the reader's answer (bytes on its pipe) and its messages (its
// stderr), however it ended, made into what read_behind_wall gives. A reader broken by its file
// may send anything; anything but a whole answer is a refusal.
bool reader_answer(const std::string& format, const std::string& exe, const ReaderLimits& wall, const ReaderEnd& end,
                   const std::string& bytes, const std::string& messages, ReadResult& out);

// What a reader gave (was_read: it read the file) made into molecules of the state, checked
// and placed as a file's molecules are, every line naming the input; false with a line of error
// and the state kept.
bool take_read_molecules(const MoleculeInput& input, bool was_read, ReadResult& read, HostState& state,
                         std::string& error, std::vector<std::string>* warnings);

// "the CML reader", by the format, for messages.
std::string reader_name(const std::string& format);

// The reader's answer on the pipe: a simple binary form of a ReadResult (native byte order,
// both ends are the same build). decode_result gives false on anything cut short or malformed.
std::string encode_result(const ReadResult& r);
bool decode_result(const std::string& bytes, ReadResult& out);

// Our own outline of a file's text, for the formats whose records Open Babel can drop, copy or
// invent without a word (SDF/MOL, MOL2, XYZ, CML): every atom record with its line and the
// element as written, molecule by molecule. A record that names an atom but cannot be read
// whole is an error with its line number.
struct OutlineAtom {
    int line = 0;
    std::string element;  // as the file writes it ("C", "C.3", "Qq")
};
struct FileOutline {
    bool checked = false;  // false: a format without an outline of ours
    bool per_molecule = true;  // false: only the total atom count is held against the reader (CML)
    std::vector<std::vector<OutlineAtom>> molecules;
    std::string error;
};
// True when the format has an outline of ours.
bool outlines_format(const std::string& format);
// Outlines the file's text as the format's; false with outline.error when a record is bad.
bool outline_file(const std::string& format, const std::string& text, FileOutline& outline);
// Holds what the reader read against the outline: an atom count that differs is an error, an
// atom Open Babel took as no element (a dummy) where the file names an element is a warning.
bool check_against_outline(const FileOutline& outline, ReadResult& read);
}  // namespace host
