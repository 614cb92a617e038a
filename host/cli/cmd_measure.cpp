// molhost measure: distances, bond angles and torsion angles of named atoms, measured by the
// measure program on the molecules of the given files. The host plays the user: for every
// measurement asked for, in the order given, it chooses the menu item, picks the atoms and then
// cancels the next pick to end the choice; finally it leaves the menu. Each result is printed as
// the program shows it on message line 2, after the atoms it measured (--plain: alone), and can
// be written as a CSV table.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/help_texts.h"
#include "host/core/host.h"
#include "host/cli/files_from.h"
#include "host/cli/input_options.h"
#include "host/run/job.h"
#include "host/cli/picks.h"  // resolve_pick, molecule_number, split_fields

namespace host {
namespace {

struct Measurement {
    int16_t choice = 0;              // menu item: 1 distance, 2 bond angle, 3 torsion
    std::vector<std::string> atoms;  // the picks as written
};

// MOL:DX,DY,DZ in Angstrom, added to the molecule's translation (1/400 Angstrom words).
bool apply_translation(HostState& state, const std::string& option, std::string& error) {
    const std::string what = "--translate " + option;
    size_t colon = option.find(':');
    if (colon == std::string::npos) {
        error = what + ": expected MOL:DX,DY,DZ in Angstrom (\"2:5,0,0\")";
        return false;
    }
    size_t m = 0;
    if (!molecule_number(state, option.substr(0, colon), what, m, error)) return false;
    std::vector<std::string> d = split_fields(option.substr(colon + 1), ',');
    if (d.size() != 3) {
        error = what + ": expected MOL:DX,DY,DZ in Angstrom (\"2:5,0,0\")";
        return false;
    }
    int16_t words[3];
    for (int c = 0; c < 3; ++c) {
        size_t used = 0;
        double v = 0;
        try {
            v = std::stod(d[c], &used);
        } catch (...) {
            used = 0;
        }
        if (used == 0 || used != d[c].size() || !std::isfinite(v)) {
            error = what + ": '" + d[c] + "' is not a number of Angstrom";
            return false;
        }
        double word = state.molecules[m].transform.translation[c] + std::round(v * 400.0);
        if (word < -32768 || word > 32767) {
            error = what + ": the translation leaves the world units (at most 81.9 Angstrom from the origin)";
            return false;
        }
        words[c] = int16_t(word);
    }
    for (int c = 0; c < 3; ++c) state.molecules[m].transform.translation[c] = words[c];
    return true;
}

struct MeasureOptions {
    std::vector<std::string> files;
    std::vector<std::string> translate;
    std::vector<Measurement> measurements;  // in the order given
    std::string session;
    bool transcript = false;
    bool plain = false;
    std::string csv;
    InputOptions input;
};

// The atoms each result on message line 2 measured, in the order shown: the program marks every
// atom it picks (marks 10 to 13 are the first to fourth) before it shows the result.
class PickWatch {
public:
    explicit PickWatch(Host& host) : host_(host), shown_(host.shown_places().size()) {
        host_.on_served = [this] { served(); };
    }
    ~PickWatch() { host_.on_served = nullptr; }
    PickWatch(const PickWatch&) = delete;
    PickWatch& operator=(const PickWatch&) = delete;
    // Molecule and atom (from 0) of each pick, per result.
    const std::vector<std::vector<std::pair<size_t, size_t>>>& picks() const { return results_; }

private:
    void served() {
        const size_t before = shown_;
        shown_ = host_.shown_places().size();
        const LoggedRequest& request = host_.requests().back();
        if (request.code == rec::MARK_ATOM && !host_.marks().empty()) {
            const Mark& mark = host_.marks().back();
            if (mark.mark < 10 || mark.mark > 13) return;
            const size_t position = size_t(mark.mark - 10);
            if (position == 0) picking_.clear();
            picking_.resize(position + 1, {SIZE_MAX, SIZE_MAX});
            const HostState& state = host_.state();
            for (size_t m = 0; m < state.molecules.size(); ++m)
                if (state.molecules[m].mol_seg == mark.mol_seg) picking_[position] = {m, size_t(mark.atom_index)};
        } else if (request.code == rec::SHOW_TEXT && shown_ > before) {
            // A result as measurements_shown reads it: one entry of picks per measurement.
            ShownMeasurement shown;
            if (read_measurement(host_.shown_places().back(), shown)) results_.push_back(picking_);
        }
    }
    Host& host_;
    size_t shown_;  // the texts shown when the last request was served
    std::vector<std::pair<size_t, size_t>> picking_;
    std::vector<std::vector<std::pair<size_t, size_t>>> results_;
};

int run_measure(const MeasureOptions& opt) {
    Job job("measure", "measure");
    if (opt.session.empty() && opt.measurements.empty())
        return job.refuse("measure: nothing to measure: give --distance, --angle or --torsion (or a --session)");
    if (!opt.session.empty()) job.add_input(opt.session);
    std::string error;
    if (!job.load(opt.files, opt.input)) return 1;
    if (!job.check_output("--csv", opt.csv, CSV_OUTPUT)) return 1;
    if (opt.transcript && !job.check_prints("--transcript")) return 1;
    HostState& state = job.state();
    for (const auto& t : opt.translate)
        if (!apply_translation(state, t, error)) return job.refuse(error);
    job.fit_unless_given();

    Session script;
    if (!opt.session.empty()) {
        if (!load_session_file(opt.session, script, error)) return job.refuse(error);
    } else {
        for (const Measurement& m : opt.measurements) {
            if (m.atoms.size() != size_t(m.choice + 1))
                return job.refuse("a measurement needs " + std::to_string(m.choice + 1) + " atoms");
            Step choose;
            choose.choice = m.choice;
            choose.source = "menu choice " + std::to_string(m.choice);
            script.steps.push_back(choose);
            for (const auto& a : m.atoms) {
                Step pick;
                if (!resolve_pick(state, a, pick, error)) return job.refuse(error);
                script.steps.push_back(pick);
            }
            Step cancel;
            cancel.choice = -1;  // the next measurement's first pick: ends the menu choice
            cancel.source = "cancel";
            script.steps.push_back(cancel);
        }
        Step leave;
        leave.choice = -1;
        leave.source = "leave";
        script.steps.push_back(leave);
    }

    if (!job.prepare(script)) return 1;
    Outcome outcome;
    std::vector<MeasureResult> results;
    std::vector<std::string> notes;
    {
        PickWatch watch(job.host());
        outcome = job.run();
        const HostState& held = job.host().state();
        const std::vector<ShownMeasurement> shown = measurements_shown(job.host());
        for (size_t i = 0; i < shown.size(); ++i) {
            MeasureResult r;
            r.text = shown[i].text;
            if (i < watch.picks().size())
                for (const auto& [m, a] : watch.picks()[i]) r.picks.push_back(pick_text(held, m, a));
            results.push_back(std::move(r));
            // A result the atoms cannot give is said beside it.
            if (i < watch.picks().size()) {
                const std::string note = collinear_note(held, watch.picks()[i], shown[i].text);
                std::string picked;
                for (const auto& [m, a] : watch.picks()[i])
                    picked += (picked.empty() ? "" : " - ") + std::to_string(m + 1) + ":" + std::to_string(a + 1);
                if (!note.empty()) notes.push_back(picked + ": " + shown[i].text + ": " + note);
            }
        }
    }
    // The table on standard output takes the place of the lines.
    if (opt.csv != STANDARD_OUTPUT)
        for (const MeasureResult& r : results) std::cout << (opt.plain ? r.text : result_line(r)) << "\n";
    if (opt.transcript) job.print_transcript();
    std::cout.flush();
    for (const std::string& note : notes) std::cerr << "molhost: " << note << "\n";
    if (!outcome.ok()) return job.not_done(outcome, results.empty() ? "nothing measured" : "not everything measured");
    if (opt.session.empty() && results.size() != opt.measurements.size())
        return job.refuse("not everything measured: " + std::to_string(results.size()) + " of " +
                        std::to_string(opt.measurements.size()) + " measurements were shown");
    if (!opt.csv.empty() && !job.write_output(opt.csv, [&](const std::string& temp, std::string& err) {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << results_csv(results);
            out.close();
            if (!out) err = opt.csv + ": cannot write the table";
            return bool(out);
        }))
        return 1;
    return 0;
}

}  // namespace

void add_measure_command(CLI::App& app, int& exit_code) {
    auto opt = std::make_shared<MeasureOptions>();
    CLI::App* cmd = app.add_subcommand(
        "measure", "measure distances, bond angles and torsion angles of picked atoms with the measure program");
    CLI::Option* files = cmd->add_option("files", opt->files, help::FILES)->type_name("FILE");
    auto from = std::make_shared<FilesFrom>();
    add_files_from_option(*cmd, files, *from);
    // Each occurrence is taken as it is parsed, so the measurements keep the command line's order.
    auto measurement = [&](const char* name, int16_t choice, const char* help) {
        return cmd
            ->add_option_function<std::vector<std::string>>(
                name, [opt, choice](const std::vector<std::string>& atoms) { opt->measurements.push_back({choice, atoms}); },
                help)
            ->expected(choice + 1)
            ->type_name("ATOM")
            ->trigger_on_parse();
    };
    CLI::Option* distance = measurement("--distance", 1, "distance between atoms A and B");
    CLI::Option* angle = measurement("--angle", 2, "bond angle A-B-C at atom B");
    CLI::Option* torsion = measurement("--torsion", 3, "torsion angle A-B-C-D about the bond B-C");
    cmd->add_option("--translate", opt->translate, "move molecule MOL by DX,DY,DZ Angstrom")
        ->type_name("MOL:DX,DY,DZ")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    CLI::Option* session = cmd->add_option("--session", opt->session, help::SESSION)->type_name("FILE");
    session->excludes(distance)->excludes(angle)->excludes(torsion);
    add_input_options(*cmd, opt->input);
    cmd->add_flag("--transcript", opt->transcript, help::TRANSCRIPT);
    cmd->add_flag("--plain", opt->plain, "print each result as the program shows it, without the atoms it measured");
    cmd->add_option("--csv", opt->csv,
                    "write the results as a CSV table, .csv (- for standard output, in place of the lines): atom1..atom4, "
                    "kind, value, text")
        ->type_name("FILE");
    cmd->footer(
        "Atoms are named MOL:ATOM (molecule number and atom number, both from 1, e.g. 1:12), by the\n"
        "file's serial number (1:#760), or by atom name or element where it names one atom:\n"
        "MOL:NAME, MOL:NAME:RESIDUE or MOL:NAME:RESIDUE:CHAIN (1:CA:ALA12, 1:CA:PRO1:B, 1:CA::B).");

    cmd->callback([opt, from, &exit_code] {
        if (!take_files_from("measure", *from, opt->files)) {
            exit_code = 1;
            return;
        }
        exit_code = run_command("measure", [&] { return run_measure(*opt); });
    });
}

}  // namespace host
