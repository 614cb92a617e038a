// molhost run: any program with any scripted session, for everything the common jobs do not
// cover.
#include <cstdio>
#include <iostream>

#include "host/cli/commands.h"
#include "host/cli/dos_options.h"
#include "host/run/each.h"
#include "host/cli/files_from.h"
#include "host/cli/help_texts.h"
#include "host/core/host.h"
#include "host/cli/input_options.h"
#include "host/run/job.h"
#include "host/cli/view_options.h"

namespace host {

// Registers the "run" subcommand and, once the command line is parsed, drives one job from checks
// to exit status. The options live in one shared struct that the parser fills and the callback
// reads. The callback first merges in the names from the file list, then either runs once with all
// the files or, in each mode, once per file on a private copy of the options. Both ways go through
// the same run_one lambda, which stops with a failure status at the first check that fails, before
// the program is started. The result reaches the caller through exit_code, a reference that must
// stay valid until parsing has ended.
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
        ViewOptions view;
        EachOptions each;
        InputOptions input;
    };
    // Held by shared_ptr because the parser writes into these fields, and the callback reads them,
    // after this function has returned.
    auto opt = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("run", "run spacefill or measure with a scripted session");
    cmd->add_option("program", opt->program, "the program to run: spacefill or measure")
        ->required()
        ->check(CLI::IsMember({"spacefill", "measure"}).description(""))
        ->type_name("PROGRAM");
    CLI::Option* files = cmd->add_option("files", opt->files, help::FILES)->type_name("FILE");
    auto from = std::make_shared<FilesFrom>();
    add_files_from_option(*cmd, files, *from);
    cmd->add_option("--session", opt->session, help::SESSION)->required()->type_name("FILE");
    cmd->add_option("--png", opt->png,
                    "the picture file (- for standard output), written at every wait for continue; later pictures get -2, -3, ...")
        ->type_name("FILE");
    cmd->add_flag("--raw", opt->raw, help::RAW);
    cmd->add_flag("--transcript", opt->transcript, help::TRANSCRIPT);
    add_drive_option(*cmd, opt->drives);
    add_mol_dir_option(*cmd, opt->mol_dir);
    add_input_options(*cmd, opt->input);
    add_view_options(*cmd, opt->view);
    add_each_options(*cmd, opt->each);
    auto run_one = [](const std::shared_ptr<Options>& opt) {
        return run_command("run", [&]() -> int {
            Job job("run", opt->program);
            std::string error;
            if (!job.add_drives(opt->drives)) return 1;
            if (!check_mol_path(opt->mol_dir, "--mol-dir", error)) return job.refuse(error);
            job.add_input(opt->session);
            if (!job.load(opt->files, opt->input)) return 1;
            if (!job.check_output("--png", opt->png, PNG_OUTPUT)) return 1;
            if (opt->transcript && !job.check_prints("--transcript")) return 1;
            if (!apply_view_options(opt->view, job.state(), error)) return job.refuse(error);
            if (!opt->mol_dir.empty()) job.state().mol_path = opt->mol_dir;
            // The fit comes before the view's scale is applied, so a scale applied from the
            // options has the last word.
            job.fit_unless_given();
            apply_view_scale(opt->view, job.state());
            Session session;
            if (!load_session_file(opt->session, session, error)) return job.refuse(error);
            if (!job.prepare(session)) return 1;
            if (opt->program == "spacefill") job.use_pen_table();
            if (!opt->png.empty()) job.save_pictures(opt->png, opt->raw, true, opt->view.scale);
            Outcome outcome = job.run();
            // Every picture the session showed is kept, whatever the program did after it.
            bool pictures_ok = job.commit_pictures();
            if (opt->transcript) job.print_transcript();
            // The program's own status stands; what it reported goes to stderr all the same.
            std::cout.flush();
            for (const auto& t : outcome.failure_texts) std::cerr << t << "\n";
            // The rfind at position 0 is a prefix test that keeps the program's name from
            // appearing twice: "spacefill: x" stays as it is, while "x" becomes "spacefill: x". A
            // reason that comes with status 0 and no forced end takes the other branch and is
            // worded as a report.
            if (!outcome.reason.empty() && (outcome.status != 0 || !outcome.ended_by.empty()))
                job.fail(outcome.reason.rfind(opt->program, 0) == 0 ? outcome.reason : opt->program + ": " + outcome.reason);
            else if (!outcome.reason.empty())
                job.fail(opt->program + " reported: " + outcome.reason);
            // Only a status of 0 is turned into 1, when the run was ended early or a picture was
            // not saved; a status of 3 is returned as 3 even then.
            if ((!outcome.ended_by.empty() || !pictures_ok) && outcome.status == 0) return 1;
            return outcome.status;
        });
    };
    cmd->callback([opt, from, &exit_code, run_one] {
        if (!take_files_from("run", *from, opt->files)) {
            exit_code = 1;
            return;
        }
        if (!opt->each.each) {
            exit_code = run_one(opt);
            return;
        }
        if (!take_same_scale(opt->each.same_scale, opt->files, opt->input, opt->view)) {
            exit_code = 1;
            return;
        }
        exit_code = run_each(opt->files, {opt->png}, opt->each.jobs, [&](const std::string& file) {
            // Each file gets its own copy, so the changed names never reach the shared options,
            // whose picture name stays the pattern for the next file.
            auto one = std::make_shared<Options>(*opt);
            one->files = {file};
            one->png = name_after(opt->png, file);
            return run_one(one);
        });
    });
}

}  // namespace host
