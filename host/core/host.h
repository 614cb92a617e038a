// molhost, the host program: it holds the molecules and the display window, writes the host
// records into the stand-in PC's real memory, serves every host request of a program (memory
// pool, message area, menus and input events, marks, transforms, settings), and starts the
// programs as child processes over the shared region.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/records.h"  // record layouts and service codes, shared with the programs
#include "host/core/atom.h"      // struct Atom
#include "pc/pc.h"

namespace host {

// ---------------------------------------------------------------------------------------------
// The host's state: everything the records and services give the programs.

struct AtomType {
    std::string element;  // "C", "N", ... or a name of the user's
    float radius = 0;     // Angstrom
};

struct Molecule {
    std::string title;
    int16_t mol_id = 0;
    int16_t mol_seg = 0;  // the molecule's segment: the key of pick events
    std::vector<Atom> atoms;
    rec::PC_TRANSFORM transform{};  // molecule frame -> common frame
    // The host chose the transform (a chemistry file's molecules, placed beside the others);
    // the placement of a later file may move it. A host-state file's transform stays as given.
    bool placed_by_host = false;
};

struct HostState {
    bool has_comm_area = true;
    std::vector<AtomType> atom_types;
    std::vector<Molecule> molecules;
    bool has_window = true;
    rec::PC_WINDOW window{};
    rec::PC_TRANSFORM window_transform{};
    int16_t image_order = 1;
    int16_t display_page = 0;
    int16_t plotter_port = 0;
    int16_t pen_speed = 10;
    std::string mol_path;
    // A host-state file gave the window's scale (or fit-window chose it): it is used as given,
    // 0 included, and no command fits the window again.
    bool window_scale_given = false;
};

// Transforms as the records hold them (Q30, high word first).
rec::PC_TRANSFORM identity_transform();
// A rotation given row by row (point' = point x m) and a translation in world units; elements
// are rounded to the nearest Q30 value and limited to the Q30 range.
rec::PC_TRANSFORM make_transform(const double m[3][3], const int16_t t[3]);
int32_t transform_element(const rec::PC_TRANSFORM& t, int row, int col);  // native Q30
void set_transform_element(rec::PC_TRANSFORM& t, int row, int col, int32_t q30);

// A window over the whole screen, one image, scale 0 (fit_window sets it).
rec::PC_WINDOW default_window();
// Chooses the window scale so that every sphere of every molecule, seen through the window
// transform, fills the window (also for the two images of a pair mode).
void fit_window(HostState& state);

// ---------------------------------------------------------------------------------------------
// A session: the user's input events, scripted.

struct Step {
    enum Kind {
        INPUT,     // a PC_GET_INPUT event: menu choice, pick, cancel
        TEXT,      // an answer to PC_READ_TEXT (cancelled = ^Z)
        CONTINUE,  // an explicit acknowledgement of PC_WAIT_CONTINUE
        KEY,       // a key into the BIOS keyboard buffer
    } kind = INPUT;
    int16_t choice = 0;     // r3
    int16_t pick_molecule = 0;  // a pick by molecule number (1-based) and atom number (1-based),
    int32_t pick_atom = 0;      // turned into r5 and r6 when the event is served
    int16_t mol_seg = 0;    // r5
    int32_t atom_index = 0; // r6
    int16_t r7 = 0;
    std::string text;
    bool cancelled = false;
    uint8_t ascii = 0, scan = 0;
    std::string source;  // "session.txt:4" for messages
};

// A key the host types as soon as a text containing `when_shown` appears in the message area.
struct Trigger {
    std::string when_shown;
    uint8_t ascii = 0, scan = 0;
    bool fired = false;
};

struct Session {
    std::vector<Step> steps;
    std::vector<Trigger> triggers;
};

// ---------------------------------------------------------------------------------------------
// The host itself.

struct LoggedRequest {
    uint16_t code = 0;
    std::array<uint8_t, sizeof(rec::PC_REQUEST_BLOCK)> block{};
    // The argument slot k (0 = result slot) as a far pointer.
    pc::FarPtr slot(int k) const;
};

// A text a program showed with PC_SHOW_TEXT, at its place in the message area.
struct ShownText {
    int x = 0, y = 0;
    std::string text;
};

struct Mark {
    int16_t mol_seg;
    int32_t atom_index;
    int16_t mark;
    int16_t style;
};

class Host {
public:
    explicit Host(HostState state = {});

    // Writes every record of the state into the real memory (the region must exist).
    void write_records();
    const HostState& state() const { return state_; }
    HostState& state() { return state_; }
    void set_session(Session session);

