// The bash completion of molhost, from the parsers' own option tree: for every command its
// options, how many words each takes (as the parser counts them), and what those words are.
#include "host/cli/completion.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace host {
namespace {

// What the words of an option or positional are, by the name of its value: a file (an output
// file, a serial device or a line are paths too), a directory, a drive mapping LETTER=DIR, or
// one of the words its check allows; "" where nothing can be offered (numbers, atoms, DOS paths).
std::string value_kind(CLI::Option& option) {
    const std::string type = option.get_type_name();
    if (type == "FILE" || type == "DEVICE" || type == "LINE") return "file";
    if (type == "DIR") return "dir";
    if (type == "LETTER=DIR") return "drive";
    // The words a check allows, among the words of the option's own description: a check that
    // refuses a word that no option takes and allows these ("one", "stereo", "side").
    std::vector<CLI::Validator*> checks;
    for (int k = 0;; ++k) {
        try {
            checks.push_back(option.get_validator(k));
        } catch (const CLI::OptionNotFound&) {
            break;
        }
    }
    if (checks.empty()) return "";
    auto allowed = [&](std::string word) {
        for (CLI::Validator* check : checks)
            if (!(*check)(word).empty()) return false;
        return true;
    };
    if (allowed("\x01")) return "";
    std::string words;
    std::string word;
    const std::string text = option.get_description() + " ";
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
            word += c;
            continue;
        }
        if (!word.empty() && std::isalpha(static_cast<unsigned char>(word[0])) && allowed(word) &&
            (" " + words + " ").find(" " + word + " ") == std::string::npos)
            words += (words.empty() ? "" : " ") + word;
        word.clear();
    }
    return words.empty() ? "" : "words " + words;
}

// How many words after its name the parser gives an option: 0 for a flag, "*" for every word up
// to the next option (a list that takes more words while they come).
std::string words_taken(const CLI::Option& option) {
    int most = option.get_items_expected_max();
    if (most == 0) return "0";
    if (option.get_allow_extra_args()) return "*";
    if (most >= CLI::detail::expected_max_vector_size / 16) most = option.get_type_size_max() * option.get_expected_min();
    if (most >= CLI::detail::expected_max_vector_size / 16) return "*";
    return std::to_string(most);
}

struct Tables {
    std::ostringstream takes, values, options;
};

// One command's rows: its option names, what each takes, and its positionals by their place
// ("#0", "#1", ...; "#*" for a list that takes the rest).
void add_command(Tables& t, const std::string& command, CLI::App& app) {
    std::string names;
    int place = 0;
    bool rest = false;
    for (CLI::Option* option : app.get_options()) {
        if (option->get_group().empty()) continue;  // hidden
        const std::string kind = value_kind(*option);
        if (option->get_positional()) {
            if (rest) continue;
            const std::string taken = words_taken(*option);
            if (taken == "*" || taken == "0") {
                if (!kind.empty()) t.values << "    [" << command << ":#*]=\"" << kind << "\"\n";
                rest = true;
                continue;
            }
            for (int k = 0; k < std::stoi(taken); ++k, ++place)
                if (!kind.empty()) t.values << "    [" << command << ":#" << place << "]=\"" << kind << "\"\n";
            continue;
        }
        std::vector<std::string> option_names;
        for (const std::string& s : option->get_snames()) option_names.push_back("-" + s);
        for (const std::string& l : option->get_lnames()) option_names.push_back("--" + l);
        for (const std::string& name : option_names) {
            names += (names.empty() ? "" : " ") + name;
            const std::string taken = words_taken(*option);
            if (taken == "0") continue;
            t.takes << "    [" << command << ":" << name << "]=\"" << taken << "\"\n";
            if (!kind.empty()) t.values << "    [" << command << ":" << name << "]=\"" << kind << "\"\n";
        }
    }
    t.options << "    [" << command << "]=\"" << names << "\"\n";
}

