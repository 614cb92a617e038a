// One program run of a molhost command, from its files to what it did: the files loaded into the
// host's state, the stand-in PC set up, the program started as a child and served, and its end
// judged. Every command (summary, spacefill, plot, measure, run) goes through a Job, so a failure
// reads the same everywhere: the program's own texts as it showed them, then one host line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>  // pid_t

#include "host/core/files.h"  // StagedFile
#include "host/core/host.h"
#include "host/core/process.h"  // program_path
#include "host/run/inputs.h"  // InputOptions

namespace host {

// Starts the program executable as a child over the shared region and serves its requests
// until it ends. Gives its exit status (128 + signal when it was killed).
int run_child(const std::string& executable, Host& host);
// The child that run_child serves now (0 when none).
pid_t running_child();
// Ends the child that run_child serves now (SIGTERM), the one way the host stops a program: a
// time that ran out, a stop signal, a plotter line that hung up, a window that quits. False
// when no child runs (or it could not be signalled).
bool stop_running_child();

// Runs a command's body with every exception caught: an exception becomes one line
// "molhost: COMMAND: what" and the status 1.
int run_command(const std::string& command, const std::function<int()>& body);

// The pen table built into the host; the same text as data/PLOT.TAB. Hydrogen (bright white)
// and carbon (dark grey) have pens of their own, so that the commonest two elements of a
// molecule do not come out of the same pen.
extern const char BUILT_IN_PLOT_TAB[];

// Where a run's pen table comes from: PLOT.TAB in the DOS start directory when the user has one
// there, else the built-in table, which the stand-in PC then supplies in that directory. Gives
// the transcript line that says which (the machine must be set up).
std::string provide_pen_table();

// What the program did, as the host saw it.
struct Outcome {
    int status = 0;         // the child's exit status, 128 + n when signal n ended it
    std::string ended_by;   // why the host ended the child ("interrupted (SIGINT)"), or ""
    bool killed = false;    // a signal ended the child
    // The program's texts of what went wrong, as shown: its error report, and notices such as
    // "NOT ENOUGH MEMORY - SORRY!" or "** Plotter not connected **".
    std::vector<std::string> failure_texts;
    std::string reason;     // what those texts mean in one phrase ("the pen table could not be used")

    bool ok() const { return status == 0 && ended_by.empty() && failure_texts.empty(); }
};

// The failure texts among the texts a program showed, and the phrase they come to. The run's
// texts are the host's shown texts from first_shown on (a window's host holds those of the runs
// before it too).
void judge_texts(const Host& host, Outcome& out, size_t first_shown = 0);
// What a program's run came to, from its exit status (run_child's), why the host ended it (""
// when it did not) and the texts it showed from first_shown on: the judgement of every run, a
// command's or the window's.
Outcome judge_end(const std::string& program, const Host& host, size_t first_shown, int status,
                  const std::string& ended_by = "");
// The host's line for a run that did not do what was asked: what was not done, then why ("no
// plot: the pen table could not be used").
std::string not_done_line(const Outcome& outcome, const std::string& program, const std::string& not_done);

// A measurement the measure program showed at the result line (message line 2), as data.
struct ShownMeasurement {
    enum Kind { DISTANCE, BOND_ANGLE, TORSION_ANGLE };
    Kind kind = DISTANCE;
    double value = 0;    // Angstrom or degrees, to the digits shown ("inf" and "nan" as they read)
    std::string number;  // the value as shown: "1.527"
    std::string text;    // the line as shown: "DISTANCE = 1.527 ANGSTROMS"
};
// The measurement a text shown at its place is: a text at the result line's place in one of
// the result's forms ("DISTANCE = %.3f ANGSTROMS", "BOND ANGLE = %.1f DEGREES", "TORSION ANGLE
// = %.1f DEGREES"). False for any other text or place.
bool read_measurement(const ShownText& shown, ShownMeasurement& out);
// The same of a result's text alone, wherever it was shown.
bool read_measurement_text(const std::string& text, ShownMeasurement& out);
// Every measurement shown since the host began, in order.
std::vector<ShownMeasurement> measurements_shown(const Host& host);

// measure's results with their atoms (pick_text names each atom).
// One result: the program's line ("DISTANCE = 1.445 ANGSTROMS") and pick_text of each atom it
// measured, in pick order.
struct MeasureResult {
    std::vector<std::string> picks;
    std::string text;
};
// The result on one line after its atoms: "1:1 N1 - 1:2 C2: DISTANCE = 1.445 ANGSTROMS".
std::string result_line(const MeasureResult& result);
// The results as a CSV table (RFC 4180): a header, then one row a result: atom1..atom4 (the
// picks; empty past the last), kind (distance, angle, torsion), value (the number shown), text.
std::string results_csv(const std::vector<MeasureResult>& results);
// A bond angle or torsion that the program shows as 0.0 because its atoms lie on one line (or two
// at one place), told in a sentence; "" for every other result. atoms: molecule and atom (from
// 0) of each pick, in the common frame as the molecules' transforms carry them.
std::string collinear_note(const HostState& state, const std::vector<std::pair<size_t, size_t>>& atoms,
                           const std::string& text);

// Writes an output file beside its target and renames it over the target when it is complete:
// a failure keeps the old file and leaves no part of the new one. write makes the file at the
// temporary path it is given (an error that names that path names the target). False with one
// error line.
using FileWriter = std::function<bool(const std::string& temp, std::string& error)>;
bool write_file_staged(const std::string& target, const FileWriter& write, std::string& error);

// An output file's name "-" stands for standard output.
inline const std::string STANDARD_OUTPUT = "-";

// What an output file is written as, for the check of its name: what it is ("a PNG picture"), and
// the endings its name may have (any case); none: any name.
struct OutputKind {
    const char* what = nullptr;
    std::vector<std::string> extensions;
};
inline const OutputKind ANY_OUTPUT{};
inline const OutputKind PNG_OUTPUT{"a PNG picture", {".png"}};
inline const OutputKind SVG_OUTPUT{"an SVG picture", {".svg"}};
inline const OutputKind PREVIEW_OUTPUT{"a PNG or SVG preview", {".png", ".svg"}};
inline const OutputKind PLOT_OUTPUT{"an HP-GL plot file", {".plt", ".hpgl", ".hgl"}};
inline const OutputKind STATE_OUTPUT{"a host-state file", {".state"}};
inline const OutputKind CSV_OUTPUT{"a CSV table", {".csv"}};

class Job {
public:
    // command: the molhost command, for messages; program: the child, "spacefill" or "measure".
    Job(std::string command, std::string program);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Prints "molhost: LINE" on stderr and gives false: every host-side failure is one such line.
    bool fail(const std::string& line);
    // The same for a command's body: gives the exit status 1.
    int refuse(const std::string& line) { return fail(line), 1; }