    // Serves one request block; the gateway's service routine.
    void serve(pc::FarPtr block);
    // A program waits for a key and the keyboard is empty: keys of the session come in, or
    // Enter when the session has none.
    void key_wait();
    // Serves requests directly in this process (tests).
    void attach_direct();

    // Where the records stand (after write_records).
    pc::FarPtr comm_area() const { return comm_area_; }
    pc::FarPtr window_record() const { return window_record_; }
    pc::FarPtr molecule_header(size_t index) const { return headers_.at(index); }

    // The request log, oldest first.
    const std::vector<LoggedRequest>& requests() const { return log_; }
    void clear_requests() { log_.clear(); }
    std::vector<uint16_t> request_codes() const;

    // The message area: 25 rows of 80 columns, addressed (x, y) as the programs do.
    std::string message_row(int y) const;
    // Every event of the message area and the waits, one readable line each.
    const std::vector<std::string>& transcript() const { return transcript_; }
    std::string transcript_text() const;
    // Texts shown with PC_SHOW_TEXT, in order, exactly as sent.
    const std::vector<std::string>& shown_texts() const { return shown_; }
    // The same texts with their places.
    const std::vector<ShownText>& shown_places() const { return shown_places_; }
    // A line of the host's own in the transcript ("[pen table: ...]").
    void add_note(const std::string& line) { note(line); }
    int waits() const { return waits_; }

    const std::vector<Mark>& marks() const { return marks_; }

    // Memory pool in the real memory, behind PC_ALLOC_MEMORY and PC_FREE_MEMORY.
    size_t blocks_in_use() const { return pool_used_.size(); }
    int pool_errors() const { return pool_errors_; }
    // Allocations beyond this many bytes in all are refused (to test a host out of memory).
    void set_pool_limit(uint32_t bytes) { pool_limit_ = bytes; }
    // The allocation with this number (1 = first) is refused.
    void fail_allocation(int nth) { fail_nth_ = nth; }

    // Called at every PC_WAIT_CONTINUE, before the wait returns (pictures are saved here).
    std::function<void()> on_wait_continue;
    // Called for every host-side problem a user should see (bad session step, bad free).
    std::function<void(const std::string&)> on_warning;
    // An interactive user instead of the session: asked whenever the program needs an event of
    // that kind (INPUT, TEXT, CONTINUE, or KEY while a program waits for a key); blocks until
    // the user acts, fills the step and gives true, or false for nothing more (leave, ^Z).
    std::function<bool(Step::Kind, Step&)> interactive_input;
    // Called after every request has been served (a window can show the message area).
    std::function<void()> on_served;

private:
    void note(const std::string& line);
    void warn(const std::string& line);
    void show_text(int x, int y, const std::string& text);
    void clear_messages();
    bool next_step(Step::Kind kind, Step& out);
    void push_leading_keys();
    pc::FarPtr pool_alloc(uint16_t size);
    bool pool_free(pc::FarPtr p);
    const Molecule* molecule_by_seg(int16_t seg) const;

