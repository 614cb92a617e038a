// --files-from: the list read whole before anything is loaded, so a list that cannot be read
// leaves nothing done.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "host/cli/files_from.h"

namespace host {

// Lets a command take its input files from a list as well as from its arguments. Registration
// remembers whether files were required and lifts that rule from the parser, which would otherwise
// reject a command line with only a list. After the parse the list is read whole, split into names
// and appended, and the remembered rule is applied to the combined result.
void add_files_from_option(CLI::App& cmd, CLI::Option* files, FilesFrom& from) {
    from.files_required = files->get_required();
    files->required(false);
    cmd.add_option("--files-from", from.list,
                   "also read the files named in LIST, one a line (- for standard input), after those given")
        ->type_name("LIST");
}

bool take_files_from(const std::string& command, const FilesFrom& from, std::vector<std::string>& files) {
    auto refuse = [&](const std::string& why) {
        std::cerr << "molhost: " << command << ": " << why << "\n";
        return false;
    };
    if (!from.list.empty()) {
        const bool from_stdin = from.list == "-";
        // Both would read the same stream, and the list would use up the molecule's text.
        if (from_stdin && std::find(files.begin(), files.end(), "-") != files.end())
            return refuse("standard input (-) cannot be both the file list and a molecule file");
        const std::string shown = from_stdin ? std::string("standard input") : from.list;
        std::FILE* in = from_stdin ? stdin : std::fopen(from.list.c_str(), "rb");
        if (!in) return refuse(shown + ": cannot read the file list: " + std::strerror(errno) + "; nothing was done");
        std::string text;
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
        const bool failed = std::ferror(in) != 0;
        // Saved at once, since fclose may overwrite errno before the message is built.
        const int read_error = errno;
        if (!from_stdin) std::fclose(in);
        if (failed) return refuse(shown + ": cannot read the file list: " + std::strerror(read_error) + "; nothing was done");
        std::vector<std::string> listed;
        // "a\n\nb" gives "a" and "b": the empty middle line has end equal to at, and a last line
        // needs no newline.
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (end > at) listed.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // An empty list is accepted when files were also named on the command line.
        if (listed.empty() && files.empty()) return refuse(shown + ": the file list names no file; nothing was done");
        files.insert(files.end(), listed.begin(), listed.end());
    }
    if (from.files_required && files.empty()) return refuse("no files: give FILE... or --files-from LIST");
    return true;
}

}  // namespace host