    // --- before the run: each gives false after one line on stderr
    bool add_drives(const std::vector<std::string>& settings);
    // The state the command starts from: the default window, then every file in order. A window
    // scale that no host-state file gave is chosen to fit afterwards (fit_unless_given).
    bool load(const std::vector<std::string>& files, const InputOptions& input = {});
    // Refuses an output file (option and path) that is one of the inputs or another output, or
    // whose name does not end as its kind is written. "-" is standard output, for one output.
    bool check_output(const std::string& option, const std::string& path, const OutputKind& kind = ANY_OUTPUT);
    // True when an output of this job goes to standard output: the command's own lines stay off it.
    bool stdout_taken() const { return !stdout_option_.empty(); }
    // Refuses an option that prints on standard output (--transcript) while an output goes there.
    bool check_prints(const std::string& option);
    // A line of the command's own on standard output ("picture: x.png"), unless an output goes there.
    void tell(const std::string& line) const;
    // Also counted as inputs for check_output (a session script, a pen table).
    void add_input(const std::string& path) { inputs_.push_back(path); }
    // A temporary directory of this job, removed on every way out (SIGINT and SIGTERM included).
    bool make_work_directory(std::string& path);
    // Fits the window scale unless a host-state file gave it.
    void fit_unless_given();
    // Sets up the stand-in PC, the host and its records; the session is the user's events. The
    // state goes into the host (its atoms are not copied): state() is the host's from then on.
    bool prepare(Session session);
    // Supplies the built-in pen table where the start directory has none, and notes which.
    void use_pen_table();

    HostState& state() { return host_ ? host_->state() : state_; }
    MachineSettings& machine() { return machine_; }
    Host& host() { return *host_; }  // after prepare
    const std::string& program() const { return program_; }

    // Ends the child after this many seconds (0: never); Ctrl-C, SIGTERM and SIGHUP end it too.
    void set_timeout(double seconds) { timeout_ = seconds; }

    // --- the run
    Outcome run();

    // --- after the run
    // The transcript (with the host's own notes) on stdout.
    void print_transcript() const;
    // Prints the program's failure texts and then "molhost: NOT_DONE: REASON" on stderr; gives 1.
    int not_done(const Outcome& outcome, const std::string& not_done);
    // Writes an output file beside its target and renames it over the target when it is
    // complete: a failure keeps the old file and leaves no part of the new one. write makes the
    // file at the temporary path it is given. A target "-" is made in the temporary directory and
    // copied to standard output when it is complete. False after one line on stderr.
    bool write_output(const std::string& target, const FileWriter& write);
    // The same, but the file waits beside its target until commit_outputs: pictures shown during
    // a run replace their targets only when the run did what was asked. Uncommitted files go
    // when the job ends.
    bool stage_output(const std::string& target, const FileWriter& write);
    bool commit_outputs();
    // Stages the host-state file of the state as it stands (state_file_text), to be committed
    // with the job's other outputs: called where the state is what the program is given.
    bool stage_state(const std::string& path);
    // Saves the shown page as PNG at every wait for the user to continue: NAME, then NAME-2.png,
    // NAME-3.png when numbered, else NAME again, each pixel enlarged to scale x scale; and as
    // SVG the same way where svg names a file (either name may be empty). Each picture is
    // staged until commit_pictures.
    void save_pictures(const std::string& png, bool raw, bool numbered, int scale = 1, const std::string& svg = "");
    int pictures_shown() const { return pictures_; }
    // Commits the staged outputs and prints "picture: PATH" for each picture; false when a
    // picture could not be written (said already) or a rename failed.
    bool commit_pictures();
    // True once SIGINT, SIGTERM or SIGHUP came during the job.
    static bool interrupted();

private:
    std::string command_, program_;
    MachineSettings machine_ = default_machine();
    HostState state_;
    std::vector<std::string> inputs_;
    std::vector<std::string> outputs_;
    // The outputs written and waiting for their commit.
    void discard_staged();
    std::vector<StagedFile> staged_;
    std::vector<std::string> work_dirs_;
    std::string stdout_option_;  // the option whose output goes to standard output, if any
    std::unique_ptr<Host> host_;
    double timeout_ = 0;
    int pictures_ = 0;
    bool picture_failed_ = false;
    std::vector<std::string> picture_paths_;
};

}  // namespace host
