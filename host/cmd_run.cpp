// molhost run: any program with any scripted session, for everything the common jobs do not
// cover.
#include <cstdio>
#include <iostream>

#include "host/commands.h"
#include "host/host.h"
#include "host/job.h"

namespace host {

// Registers the subcommand and, when the command line is parsed, takes one Job through a fixed
// course: drives, inputs, output check, state, session, run, pictures, exit code. The options live
// in a shared struct that the callback holds, because parsing happens after this function has
// returned. Everything that can be refused is checked before the run and gives 1 without starting
// the program. After the run the pictures are committed first, then the texts are printed, and the
// program's own status is normally what comes back.
void add_run_command(CLI::App& app, int& exit_code) {
    struct Options {
        std::string program;
        std::vector<std::string> files;
        std::string session;
        std::string png;
        bool raw = false;
        bool transcript = false;
        std::vector<std::string> drives;
        std::string mol_dir;
    };
    auto opt = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("run", "run spacefill or measure with a scripted session");
    cmd->add_option("program", opt->program, "spacefill or measure")->required()->check(CLI::IsMember({"spacefill", "measure"}));
    cmd->add_option("files", opt->files, "molecule files or host-state files");
    cmd->add_option("--session", opt->session, "session script (docs/sessions.md)")->required();
    cmd->add_option("--png", opt->png, "write the shown EGA page as PNG at every wait for continue");
    cmd->add_flag("--raw", opt->raw, "PNG of the raw 640 x 350 page");
    cmd->add_flag("--transcript", opt->transcript, "print the message-area transcript");
    cmd->add_option("--drive", opt->drives, "DOS drive mapping LETTER=DIRECTORY (default C = current directory)");
    cmd->add_option("--mol-dir", opt->mol_dir, "molecule directory the host reports (DOS path)");
    cmd->callback([opt, &exit_code] {
        exit_code = run_command("run", [&]() -> int {
            Job job("run", opt->program);
            if (!job.add_drives(opt->drives)) return 1;
            job.add_input(opt->session);
            if (!job.load(opt->files)) return 1;
            if (!job.check_output("--png", opt->png)) return 1;
            // Set after load, so that the option replaces whatever directory the state holds by
            // then.
            if (!opt->mol_dir.empty()) job.state().mol_path = opt->mol_dir;
            job.fit_unless_given();
            Session session;
            std::string error;
            if (!load_session_file(opt->session, session, error)) return job.refuse(error);
            if (!job.prepare(session)) return 1;
            if (opt->program == "spacefill") job.use_pen_table();
            if (!opt->png.empty()) job.save_pictures(opt->png, opt->raw, true);
            Outcome outcome = job.run();
            // Every picture the session showed is kept, whatever the program did after it.
            bool pictures_ok = job.commit_pictures();
            if (opt->transcript) job.print_transcript();
            // The program's own status stands; what it reported goes to stderr all the same.
            std::cout.flush();
            for (const auto& t : outcome.failure_texts) std::cerr << t << "\n";
            // rfind with position 0 is a starts-with test: for spacefill, "spacefill: disk full"
            // is kept as it is, while "disk full" becomes "spacefill: disk full".
            if (!outcome.reason.empty() && (outcome.status != 0 || !outcome.ended_by.empty()))
                job.fail(outcome.reason.rfind(opt->program, 0) == 0 ? outcome.reason : opt->program + ": " + outcome.reason);
            else if (!outcome.reason.empty())
                job.fail(opt->program + " reported: " + outcome.reason);
            // A zero status alone is not success: with ended_by set or a picture not kept, 0
            // becomes 1. A nonzero status such as 3 is passed on as 3 in either case.
            if ((!outcome.ended_by.empty() || !pictures_ok) && outcome.status == 0) return 1;
            return outcome.status;
        });
    });
}

}  // namespace host
