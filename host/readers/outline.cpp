// Our own light outline of a chemistry file's text, for the formats whose records Open Babel
// reads without a word when they are broken: it drops atoms past a MOL2 header count, copies
// the previous atom for a cut or blank MOL2 atom line, reads bond lines as atoms, takes "2,5" as
// 2 and a CML atom without coordinates as one at the origin, and stops at a cut second
// molecule as if the file ended there. The outline finds every atom record with its line and
// refuses a record that names an atom but cannot be read whole; the atoms Open Babel reads
// are then held against it, molecule by molecule.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/core/text.h"  // trimmed
#include "host/readers/reading.h"

namespace host {

namespace {

// The outline works on views into the file's text: a 10 000-atom file is a million bytes.
using Field = std::string_view;

bool separates(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<Field> fields(Field line) {
    std::vector<Field> out;
    out.reserve(16);  // an atom line's fields, in one allocation
    const size_t n = line.size();
    for (size_t at = 0; at < n;) {
        while (at < n && separates(line[at])) ++at;
        if (at == n) break;
        size_t end = at;
        while (end < n && !separates(line[end])) ++end;
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// The file's lines without their ends; line k of the file is lines[k - 1].
std::vector<Field> lines_of(Field text) {
    std::vector<Field> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        Field line = text.substr(at, nl == Field::npos ? Field::npos : nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = nl == Field::npos ? text.size() : nl + 1;
    }
    return lines;
}

bool blank(Field s) { return trimmed(s).empty(); }

// A coordinate written whole: a number that ends where the field ends, and finite.
bool coordinate(Field field) {
    Field t = trimmed(field);
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(v);
}

// A count: digits only (no sign, no fraction), at most nine of them.
bool count(Field field, size_t& out) {
    Field t = trimmed(field);
    if (t.empty() || t.size() > 9) return false;
    size_t v = 0;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + size_t(c - '0');
    }
    out = v;
    return true;
}

std::string quoted(Field s) { return "'" + (s.size() > 40 ? std::string(s.substr(0, 40)) + "..." : std::string(s)) + "'"; }

std::string at_line(size_t line, const std::string& what) { return std::to_string(line) + ": " + what; }

std::string which_bad(const std::vector<Field>& f, size_t first) {
    static const char* const axis[] = {"x", "y", "z"};
    for (size_t k = 0; k < 3; ++k)
        if (!coordinate(f[first + k])) return std::string("its ") + axis[k] + " coordinate " + quoted(f[first + k]) + " is not a number";
    return "";
}

bool fail(FileOutline& o, size_t line, const std::string& what) {
    o.error = at_line(line, what);
    return false;
}

// XYZ: a count line, a title line, then that many lines "ELEMENT X Y Z ...", frame after frame
// (blank lines between frames are read past).
bool outline_xyz(const std::vector<Field>& lines, FileOutline& o) {
    size_t i = 0;
    while (true) {
        while (i < lines.size() && blank(lines[i])) ++i;
        if (i >= lines.size()) return true;
        const size_t molecule = o.molecules.size() + 1;
        std::vector<Field> f = fields(lines[i]);
        size_t n = 0;
        if (!count(f[0], n))
            return fail(o, i + 1, quoted(trimmed(lines[i])) + " is not the atom count that begins molecule " + std::to_string(molecule));
        const size_t count_line = i + 1;
        if (++i >= lines.size()) return fail(o, count_line, "the file ends after the atom count of molecule " + std::to_string(molecule));
        ++i;  // the title
        o.molecules.emplace_back();
        for (size_t a = 0; a < n; ++a, ++i) {
            if (i >= lines.size())
                return fail(o, count_line, "molecule " + std::to_string(molecule) + " has " + std::to_string(a) +
                                               " of the " + std::to_string(n) + " atoms its count line gives; the file ends there");
            std::vector<Field> af = fields(lines[i]);
            if (af.size() < 4)
                return fail(o, i + 1, "an atom line needs an element and three coordinates; this one has " +
                                          std::to_string(af.size()) + " field" + (af.size() == 1 ? "" : "s"));
            std::string bad = which_bad(af, 1);
            if (!bad.empty()) return fail(o, i + 1, "atom line: " + bad);
            o.molecules.back().push_back({int(i + 1), std::string(af[0])});
        }
    }
}

// SDF and MOL: three header lines, a counts line, the atom block, the bond block, properties up
// to "M  END", data items, then "$$$$" before the next molecule. V3000 blocks too.
bool outline_mdl(const std::vector<Field>& lines, FileOutline& o) {
    size_t i = 0;
    while (true) {
        size_t rest = i;
        while (rest < lines.size() && blank(lines[rest])) ++rest;
        if (rest >= lines.size()) return true;
        const size_t molecule = o.molecules.size() + 1;
        const std::string m = "molecule " + std::to_string(molecule);
        const size_t counts_line = i + 4;
        if (counts_line > lines.size()) return fail(o, lines.size(), m + " ends before its counts line");
        Field counts = lines[counts_line - 1];
        o.molecules.emplace_back();
        size_t j = counts_line;  // index of the line after the counts line
        if (counts.find("V3000") != std::string::npos) {
            size_t declared = 0;
            bool have_count = false, in_atoms = false, ended = false;
            for (; j < lines.size() && !ended; ++j) {
                Field l = lines[j];
                if (l.rfind("M  END", 0) == 0) break;
                if (l.rfind("M  V30", 0) != 0) continue;
                const size_t first = j;
                std::vector<Field> f = fields(l.substr(6));
                if (f.empty()) continue;
                if (f[0] == "COUNTS" && !have_count) {
                    if (f.size() < 2 || !count(f[1], declared))
                        return fail(o, j + 1, m + ": the atom count of its COUNTS line is not a number");
                    have_count = true;
                } else if (f[0] == "BEGIN" && f.size() > 1 && f[1] == "ATOM") {
                    in_atoms = true;
                } else if (f[0] == "END" && f.size() > 1 && f[1] == "ATOM") {
                    in_atoms = false;
                    ended = true;
                } else if (in_atoms) {
                    // Open Babel joins no continued atom line whole (its coordinates come out
                    // cut, or the molecule is lost), takes the six fields as there, and reads
                    // past the line's end when they are not.
                    if (trimmed(l).back() == '-')
                        return fail(o, first + 1, "an atom line continued on the next ('-' at its end) is not read whole; "
                                                  "write the atom on one line");
                    if (f.size() < 6)
                        return fail(o, first + 1, "an atom line needs 6 fields (index, type, x, y, z, atom-atom mapping); this one has " +
                                                      std::to_string(f.size()));
                    if (coordinate(f[1])) return fail(o, first + 1, "atom line: its type " + quoted(f[1]) + " is a number, not an element");
                    std::string bad = which_bad(f, 2);
                    if (!bad.empty()) return fail(o, first + 1, "atom line: " + bad);
                    size_t mapping = 0;
                    if (!count(f[5], mapping))
                        return fail(o, first + 1, "atom line: its atom-atom mapping " + quoted(f[5]) + " is not a number");
                    o.molecules.back().push_back({int(first + 1), std::string(f[1])});
                }
            }
            if (!have_count) return fail(o, counts_line, m + " has no COUNTS line");
            if (!ended) return fail(o, counts_line, m + "'s atom block does not end (no END ATOM)");
            if (o.molecules.back().size() != declared)
                return fail(o, counts_line, m + "'s COUNTS line gives " + std::to_string(declared) + " atoms, its atom block lists " +
                                                std::to_string(o.molecules.back().size()));
        } else {
            size_t atoms = 0, bonds = 0;
            if (counts.size() < 6 || !count(counts.substr(0, 3), atoms) || !count(counts.substr(3, 3), bonds))
                return fail(o, counts_line, m + ": the counts line does not begin with the atom and bond counts");
            for (size_t a = 0; a < atoms; ++a, ++j) {
                if (j >= lines.size())
                    return fail(o, counts_line, m + " has " + std::to_string(a) + " of the " + std::to_string(atoms) +
                                                    " atoms its counts line gives; the file ends there");
                Field l = lines[j];
                if (l.size() < 32 || blank(l.substr(31, 3)))
                    return fail(o, j + 1, "an atom line needs three coordinates and an element in their columns (1-30, 32-34)");
                static const char* const axis[] = {"x", "y", "z"};
                for (size_t k = 0; k < 3; ++k)
                    if (!coordinate(l.substr(k * 10, 10)))
                        return fail(o, j + 1, std::string("atom line: its ") + axis[k] + " coordinate " +
                                                  quoted(trimmed(l.substr(k * 10, 10))) + " is not a number");
                o.molecules.back().push_back({int(j + 1), std::string(trimmed(l.substr(31, 3)))});
            }
            if (j + bonds > lines.size()) return fail(o, lines.size(), m + " ends inside its bond block");
            j += bonds;
        }
        // On to the next molecule.
        while (j < lines.size() && lines[j].rfind("$$$$", 0) != 0) ++j;
        i = j + 1;
        if (j >= lines.size()) return true;
    }
}

// MOL2: "@<TRIPOS>MOLECULE", the name, a counts line "ATOMS [BONDS ...]", and an ATOM section of
// exactly that many lines "ID NAME X Y Z TYPE ...". Open Babel reads as many lines as the count
// says, whatever they are, so the two are held against each other here.
bool outline_mol2(const std::vector<Field>& lines, FileOutline& o) {
    const std::string tag = "@<TRIPOS>";
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind(tag + "MOLECULE", 0) != 0) ++i;
    while (i < lines.size()) {
        const size_t header = i + 1;
        const std::string m = "molecule " + std::to_string(o.molecules.size() + 1);
        o.molecules.emplace_back();
        if (i + 2 >= lines.size()) return fail(o, header, m + " ends before its counts line");
        const size_t counts_line = i + 3;
        std::vector<Field> cf = fields(lines[i + 2]);
        size_t atoms = 0, bonds = 0;
        bool have_bonds = cf.size() > 1 && count(cf[1], bonds);
        if (cf.empty() || !count(cf[0], atoms))
            return fail(o, counts_line, m + ": the atom count " + quoted(cf.empty() ? "" : cf[0]) + " is not a number");
        // The sections of this molecule, up to the next one.
        size_t j = i + 3;
        size_t atom_section = 0, bond_section = 0;
        size_t end = j;
        while (end < lines.size() && lines[end].rfind(tag + "MOLECULE", 0) != 0) {
            if (lines[end].rfind(tag + "ATOM", 0) == 0 && atom_section == 0) atom_section = end + 1;
            if (lines[end].rfind(tag + "BOND", 0) == 0 && bond_section == 0) bond_section = end + 1;
            ++end;
        }
        auto section_lines = [&](size_t first, size_t& last_nonblank) {
            // Lines from `first` (0-based) to the next section; trailing blank lines are no records.
            size_t k = first;
            while (k < end && lines[k].rfind(tag, 0) != 0) ++k;
            last_nonblank = k;
            while (last_nonblank > first && blank(lines[last_nonblank - 1])) --last_nonblank;
            return last_nonblank - first;
        };
        if (atom_section == 0) {
            if (atoms > 0) return fail(o, header, m + " has no @<TRIPOS>ATOM section");
        } else {
            size_t last = 0;
            size_t listed = section_lines(atom_section, last);
            for (size_t k = atom_section; k < last; ++k) {
                std::vector<Field> f = fields(lines[k]);
                if (f.size() < 6)
                    return fail(o, k + 1, "an atom line needs at least 6 fields (id, name, x, y, z, type); this one has " +
                                              std::to_string(f.size()));
                std::string bad = which_bad(f, 2);
                if (!bad.empty()) return fail(o, k + 1, "atom line: " + bad);
                o.molecules.back().push_back({int(k + 1), std::string(f[5])});
            }
            if (listed != atoms)
                return fail(o, counts_line, m + "'s counts line gives " + std::to_string(atoms) + " atoms, its ATOM section lists " +
                                                std::to_string(listed) + " (lines " + std::to_string(atom_section + 1) + "-" +
                                                std::to_string(last) + ")");
        }
        if (bond_section != 0 && have_bonds) {
            size_t last = 0;
            size_t listed = section_lines(bond_section, last);
            if (listed != bonds)
                return fail(o, bond_section, m + "'s counts line gives " + std::to_string(bonds) + " bonds, its BOND section has " +
                                                 std::to_string(listed) + " lines");
        }
        i = end;
    }
    return true;
}

// CML: a light scan of the XML: tags balanced and closed, nothing after the document, no
// entity declarations (libxml2 expands them each time a value is asked for; no CML file needs
// them), and every atom with its coordinates written whole, as attributes (x3 y3 z3 or x2 y2),
// as the arrays of an atomArray, or as the <float builtin="x3"> children of the oldest form.
// A crystal's atoms may be given in fractions of its cell (xFract yFract zFract), which Open
// Babel turns into Cartesian coordinates by the molecule's <crystal> cell; without a whole cell
// (a, b, c and the three angles) it puts such an atom at the origin without a word, so an atom
// in fractions needs its molecule to give one.
class CmlScan {
public:
    CmlScan(const std::string& text, FileOutline& o) : t_(text), o_(o) {}

    bool run() {
        o_.per_molecule = false;
        o_.molecules.emplace_back();
        cells_.emplace_back();  // atoms outside any <molecule>
        size_t decl = t_.find("<!ENTITY");
        if (decl != std::string::npos)
            return fail(o_, line_at(decl), "the file declares entities (<!ENTITY); a CML file needs none");
        while (at_ < t_.size()) {
            size_t lt = t_.find('<', at_);
            std::string text = t_.substr(at_, lt == std::string::npos ? std::string::npos : lt - at_);
            if (!text_between(text)) return false;
            if (lt == std::string::npos) break;
            at_ = lt;
            if (!markup()) return false;
        }
        if (!open_.empty())
            return fail(o_, open_.back().line, "the file ends inside <" + open_.back().name + ">, opened here");
        return cell_given();
    }

private:
    struct Open {
        std::string name;
        size_t line;
    };

    size_t line_at(size_t pos) {
        while (counted_ < pos && counted_ < t_.size()) {
            if (t_[counted_] == '\n') ++line_;
            ++counted_;
        }
        return line_;
    }

    static std::string local(const std::string& name) {
        size_t colon = name.find(':');
        return colon == std::string::npos ? name : name.substr(colon + 1);
    }

    bool text_between(const std::string& text) {
        if (!blank(text) && closed_root_) return fail(o_, line_at(at_), "text after the end of the document");
        if (in_float_ || in_scalar_) float_text_ += text;
        at_ += text.size();
        return true;
    }

    bool skip_to(const char* end, const char* what) {
        size_t e = t_.find(end, at_);
        if (e == std::string::npos) return fail(o_, line_at(at_), std::string("the file ends inside ") + what);
        at_ = e + std::strlen(end);
        return true;
    }

    bool markup() {
        const size_t start = at_;
        if (t_.compare(at_, 4, "<!--") == 0) return skip_to("-->", "a comment");
        if (t_.compare(at_, 9, "<![CDATA[") == 0) return skip_to("]]>", "a CDATA section");
        if (t_.compare(at_, 2, "<?") == 0) return skip_to("?>", "a processing instruction");
        if (t_.compare(at_, 2, "<!") == 0) {
            // A document type declaration (its internal subset in brackets).
            size_t e = t_.find_first_of("[>", at_);
            if (e != std::string::npos && t_[e] == '[') e = t_.find("]", e);
            if (e != std::string::npos) e = t_.find('>', e);
            if (e == std::string::npos) return fail(o_, line_at(start), "the file ends inside a declaration");
            at_ = e + 1;
            return true;
        }
        // A tag: its name, its attributes (values may hold '>'), and how it ends.
        size_t p = at_ + 1;
        bool closing = p < t_.size() && t_[p] == '/';
        if (closing) ++p;
        size_t name_end = t_.find_first_of(" \t\r\n/>", p);
        if (name_end == std::string::npos) return fail(o_, line_at(start), "the file ends inside a tag");
        std::string name = t_.substr(p, name_end - p);
        if (name.empty()) return fail(o_, line_at(start), "a '<' that begins no tag");
        std::vector<std::pair<std::string, std::string>> attributes;
        p = name_end;
        bool self_closing = false;
        while (true) {
            p = t_.find_first_not_of(" \t\r\n", p);
            if (p == std::string::npos) return fail(o_, line_at(start), "the file ends inside the <" + name + "> tag");
            if (t_[p] == '>') {
                ++p;
                break;
            }
            if (t_[p] == '/' && p + 1 < t_.size() && t_[p + 1] == '>') {
                self_closing = true;
                p += 2;
                break;
            }
            size_t eq = t_.find_first_of("= \t\r\n/>", p);
            if (eq == std::string::npos) return fail(o_, line_at(start), "the file ends inside the <" + name + "> tag");
            std::string attribute = t_.substr(p, eq - p);
            eq = t_.find_first_not_of(" \t\r\n", eq);
            if (eq == std::string::npos || t_[eq] != '=' || attribute.empty())
                return fail(o_, line_at(p), "an attribute without a value in the <" + name + "> tag");
            size_t q = t_.find_first_not_of(" \t\r\n", eq + 1);
            if (q == std::string::npos) return fail(o_, line_at(start), "the file ends inside the <" + name + "> tag");
            if (t_[q] != '"' && t_[q] != '\'')
                return fail(o_, line_at(q), "an attribute value without quotes in the <" + name + "> tag");
            size_t close = t_.find(t_[q], q + 1);
            if (close == std::string::npos) return fail(o_, line_at(q), "the file ends inside the <" + name + "> tag");
            attributes.push_back({attribute, t_.substr(q + 1, close - q - 1)});
            p = close + 1;
        }
        const size_t line = line_at(start);
        at_ = p;
        if (closing) {
            if (open_.empty() || open_.back().name != name)
                return fail(o_, line, "</" + name + "> closes " + (open_.empty() ? std::string("nothing") : "<" + open_.back().name + ">"));
            open_.pop_back();
            if (open_.empty()) closed_root_ = true;
            return end_element(local(name), line);
        }
        if (closed_root_) return fail(o_, line, "text after the end of the document");
        if (!start_element(local(name), attributes, line, self_closing)) return false;
        if (self_closing) {
            if (open_.empty()) closed_root_ = true;
            return end_element(local(name), line);
        }
        open_.push_back({name, line});
        return true;
    }

    static const std::string* attribute(const std::vector<std::pair<std::string, std::string>>& a, const char* name) {
        for (const auto& kv : a)
            if (local(kv.first) == name) return &kv.second;
        return nullptr;
    }

    bool start_element(const std::string& name, const std::vector<std::pair<std::string, std::string>>& a, size_t line,
                       bool self_closing) {
        if (name == "atom") {
            atom_ = Atom{};
            atom_.line = line;
            atom_.open = !self_closing;
            const std::string* id = attribute(a, "id");
            atom_.id = id ? *id : "";
            const std::string* e = attribute(a, "elementType");
            atom_.element = e ? *e : "";
            for (const char* c : {"x3", "y3", "z3", "x2", "y2", "xFract", "yFract", "zFract"}) {
                const std::string* v = attribute(a, c);
                if (v == nullptr) continue;
                if (!coordinate(*v)) return fail(o_, line, who() + ": " + c + "=\"" + *v + "\" is not a number");
                atom_.coordinates += c;
            }
            in_atom_ = true;
            return true;
        }
        if (name == "atomArray") {
            // The array form: atomID="a1 a2" elementType="C O" x3="..." ...
            const std::string* ids = attribute(a, "atomID");
            if (ids == nullptr) return true;
            size_t n = fields(*ids).size();
            const std::string* elements = attribute(a, "elementType");
            std::vector<Field> ef = elements ? fields(*elements) : std::vector<Field>{};
            bool three = attribute(a, "x3") || attribute(a, "y3") || attribute(a, "z3");
            bool two = attribute(a, "x2") || attribute(a, "y2");
            bool fractions = attribute(a, "xFract") || attribute(a, "yFract") || attribute(a, "zFract");
            if (!three && !two && !fractions) return fail(o_, line, "the atoms of this atomArray have no coordinates");
            if (!three && !two) in_fractions("the atoms of this atomArray", line);
            for (const char* c : three  ? std::vector<const char*>{"x3", "y3", "z3"}
                                 : two  ? std::vector<const char*>{"x2", "y2"}
                                        : std::vector<const char*>{"xFract", "yFract", "zFract"}) {
                const std::string* v = attribute(a, c);
                std::vector<Field> f = v ? fields(*v) : std::vector<Field>{};
                if (f.size() != n)
                    return fail(o_, line, "this atomArray lists " + std::to_string(n) + " atoms and " + std::to_string(f.size()) + " " + c +
                                              " coordinates");
                for (Field x : f)
                    if (!coordinate(x)) return fail(o_, line, std::string("this atomArray's ") + c + " value " + quoted(x) + " is not a number");
            }
            for (size_t k = 0; k < n; ++k) o_.molecules.back().push_back({int(line), k < ef.size() ? std::string(ef[k]) : std::string()});
            return true;
        }
        if (name == "molecule") cells_.emplace_back();
        if (name == "crystal") in_crystal_ = true;
        if (in_crystal_ && name == "scalar") {
            // A cell parameter by its title or its dictionary reference ("cml:a").
            const std::string* t = attribute(a, "title");
            const std::string* d = attribute(a, "dictRef");
            scalar_ = t ? *t : d ? local(*d) : "";
            float_text_.clear();
            in_scalar_ = true;
        }
        if (in_atom_ && (name == "float" || name == "string")) {
            const std::string* b = attribute(a, "builtin");
            builtin_ = b ? *b : "";
            float_text_.clear();
            in_float_ = true;
        }
        return true;
    }

    bool end_element(const std::string& name, size_t line) {
        if (in_scalar_ && name == "scalar") {
            in_scalar_ = false;
            for (size_t k = 0; k < std::size(CELL_PARAMETERS); ++k) {
                if (scalar_ != CELL_PARAMETERS[k]) continue;
                const Field v = trimmed(Field(float_text_));  // a view into float_text_, not a copy
                double d = 0;
                const bool number = coordinate(v) && std::from_chars(v.data() + (v[0] == '+'), v.data() + v.size(), d).ec == std::errc();
                // Lengths above 0, angles between 0 and 180 degrees.
                if (!number || !(d > 0) || (k >= 3 && !(d < 180)))
                    return fail(o_, line, "the crystal cell's " + scalar_ + " " + quoted(v) + " is not a" +
                                              (k < 3 ? " length above 0" : "n angle between 0 and 180 degrees"));
                cells_.back().given |= 1u << k;
            }
            return true;
        }
        if (name == "crystal") in_crystal_ = false;
        if (name == "molecule" && cells_.size() > 1) {
            if (!cell_given()) return false;
            cells_.pop_back();
            return true;
        }
        if (in_float_ && (name == "float" || name == "string")) {
            in_float_ = false;
            if (builtin_ == "elementType") {
                atom_.element = trimmed(float_text_);
            } else if (builtin_ == "x3" || builtin_ == "y3" || builtin_ == "z3" || builtin_ == "x2" || builtin_ == "y2" ||
                       builtin_ == "xFract" || builtin_ == "yFract" || builtin_ == "zFract") {
                if (!coordinate(float_text_))
                    return fail(o_, atom_.line, who() + ": its " + builtin_ + " " + quoted(trimmed(float_text_)) + " is not a number");
                atom_.coordinates += builtin_;
            }
            return true;
        }
        if (name == "atom" && in_atom_) {
            in_atom_ = false;
            const std::string& c = atom_.coordinates;
            bool three = c.find("x3") != std::string::npos && c.find("y3") != std::string::npos && c.find("z3") != std::string::npos;
            bool two = c.find("x2") != std::string::npos && c.find("y2") != std::string::npos;
            bool fractions = c.find("xFract") != std::string::npos && c.find("yFract") != std::string::npos &&
                             c.find("zFract") != std::string::npos;
            if (!three && !two && !fractions) {
                bool some3 = c.find('3') != std::string::npos, some2 = c.find('2') != std::string::npos;
                return fail(o_, atom_.line, who() + (c.empty() ? " has no coordinates (x3 y3 z3, or x2 y2)"
                                                     : some3   ? " has only some of x3 y3 z3"
                                                     : some2   ? " has only some of x2 y2"
                                                               : " has only some of xFract yFract zFract"));
            }
            if (!three && !two) in_fractions(who(), atom_.line);
            o_.molecules.back().push_back({int(atom_.line), atom_.element});
        }
        return true;
    }

    std::string who() const { return atom_.id.empty() ? std::string("an atom") : "atom " + quoted(atom_.id); }

    static constexpr const char* CELL_PARAMETERS[] = {"a", "b", "c", "alpha", "beta", "gamma"};
    static constexpr unsigned WHOLE_CELL = (1u << std::size(CELL_PARAMETERS)) - 1;

    // The cell of the molecule being read, and its first atom given in fractions of it.
    struct Cell {
        unsigned given = 0;  // a bit for each of CELL_PARAMETERS
        std::string first_in_fractions;
        size_t line = 0;
    };

    void in_fractions(const std::string& who, size_t line) {
        Cell& cell = cells_.back();
        if (!cell.first_in_fractions.empty()) return;
        cell.first_in_fractions = who;
        cell.line = line;
    }

    // At the end of a molecule: its atoms in fractions have a whole cell to be placed by.
    bool cell_given() {
        const Cell& cell = cells_.back();
        if (cell.first_in_fractions.empty() || cell.given == WHOLE_CELL) return true;
        std::vector<std::string> missing;
        for (size_t k = 0; k < std::size(CELL_PARAMETERS); ++k)
            if (!(cell.given & (1u << k))) missing.push_back(CELL_PARAMETERS[k]);
        std::string lacks;
        for (size_t k = 0; k < missing.size(); ++k)
            lacks += (k == 0 ? "" : k + 1 == missing.size() ? " and " : ", ") + missing[k];
        const std::string what = cell.first_in_fractions + " is given in fractions of a crystal cell (xFract yFract zFract)";
        return fail(o_, cell.line, what + (cell.given == 0 ? ", and its molecule has no <crystal> cell (a, b, c, alpha, beta, gamma)"
                                                           : ", and its molecule's <crystal> lacks " + lacks));
    }

    struct Atom {
        size_t line = 0;
        bool open = false;
        std::string id, element, coordinates;
    };

    const std::string& t_;
    FileOutline& o_;
    size_t at_ = 0;
    size_t counted_ = 0, line_ = 1;
    std::vector<Open> open_;
    bool closed_root_ = false;
    bool in_atom_ = false, in_float_ = false, in_crystal_ = false, in_scalar_ = false;
    Atom atom_;
    std::string builtin_, float_text_, scalar_;
    std::vector<Cell> cells_;
};

// Element texts that mean "no element" on purpose: no warning when Open Babel takes them as a
// dummy atom.
bool names_a_dummy(const std::string& element) {
    std::string e;
    for (char c : element) e += char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* d : {"", "x", "xx", "du", "du.c", "*", "lp", "any", "hal", "het", "hev", "r", "r#", "a", "q", "l", "0"})
        if (e == d) return true;
    return false;
}

// At most this many warnings of one kind, then their count.
constexpr size_t MAX_WARNINGS = 5;

}  // namespace

namespace {

// The outline of a format.
enum class Outline { none, xyz, mdl, mol2, cml };
Outline outline_of(const std::string& ext) {
    if (ext == "xyz") return Outline::xyz;
    if (ext == "sdf" || ext == "sd" || ext == "mol" || ext == "mdl") return Outline::mdl;
    if (ext == "mol2" || ext == "ml2") return Outline::mol2;
    if (ext == "cml") return Outline::cml;
    return Outline::none;
}

}  // namespace

bool outlines_format(const std::string& format) { return outline_of(format) != Outline::none; }

bool outline_file(const std::string& format, const std::string& text, FileOutline& outline) {
    outline = FileOutline{};
    const Outline kind = outline_of(format);
    outline.checked = kind != Outline::none;
    switch (kind) {
    case Outline::xyz: return outline_xyz(lines_of(text), outline);
    case Outline::mdl: return outline_mdl(lines_of(text), outline);
    case Outline::mol2: return outline_mol2(lines_of(text), outline);
    case Outline::cml: return CmlScan(text, outline).run();
    case Outline::none: break;
    }
    return true;
}

bool check_against_outline(const FileOutline& outline, ReadResult& read) {
    if (!outline.checked) return true;
    // The outline's molecules that hold atoms, against the reader's (which leaves out empty ones).
    std::vector<const std::vector<OutlineAtom>*> expected;
    std::vector<OutlineAtom> all;
    if (outline.per_molecule) {
        for (const auto& m : outline.molecules)
            if (!m.empty()) expected.push_back(&m);
    } else {
        for (const auto& m : outline.molecules) all.insert(all.end(), m.begin(), m.end());
    }
    std::vector<std::pair<const ReadAtom*, const OutlineAtom*>> pairs;
    if (outline.per_molecule) {
        if (expected.size() != read.molecules.size()) {
            read.error = "the reader gave " + std::to_string(read.molecules.size()) + " molecules with atoms, the file holds " +
                         std::to_string(expected.size());
            return false;
        }
        for (size_t k = 0; k < expected.size(); ++k) {
            const auto& want = *expected[k];
            const auto& got = read.molecules[k].atoms;
            if (want.size() != got.size()) {
                read.error = std::to_string(want.front().line) + ": the reader gave " + std::to_string(got.size()) +
                             " atoms for molecule " + std::to_string(k + 1) + ", the file lists " + std::to_string(want.size());
                return false;
            }
            for (size_t a = 0; a < got.size(); ++a) pairs.push_back({&got[a], &want[a]});
        }
    } else {
        size_t got = 0;
        for (const auto& m : read.molecules) got += m.atoms.size();
        if (got != all.size()) {
            read.error = "the reader gave " + std::to_string(got) + " atoms, the file lists " + std::to_string(all.size());
            return false;
        }
        size_t k = 0;
        for (const auto& m : read.molecules)
            for (const auto& a : m.atoms) pairs.push_back({&a, &all[k++]});
    }
    size_t unknown = 0;
    for (const auto& [atom, record] : pairs) {
        if (atom->atomic_number != 0 || names_a_dummy(record->element)) continue;
        if (++unknown <= MAX_WARNINGS)
            read.warnings.push_back(std::to_string(record->line) + ": element " + quoted(record->element) +
                                    " is not known: the atom is taken as a dummy atom (Xx)");
    }
    if (unknown > MAX_WARNINGS)
        read.warnings.push_back(std::to_string(unknown - MAX_WARNINGS) + " more atoms of elements not known, taken as dummy atoms");
    return true;
}

void cr_line_ends_as_line_feeds(std::string& text) {
    for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1))
        if (at + 1 == text.size() || text[at + 1] != '\n') text[at] = '\n';
}

}  // namespace host