    HostState state_;
    Session session_;
    size_t next_step_ = 0;
    pc::FarPtr comm_area_{}, window_record_{};
    std::vector<pc::FarPtr> headers_;
    uint32_t records_end_ = 0;  // linear address where the pool begins
    std::vector<LoggedRequest> log_;
    std::vector<std::string> transcript_;
    std::vector<std::string> shown_;
    std::vector<ShownText> shown_places_;
    std::array<std::string, 25> rows_;
    int waits_ = 0;
    std::vector<Mark> marks_;
    int16_t next_handle_ = 1;
    std::map<uint32_t, uint32_t> pool_used_;  // linear -> bytes
    uint32_t pool_limit_ = 0xFFFFFFFF;
    int pool_errors_ = 0;
    int alloc_count_ = 0;
    int fail_nth_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Sessions, molecule files, host-state files, pictures. Each loader gives false and one clear
// error line ("FILE:LINE: what is wrong") and leaves the state as it was.

// The session script format (see docs/sessions.md); source names the file in messages.
bool parse_session(const std::string& text, const std::string& source, Session& out, std::string& error);
bool load_session_file(const std::string& path, Session& out, std::string& error);

// Reads a host-state file (docs/host-state.md) that gives record fields exactly. Its `load`
// lines name chemistry files, which load_molecule reads into the state (the host's readers give
// it); false with its error line.
using MoleculeLoader = std::function<bool(const std::string& path, HostState& state, std::string& error)>;
bool load_state_file(const std::string& path, HostState& state, std::string& error, const MoleculeLoader& load_molecule);
// The same of a host-state file's text read already (standard input), named `name` in messages;
// its load lines are relative to the current directory.
bool load_state_text(const std::string& name, const std::string& text, HostState& state, std::string& error,
                     const MoleculeLoader& load_molecule);
// Molecules, atoms per molecule with their chains and residues, atom types with radii; with
// chain_colours, each chain's colour too (of its first atom, as colour_atoms gave it).
std::string summary(const HostState& state, bool chain_colours = false);
// How the atoms are coloured: by element (the colours they were loaded with, the default), by
// chain (each chain of each molecule the next of a fixed sequence of colours that stand out on
// black), by residue (amino-acid classes and the bases of nucleotides; other atoms by element),
// or hetero (the polymer, its ligands and the waters each one colour).
enum class ColourScheme { ELEMENT, CHAIN, RESIDUE, HETERO };
bool parse_colour_scheme(const std::string& text, ColourScheme& out);
const char* colour_scheme_name(ColourScheme scheme);
// Gives every atom of the chemistry files' molecules its colour by the scheme; a host-state
// file's molecules keep the colours it gives.
void colour_atoms(HostState& state, ColourScheme scheme);
// A residue as part of a structure, by its name: polymer (amino acids and nucleotides), water
// (HOH, WAT, DOD, H2O), or ligand (anything else, and atoms of no residue).
enum class ResiduePart { POLYMER, LIGAND, WATER };
ResiduePart residue_part(const std::string& residue_name);
// An EGA colour by the name the pen table gives it ("LGREEN" for 10).
std::string colour_name(int colour);
// measure's results with their atoms. A picked atom (molecule and atom, from 0) as the programs
// count it, then what the file says of it where it says it: atom name (else element), residue
// name and number with insertion code, chain, serial: "2:760 CA ALA102A chain B serial 1520".
std::string pick_text(const HostState& state, size_t molecule, size_t atom);

// Text from a file as it may be shown on a terminal: control characters as \xNN escapes.
std::string printable(const std::string& text);

// The most atoms the host holds in all: their atom blocks (484 bytes per 30 atoms, each on a
// paragraph) must fit the host's record area of 256 KiB, with room left for the other records.
constexpr int MAX_HOST_ATOMS = 15000;
constexpr uint32_t RECORD_AREA_BYTES = 0x40000;
// The bytes that write_records takes for the state, every record on a paragraph boundary.
uint32_t record_bytes(const HostState& state);
// The record bytes that one molecule of n atoms takes (header and atom blocks).
uint32_t molecule_record_bytes(size_t n_atoms);
// The host-state file of a state: every record field as the programs are given it (the window,
// transforms as Q30 numbers, atom types, atoms as placed, exactly), so that loading it gives the
// same records. A title or a setting keeps the blanks inside it; an atom's element, name and
// residue are given while each is one word.
std::string state_file_text(const HostState& state);
// A host-state file by its extension (".state", any case).
bool is_state_file(const std::string& path);

// The standard palette of the 16-colour modes, by colour number.
inline constexpr uint8_t EGA_PALETTE[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Writes an EGA page as PNG with the standard 16-colour palette: 640 x 465 (each line about
// 1.33 pixels tall, the aspect of the monitor) or, raw, 640 x 350; with a scale of N, every
// pixel of that picture as N x N pixels.
bool write_page_png(const std::string& path, int page, bool raw, std::string& error, int scale = 1);
// True when the PNG file at path is whole: every row can be decoded and it ends with its IEND
// chunk. False with what is wrong (a picture cut by a full disk, say).
bool png_file_whole(const std::string& path, std::string& why);
// The name of the n-th picture of a run (from 1): the name itself, then NAME-2.png, NAME-3.png.
std::string numbered_picture(const std::string& path, int n);

// ---------------------------------------------------------------------------------------------
// Child programs

// The shared region of this process, created on first use; gives its descriptor.
int ensure_region();

// Machine settings: which host directory each DOS drive stands for, and where DOS starts.
struct MachineSettings {
    std::vector<std::pair<int, std::string>> drives;  // drive number (0 = A), host directory
    int current_drive = 2;                            // C:
    std::string current_directory;                    // DOS form, "" = the root
};
// Drive C is the host's current working directory unless the settings say otherwise.
MachineSettings default_machine();
// Parses "C=DIR" (a drive mapping) into the settings; false with an error line.
bool add_drive_setting(MachineSettings& m, const std::string& setting, std::string& error);
// The molecule directory the host reports is a DOS path of at most 63 characters. A longer one
// is refused whole, never cut (a cut path could name another directory): false with the error
// "WHAT 'PATH': a DOS path has at most 63 characters", what being the option or setting that
// gave it.
bool check_mol_path(const std::string& path, const std::string& what, std::string& error);
// Creates the region if needed, resets the machine and applies the settings.
bool setup_machine(const MachineSettings& m, std::string& error);

}  // namespace host
