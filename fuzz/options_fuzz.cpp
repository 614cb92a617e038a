// molhost's command line: the input is the argument list (one argument a line), parsed by the
// real application with every subcommand's job taken out, so that only the parsing runs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/cli/commands.h"

namespace {

// The application's protected callbacks, reached through a derived class.
struct Callbacks : CLI::App {
    static std::function<void()>& final_of(CLI::App& app) { return app.*(&Callbacks::final_callback_); }
    static std::function<void()>& complete_of(CLI::App& app) { return app.*(&Callbacks::parse_complete_callback_); }
};

// Takes every subcommand's job out of the application and into jobs: what a job holds (the
// options' storage) lives on, nothing runs.
void parse_only(CLI::App& app, std::vector<std::function<void()>>& jobs) {
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        jobs.push_back(std::move(Callbacks::final_of(*sub)));
        Callbacks::final_of(*sub) = nullptr;
        jobs.push_back(std::move(Callbacks::complete_of(*sub)));
        Callbacks::complete_of(*sub) = nullptr;
        parse_only(*sub, jobs);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"molhost"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        char c = char(data[i]);
        if (c == '\n') {
            args.push_back(word);
            word.clear();
        } else {
            word += c;
        }
        if (args.size() > 64) return -1;
    }
    if (!word.empty()) args.push_back(word);

    CLI::App app{"molhost"};
    int exit_code = 0;
    host::add_commands(app, exit_code);
    std::vector<std::function<void()>> jobs;
    parse_only(app, jobs);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    try {
        app.parse(int(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
        // a refused command line is an answer
    }
    return 0;
}
