// One run per input file (--each), up to N of them at once in processes of their own (-j N),
// each run's output files named after its input file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

struct EachOptions {
    bool each = false;
    int jobs = 1;
    bool same_scale = false;  // every file at the window scale that fits the largest
};

// The output of one input file: the given output's directory and extension with the input's
// name: name_after("out/pic.png", "mols/caffeine.cml") is "out/caffeine.png". Empty stays empty.
std::string name_after(const std::string& output, const std::string& input);

// Runs job(input) for every input, each in a child process, at most `jobs` at a time. Each
// run's standard output and errors are printed whole, in the order of the inputs. Before
// anything runs, the inputs are checked: standard input (-) cannot be a name, and no two inputs
// may give one output name (outputs: the output names given, empty ones ignored). Gives 0 when
// every run gave 0, else 1 after a line that names the files that failed.
int run_each(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, int jobs,
             const std::function<int(const std::string& input)>& job);

}  // namespace host
