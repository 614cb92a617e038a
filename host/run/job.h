// One program run of a molhost command, from its files to what it did: the files loaded into the
// host's state, the stand-in PC set up, the program started as a child and served, and its end
// judged. Every command (summary, spacefill, plot, measure, run) goes through a Job, so a failure
// reads the same everywhere: the program's own texts as it showed them, then one host line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>  // pid_t

#include "host/core/host.h"
#include "host/core/process.h"  // program_path, signal_name
#include "host/run/inputs.h"  // InputOptions

namespace host {

// Starts the program executable as a child over the shared region and serves its requests
// until it ends. Gives its exit status (128 + signal when it was killed).
int run_child(const std::string& executable, Host& host);
// The child that run_child serves now (0 when none), for a watcher that must end it.
pid_t running_child();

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

// The failure texts among the texts a program showed, and the phrase they come to.
void judge_texts(const Host& host, Outcome& out);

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
    // Refuses an output file (option and path) that is one of the inputs or another output.
    bool check_output(const std::string& option, const std::string& path);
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
    // file at the temporary path it is given. False after one line on stderr.
    bool write_output(const std::string& target, const std::function<bool(const std::string&, std::string&)>& write);
    // The same, but the file waits beside its target until commit_outputs: pictures shown during
    // a run replace their targets only when the run did what was asked. Uncommitted files go
    // when the job ends.
    bool stage_output(const std::string& target, const std::function<bool(const std::string&, std::string&)>& write);
    bool commit_outputs();
    // Saves the shown page as PNG at every wait for the user to continue: NAME, then NAME-2.png,
    // NAME-3.png when numbered, else NAME again, each pixel enlarged to scale x scale. Each
    // picture is staged until commit_pictures.
    void save_pictures(const std::string& png, bool raw, bool numbered, int scale = 1);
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
    // An output written and waiting for its commit: an unnamed file of the target's directory
    // (fd, written through the path of its descriptor), or a named one beside the target.
    struct Staged {
        int fd = -1;
        std::string path;  // where the writer wrote it
        std::string target;
        bool named = false;  // path is a name of its own, to be removed unless committed
    };
    static bool stage_file(const std::string& dir, Staged& s, std::string& error);
    static bool put_in_place(Staged& s, std::string& error);
    static void discard(Staged& s);
    void discard_staged();
    std::vector<Staged> staged_;
    std::vector<std::string> work_dirs_;
    std::unique_ptr<Host> host_;
    double timeout_ = 0;
    int pictures_ = 0;
    bool picture_failed_ = false;
    std::vector<std::string> picture_paths_;
};

}  // namespace host
