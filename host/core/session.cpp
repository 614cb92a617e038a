// Session scripts: one event a line (docs/sessions.md).
#include <cctype>
#include <fstream>
#include <sstream>

#include "host/core/host.h"
#include "host/core/text.h"  // trimmed

namespace host {
namespace {

// Turns a session script into a Session, reading one line at a time and stopping at the first bad
// one. The first word of a line picks the branch that fills a fresh Step; steps are kept in script
// order, while 'on' lines go to a separate list of triggers. Numbers pass through a range-checked
// parse before they are narrowed to the fields' widths, and 'key' and 'on' share one key reader.
// Loading from a file reads the whole text first and hands it to the same parser, with the path as
// the name used in messages.
bool parse_int(const std::string& s, long lo, long hi, long& out, int base = 10) {
    if (s.empty()) return false;
    size_t used = 0;
    try {
        out = std::stol(s, &used, base);
    } catch (...) {
        return false;
    }
    return used == s.size() && out >= lo && out <= hi;
}

// A key: one character, or enter / esc / space / tab, or "special XX" (a 0 byte and scan XX).
bool parse_key(std::istringstream& in, uint8_t& ascii, uint8_t& scan) {
    std::string word;
    if (!(in >> word)) return false;
    std::string lower;
    // Only the named keys ignore case; a single character is later taken from word itself, so q
    // and Q stay different. The cast matters because tolower is undefined for a negative char.
    for (char c : word) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "special") {
        std::string code;
        long v;
        // The code is hexadecimal: "special 51" gives scan 0x51, the same key as pgdn.
        if (!(in >> code) || !parse_int(code, 0, 255, v, 16)) return false;
        ascii = 0;
        scan = uint8_t(v);
        return true;
    }
    if (lower == "pgdn") { ascii = 0; scan = 0x51; return true; }
    if (lower == "enter") { ascii = '\r'; scan = 0x1C; return true; }
    if (lower == "esc") { ascii = 0x1B; scan = 0x01; return true; }
    if (lower == "space") { ascii = ' '; scan = 0x39; return true; }
    if (lower == "tab") { ascii = '\t'; scan = 0x0F; return true; }
    // More than one byte is refused, so a character that UTF-8 encodes in several bytes is no key.
    if (word.size() != 1) return false;
    ascii = uint8_t(word[0]);
    scan = 0;
    return true;
}

}  // namespace

// On failure out keeps its old contents and error holds "SOURCE:LINE: reason". A script without
// events succeeds and gives an empty session.
bool parse_session(const std::string& text, const std::string& source, Session& out, std::string& error) {
    Session session;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so messages carry the line number an
        // editor shows.
        ++number;
        std::string where = source + ":" + std::to_string(number);
        std::string body = trimmed(line);
        if (body.empty() || body[0] == '#') continue;
        std::istringstream in(body);
        std::string verb;
        in >> verb;
        Step s;
        s.source = where;
        auto fail = [&](const std::string& what) {
            error = where + ": " + what;
            return false;
        };
        long v = 0;
        std::string a, b, c, d;
        if (verb == "choose") {
            if (!(in >> a) || !parse_int(a, -32768, 32767, v)) return fail("'choose' needs a menu choice number");
            s.choice = int16_t(v);
            if (in >> b) {
                if (b.rfind("r7=", 0) != 0 || !parse_int(b.substr(3), -32768, 32767, v)) return fail("expected r7=N after the choice");
                s.r7 = int16_t(v);
            }
        } else if (verb == "leave" || verb == "cancel") {
            // The same step as "choose -1".
            s.choice = -1;
        } else if (verb == "nothing") {
            s.choice = 0;
        } else if (verb == "pick") {
            if (!(in >> a)) return fail("'pick' needs MOLECULE:ATOM (numbers from 1)");
            size_t colon = a.find(':');
            long m, n;
            if (colon == std::string::npos || !parse_int(a.substr(0, colon), 1, 32767, m) ||
                !parse_int(a.substr(colon + 1), -2147483647L, 2147483647L, n))
                return fail("'pick' needs MOLECULE:ATOM (numbers from 1), not '" + a + "'");
            s.pick_molecule = int16_t(m);
            s.pick_atom = int32_t(n);
        } else if (verb == "input") {
            long r3, r5, r6, r7;
            if (!(in >> a >> b >> c >> d) || !parse_int(a, -32768, 32767, r3) || !parse_int(b, -32768, 65535, r5) ||
                !parse_int(c, -2147483647L - 1, 2147483647L, r6) || !parse_int(d, -32768, 32767, r7))
                return fail("'input' needs four numbers: R3 R5 R6 R7");
            s.choice = int16_t(r3);
            // R5 may be written signed or unsigned: 65535 and -1 both end as -1 in the 16-bit
            // field.
            s.mol_seg = int16_t(uint16_t(r5));
            s.atom_index = int32_t(r6);
            s.r7 = int16_t(r7);
        } else if (verb == "text") {
            s.kind = Step::TEXT;
            std::string rest = body.substr(4);
            // Just the one separating space goes; further leading spaces belong to the text.
            // Trailing blanks were already trimmed with the line, and a bare "text" gives an empty
            // text.
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            s.text = rest;
        } else if (verb == "ctrl-z") {
            s.kind = Step::TEXT;
            s.cancelled = true;
        } else if (verb == "continue") {
            s.kind = Step::CONTINUE;
        } else if (verb == "key") {
            s.kind = Step::KEY;
            if (!parse_key(in, s.ascii, s.scan)) return fail("'key' needs one character, enter, esc, space, tab, pgdn or 'special HEX'");
        } else if (verb == "on") {
            // q2 is npos when either quote is absent, so one test covers both. The text ends at
            // the next quote; there is no escape for a quote inside it.
            size_t q1 = body.find('"'), q2 = q1 == std::string::npos ? q1 : body.find('"', q1 + 1);
            if (q2 == std::string::npos) return fail("'on' needs a quoted text: on \"Type Q to cancel\" key Q");
            Trigger t;
            t.when_shown = body.substr(q1 + 1, q2 - q1 - 1);
            std::istringstream rest(body.substr(q2 + 1));
            std::string k;
            if (!(rest >> k) || k != "key" || !parse_key(rest, t.ascii, t.scan)) return fail("expected 'key X' after the quoted text");
            session.triggers.push_back(t);
            // A trigger is not a step: this skips the push at the end of the loop.
            continue;
        } else {
            return fail("unknown event '" + verb + "'");
        }
        if (s.kind == Step::INPUT && (verb == "choose" || verb == "leave" || verb == "cancel" || verb == "nothing" || verb == "pick" || verb == "input")) {
            std::string extra;
            if (verb != "choose" && in >> extra) return fail("unexpected '" + extra + "'");
        }
        session.steps.push_back(s);
    }
    // Handed over only after every line has parsed, so a caller never gets half a script.
    out = std::move(session);
    return true;
}

bool load_session_file(const std::string& path, Session& out, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the session file";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_session(text.str(), path, out, error);
}

}  // namespace host