// The completion function: the words before the cursor give the command and, for the word at
// the cursor, the option whose value it is or the positional it is.
const char* const COMPLETE = R"(_molhost() {
    local line=${COMP_LINE:0:COMP_POINT} command='' option='' left=0 positional=0 word i
    local -a words
    read -ra words <<<"$line"
    [[ ${#words[@]} -eq 0 || $line == *[[:space:]] ]] && words+=("")
    local cur=${words[${#words[@]}-1]}
    for ((i = 1; i < ${#words[@]} - 1; i++)); do
        word=${words[i]}
        if [[ -z $command ]]; then
            [[ $word == -* ]] || command=$word
            continue
        fi
        # The words an option takes by number are its values whatever they look like.
        if [[ $left != '*' ]] && ((left > 0)); then
            ((left--))
            continue
        fi
        if [[ $word == -* ]]; then
            option=${word%%=*}
            left=${_molhost_takes[$command:$option]:-0}
            if [[ $word == *=* && $left != '*' ]] && ((left > 0)); then ((left--)); fi
            continue
        fi
        [[ $left == '*' ]] && continue
        option=''
        positional=$((positional + 1))
    done

    local value=$cur prefix='' kind=''
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then kind="words ${_molhost_options[.]}"; else kind="words $_molhost_commands"; fi
    elif [[ $left == '*' && $cur != -* ]] || { [[ $left != '*' ]] && ((left > 0)); }; then
        kind=${_molhost_values[$command:$option]}
    elif [[ $cur == -*=* ]]; then
        prefix=${cur%%=*}=
        value=${cur#*=}
        kind=${_molhost_values[$command:${cur%%=*}]}
    elif [[ $cur == -* ]]; then
        kind="words ${_molhost_options[$command]}"
    else
        kind=${_molhost_values[$command:#$positional]-${_molhost_values[$command:#*]}}
    fi

    local -a found=()
    case $kind in
    file)
        compopt -o filenames 2>/dev/null
        mapfile -t found < <(compgen -f -- "$value")
        ;;
    dir)
        compopt -o filenames 2>/dev/null
        mapfile -t found < <(compgen -d -- "$value")
        ;;
    drive)
        if [[ $value == [A-Za-z]=* ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t found < <(compgen -d -P "${value:0:2}" -- "${value:2}")
        fi
        ;;
    words\ *)
        mapfile -t found < <(compgen -W "${kind#words }" -- "$value")
        ;;
    esac
    # bash replaces only the part of the word after its last word break (the "=" of C=DIR).
    local keep=0
    if [[ -n ${COMP_WORDBREAKS-} ]]; then
        local tail=${cur##*["$COMP_WORDBREAKS"]}
        keep=$((${#cur} - ${#tail}))
    fi
    COMPREPLY=()
    for word in "${found[@]}"; do
        word=$prefix$word
        COMPREPLY+=("${word:keep}")
    done
}
complete -F _molhost molhost
)";

}  // namespace

std::string bash_completion(CLI::App& molhost, CLI::App& window) {
    Tables t;
    std::string commands;
    add_command(t, ".", molhost);  // molhost's own options
    for (CLI::App* sub : molhost.get_subcommands([](CLI::App*) { return true; })) {
        const std::string name = sub->get_name();
        commands += (commands.empty() ? "" : " ") + name;
        // molhost hands every word after "window" to the window's own executable.
        add_command(t, name, sub->get_prefix_command() && name == "window" ? window : *sub);
    }
    std::ostringstream out;
    out << "# bash completion of molhost, made by its build from molhost's own command definitions.\n"
        << "_molhost_commands=\"" << commands << "\"\n"
        << "# Each command's options.\ndeclare -gA _molhost_options=(\n" << t.options.str() << ")\n"
        << "# How many words an option takes (* all up to the next option).\ndeclare -gA _molhost_takes=(\n"
        << t.takes.str() << ")\n"
        << "# What the words of an option or of a positional place are.\ndeclare -gA _molhost_values=(\n"
        << t.values.str() << ")\n"
        << COMPLETE;
    return out.str();
}

}  // namespace host
