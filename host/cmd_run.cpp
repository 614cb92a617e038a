// molhost run: any program with any scripted session, for everything the common jobs do not
// cover.
#include <cstdio>
#include <iostream>

#include "host/commands.h"
#include "host/each.h"
#include "host/help_texts.h"
#include "host/host.h"
#include "host/input_options.h"
#include "host/view_options.h"

namespace host {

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
        int page = 0;
        ViewOptions view;
        EachOptions each;
        InputOptions input;
    };
    auto opt = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("run", "run spacefill or measure with a scripted session");
    cmd->add_option("program", opt->program, "the program to run: spacefill or measure")
        ->required()
        ->check(CLI::IsMember({"spacefill", "measure"}).description(""))
        ->type_name("PROGRAM");
    cmd->add_option("files", opt->files, help::FILES)->type_name("FILE");
    cmd->add_option("--session", opt->session, help::SESSION)->required()->type_name("FILE");
    cmd->add_option("--png", opt->png, "the picture file, written at every wait for continue; later pictures get -2, -3, ...")
        ->type_name("FILE");
    cmd->add_flag("--raw", opt->raw, help::RAW);
    cmd->add_flag("--transcript", opt->transcript, help::TRANSCRIPT);
    cmd->add_option("--drive", opt->drives, help::DRIVE)->type_name("LETTER=DIR");
    cmd->add_option("--mol-dir", opt->mol_dir, help::MOL_DIR)->type_name("DOSPATH");
    add_input_options(*cmd, opt->input);
    add_view_options(*cmd, opt->view);
    add_each_options(*cmd, opt->each);
    auto run_one = [](const std::shared_ptr<Options>& opt, int& exit_code) {
        std::string error;
        MachineSettings machine = default_machine();
        for (const auto& d : opt->drives) {
            if (!add_drive_setting(machine, d, error)) {
                std::cerr << "molhost: " << error << "\n";
                exit_code = 1;
                return;
            }
        }
        HostState state;
        if (!load_inputs_as(opt->files, opt->input, state, error)) {
            std::cerr << "molhost: " << error << "\n";
            exit_code = 1;
            return;
        }
        if (!apply_view_options(opt->view, state, error)) {
            std::cerr << "molhost: " << error << "\n";
            exit_code = 1;
            return;
        }
        if (!opt->mol_dir.empty()) state.mol_path = opt->mol_dir;
        if (state.window.scale == 0) fit_window(state);
        Session session;
        if (!load_session_file(opt->session, session, error) || !setup_machine(machine, error)) {
            std::cerr << "molhost: " << error << "\n";
            exit_code = 1;
            return;
        }
        Host host(state);
        host.set_session(session);
        host.write_records();
        int pictures = 0;
        bool picture_failed = false;
        host.on_wait_continue = [&] {
            if (opt->png.empty()) return;
            std::string path = numbered_picture(opt->png, ++pictures);
            std::string err;
            if (write_page_png(path, host.state().display_page & 1, opt->raw, err, opt->view.scale)) std::cout << "picture: " << path << "\n";
            else {
                picture_failed = true;
                std::cerr << "molhost: " << err << "\n";
            }
        };
        host.on_warning = [](const std::string& w) { std::cerr << "molhost: " << w << "\n"; };
        int status = run_child(program_path(opt->program), host);
        if (opt->transcript) std::cout << host.transcript_text();
        // A picture that could not be written is a run that did not do what was asked.
        exit_code = status == 0 && picture_failed ? 1 : status;
    };
    cmd->callback([opt, &exit_code, run_one] {
        if (!opt->each.each) return run_one(opt, exit_code);
        exit_code = run_each(opt->files, {opt->png}, opt->each.jobs, [&](const std::string& file) {
            auto one = std::make_shared<Options>(*opt);
            one->files = {file};
            one->png = name_after(opt->png, file);
            int status = 0;
            run_one(one, status);
            return status;
        });
    });
}

}  // namespace host
