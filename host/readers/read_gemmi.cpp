// gemmi as the host's reader of PDB and mmCIF files (also gzipped): the first model, one
// conformer of alternate locations, elements by gemmi's rules, and every atom with its serial,
// name, residue and chain. The host's own pass goes first: it hands gemmi only the records the
// host needs, whole and with numbers for coordinates; an atom record that cannot be read whole
// refuses the file with its line (or table row). Atoms come back in the order of the file.
//
// The only unit that includes gemmi: it takes long to compile, and is built as C++17.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include <sys/stat.h>

#include <zlib.h>

#include <gemmi/cif.hpp>
#include <gemmi/elem.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>
#include <gemmi/resinfo.hpp>

#include "host/core/text.h"  // nothing_loaded
#include "host/readers/reading.h"

namespace host {

namespace {

// Each kind of complaint is told record by record up to this many, then as a count.
constexpr size_t TOLD_RECORDS = 5;

std::string too_much_text() {
    return "more than " + std::to_string(MAX_TEXT_BYTES >> 20) + " MiB of text: not a molecule the host can hold";
}

// zlib's message without the file's name, which ours gives already.
std::string zlib_reason(const std::string& path, const char* what) {
    std::string reason = what ? what : "";
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    return reason;
}

// The whole file as text, unpacked when it is gzipped (zlib reads a file that is not as it is).
bool read_text(const std::string& path, bool gzipped, std::string& text, std::string& error) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::string("cannot open: ") + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && info.st_size > 0) {
        // A plain file is refused by its size before a byte is read.
        if (!gzipped && uintmax_t(info.st_size) > MAX_TEXT_BYTES) {
            gzclose(f);
            error = too_much_text() + " (the file is " + std::to_string(uintmax_t(info.st_size) >> 20) + " MiB)";
            return false;
        }
        text.reserve(std::min<size_t>(size_t(info.st_size) * (gzipped ? 4 : 1) + 1, MAX_TEXT_BYTES));
    }
    char buffer[1 << 16];
    for (;;) {
        int n = gzread(f, buffer, sizeof buffer);
        if (n < 0) {
            int code = 0;
            const char* what = gzerror(f, &code);
            error = code == Z_ERRNO ? std::string("cannot read: ") + std::strerror(errno)
                                    : "a compressed file that cannot be unpacked (" + zlib_reason(path, what) + ")";
            gzclose(f);
            return false;
        }
        if (n == 0) break;
        // Refused before the text grows past the bound, so that it never holds more.
        if (text.size() + size_t(n) > MAX_TEXT_BYTES) {
            gzclose(f);
            error = too_much_text();
            return false;
        }
        text.append(buffer, size_t(n));
    }
    // A cut gzip stream reads as its good part without an error from gzread.
    int code = 0;
    const char* what = gzerror(f, &code);
    if (gzipped && code != Z_OK && code != Z_STREAM_END) {
        error = "a compressed file that cannot be unpacked (" + zlib_reason(path, what) + ")";
        gzclose(f);
        return false;
    }
    if (gzclose(f) != Z_OK && gzipped) {
        error = "a compressed file that cannot be unpacked (it ends early)";
        return false;
    }
    return true;
}

bool is_gzip(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// Bytes in memory unpacked as zlib unpacks a file: gzip members one after the other, anything
// after them that is no member left aside; a member cut short is refused.
bool unpack(const std::string& packed, std::string& text, std::string& error) {
    if (packed.size() > MAX_TEXT_BYTES) {
        error = too_much_text();
        return false;
    }
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        error = "not enough memory to read the file";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = uInt(packed.size());
    char buffer[1 << 16];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int status = inflate(&z, Z_NO_FLUSH);
        text.append(buffer, sizeof buffer - z.avail_out);
        if (text.size() > MAX_TEXT_BYTES) {
            error = too_much_text();
        } else if (status == Z_OK) {
            continue;
        } else if (status == Z_STREAM_END) {
            if (z.avail_in < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b) break;
            inflateReset(&z);  // the next member
            continue;
        } else {
            // No progress: the bytes ended inside a member (as zlib says of a file), or are broken.
            error = std::string("a compressed file that cannot be unpacked (") +
                    (status == Z_BUF_ERROR ? "unexpected end of file" : z.msg ? z.msg : "not gzip data") + ")";
        }
        inflateEnd(&z);
        return false;
    }
    inflateEnd(&z);
    return true;
}

// A decimal number, whole: what a coordinate field must hold.
bool is_decimal(std::string_view s) {
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == n;
}

// An integer that fits an int with room to spare: at most 9 digits.
bool is_small_integer(const std::string& s, bool letter_after = false) {
    size_t i = 0, n = s.size();
    if (letter_after && n > 1 && std::isalpha(static_cast<unsigned char>(s[n - 1]))) --n;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = n - i;
    if (digits == 0 || digits > 9) return false;
    for (; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// "1 atom record", "3 atom records".
std::string count_of(size_t n, const std::string& things) {
    return std::to_string(n) + " " + things + (n == 1 ? "" : "s");
}

// A column's text without the spaces that pad it.
std::string_view unpadded(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Complaints of one kind, told one by one up to a few, then counted: the line of a complaint
// is made only when it is told.
struct Told {
    std::vector<std::string> lines;
    size_t count = 0;
    template <typename MakeLine>
    void add(const MakeLine& make_line) {
        if (count++ < TOLD_RECORDS) lines.push_back(make_line());
    }
    void into(std::vector<std::string>& warnings, const std::string& more) const {
        warnings.insert(warnings.end(), lines.begin(), lines.end());
        if (count > lines.size()) warnings.push_back("and " + std::to_string(count - lines.size()) + " more " + more);
    }
};

// What gemmi read of an atom beside the atom itself. The atoms of a file and their traces are
// held by record (the atom's index among the records handed to gemmi, in file order), so that
// they stand in the order of the file however gemmi groups them.
struct Trace {
    bool read = false;  // gemmi gave back the atom of this record
    char altloc = 0;
    gemmi::El element = gemmi::El::X;
};

// Texts about one record, made only for the few records that a message names: its place, "12"
// (its line) or "12: atom_site row 5", and what its unknown element was taken from.
using RecordText = std::function<std::string(size_t record)>;

// A record's place within a sentence: "12" as "line 12", "12: atom_site row 5" as "line 12,
// atom_site row 5".
std::string place_of(std::string where) {
    if (where.empty() || !std::isdigit(static_cast<unsigned char>(where[0]))) return where;
    if (size_t colon = where.find(": "); colon != std::string::npos) where.replace(colon, 2, ", ");
    return "line " + where;
}

// An element that no amino acid or nucleotide holds, in a residue that is one.
bool unusual_in(const std::string& residue_name, gemmi::El e) {
    using gemmi::El;
    const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(residue_name);
    if (!info.is_amino_acid() && !info.is_nucleic_acid()) return false;
    return e != El::H && e != El::D && e != El::C && e != El::N && e != El::O && e != El::S && e != El::P &&
           e != El::Se;
}

// What both formats share once gemmi has read them: one conformer, the element checks, and
// the limits. atoms and traces are by record, in file order.
bool finish(std::vector<ReadAtom>& atoms, const std::vector<Trace>& traces, const RecordText& where_of,
            const RecordText& element_taken_from, const std::string& title, const ReadLimits& limits, ReadResult& out) {
    // Of the alternate locations of an atom, the first met in the file is kept, and with it
    // every atom without one. The atoms kept close up in place.
    std::set<std::tuple<std::string, int, char, std::string>> placed;
    Told unknown;
    std::map<std::string, size_t> unusual;  // element symbol -> atoms of polymer residues
    std::string first_unusual;
    size_t alternates = 0;
    size_t kept = 0;
    for (size_t r = 0; r < atoms.size(); ++r) {
        const Trace& t = traces[r];
        const ReadAtom& atom = atoms[r];
        if (t.altloc != 0) {
            auto key = std::make_tuple(atom.chain, atom.residue_number, atom.insertion_code, atom.name);
            if (!placed.insert(key).second) {
                ++alternates;
                continue;
            }
        }
        if (t.element == gemmi::El::X) {
            unknown.add([&] {
                return where_of(r) + ": no element known by " + element_taken_from(r) + "; read as a dummy atom (Xx)";
            });
        } else {
            if (unusual_in(atom.residue_name, t.element)) {
                if (unusual.empty()) first_unusual = place_of(where_of(r)) + " (" + atom.name + " of " + atom.residue + ")";
                ++unusual[gemmi::element_name(t.element)];
            }
        }
        if (kept != r) atoms[kept] = std::move(atoms[r]);
        ++kept;
    }
    atoms.erase(atoms.begin() + long(kept), atoms.end());
    ReadMolecule m;
    m.title = title;
    m.atoms = std::move(atoms);
    if (alternates > 0)
        out.warnings.push_back("one conformer is read: " + count_of(alternates, "other alternate location") +
                               " left out");
    unknown.into(out.warnings, "atoms without a known element");
    if (!unusual.empty()) {
        std::string list;
        size_t n = 0;
        for (const auto& [symbol, count] : unusual) {
            list += (list.empty() ? "" : ", ") + symbol + " " + std::to_string(count);
            n += count;
        }
        out.warnings.push_back(std::to_string(n) + " atoms of amino-acid or nucleotide residues read as unusual elements (" +
                               list + "), the first at " + first_unusual + ": check the file's element columns");
    }
    ++out.molecules_read;
    if (m.atoms.empty()) {
        out.error = "the file holds no atoms";
        return false;
    }
    if (m.atoms.size() > size_t(INT16_MAX)) {
        out.error = "molecule 1 has " + std::to_string(m.atoms.size()) + " atoms, more than a molecule can hold (32767)";
        return false;
    }
    out.molecules.push_back(std::move(m));
    std::string over = over_limits(limits, out);
    if (!over.empty()) {
        out.molecules.clear();
        out.error = over;
        return false;
    }
    return true;
}

// "ALA12", "ALA12A": a residue's name, number and insertion code, as every atom of it carries.
std::string residue_label(const gemmi::Residue& res) {
    std::string label = res.name;
    if (res.seqid.num.has_value()) label += std::to_string(int(res.seqid.num));
    if (res.seqid.icode != ' ' && res.seqid.icode != 0) label += res.seqid.icode;
    return label;
}

void fill_atom(const gemmi::Chain& chain, const gemmi::Residue& res, const std::string& residue, const gemmi::Atom& a,
               ReadAtom& atom) {
    atom.x = a.pos.x;
    atom.y = a.pos.y;
    atom.z = a.pos.z;
    atom.atomic_number = unsigned(a.element.atomic_number());
    atom.name = a.name;
    atom.residue_name = res.name;
    atom.residue_number = res.seqid.num.has_value() ? int(res.seqid.num) : 0;
    atom.insertion_code = res.seqid.icode == ' ' ? 0 : res.seqid.icode;
    atom.residue = residue;
    atom.chain = chain.name;
}

// The atoms of gemmi's first model, each put in the place of the record it came from
// (record_of gives that record's index, or the count of records for none), with its trace and
// the serial serial_of gives. False with an error when an atom comes back that is no record of
// the file, or fewer atoms than records; `reader` and `records` name them in its text ("PDB",
// "records").
template <typename RecordOf, typename SerialOf>
bool gather_atoms(const gemmi::Structure& st, size_t n_records, RecordOf record_of, SerialOf serial_of,
                  const char* reader, const char* records, std::vector<ReadAtom>& atoms, std::vector<Trace>& traces,
                  std::string& error) {
    atoms.assign(n_records, ReadAtom{});
    traces.assign(n_records, Trace{});
    size_t given_back = 0;
    if (!st.models.empty()) {
        for (const gemmi::Chain& chain : st.models[0].chains)
            for (const gemmi::Residue& res : chain.residues) {
                const std::string residue = residue_label(res);
                for (const gemmi::Atom& a : res.atoms) {
                    const size_t record = record_of(a);
                    if (record >= n_records || traces[record].read) {
                        error = std::string("an atom that is not in the file came back from the ") + reader + " reader";
                        return false;
                    }
                    Trace& t = traces[record];
                    t.read = true;
                    t.altloc = a.altloc;
                    t.element = a.element.elem;
                    fill_atom(chain, res, residue, a, atoms[record]);
                    atoms[record].serial = serial_of(a, record);
                    ++given_back;
                }
            }
    }
    if (given_back != n_records) {
        error = std::string("the ") + reader + " reader gave " + std::to_string(given_back) + " atoms of " +
                std::to_string(n_records) + " " + records;
        return false;
    }
    return true;
}

// gemmi's "Problem in line N: ..." names a line of the text it was given; the user wants the
// line of the file.
template <typename Records>
std::string in_file_terms(const std::string& what, const Records& given) {
    const std::string head = "Problem in line ";
    if (what.rfind(head, 0) != 0) return what;
    size_t colon = what.find(':', head.size());
    if (colon == std::string::npos) return what;
    size_t n = std::strtoul(what.c_str() + head.size(), nullptr, 10);
    std::string rest = what.substr(colon + 1);
    if (size_t nl = rest.find('\n'); nl != std::string::npos) rest.erase(nl);
    if (n < 1 || n > given.size()) return std::string(unpadded(rest));
    return std::to_string(given[n - 1].line) + ":" + rest;
}

// ---------------------------------------------------------------------------------------------
// PDB

bool record_is(std::string_view line, const char* record) {
    char s[4] = {' ', ' ', ' ', ' '};
    std::memcpy(s, line.data(), std::min<size_t>(4, line.size()));
    return gemmi::pdb_impl::is_record_type(s, record);
}

bool record3_is(std::string_view line, const char* record) {
    char s[4] = {' ', ' ', ' ', ' '};
    std::memcpy(s, line.data(), std::min<size_t>(4, line.size()));
    return gemmi::pdb_impl::is_record_type3(s, record);
}

// Old files carry the entry's code and a line number in columns 73-80 of every record, where
// newer ones have the element and charge: a number in 77-80 tells them apart.
bool old_style_columns(std::string_view atom_line) {
    if (atom_line.size() < 80) return false;
    bool digit = false;
    for (size_t i = 76; i < 80; ++i) {
        char c = atom_line[i];
        if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
        else if (c != ' ' || digit) return false;
    }
    return digit;
}

// An element no structure holds: a noble gas, or one of the elements made a few atoms at a time.
bool never_in_structures(gemmi::El e) {
    using gemmi::El;
    return e == El::He || e == El::Ne || e == El::Ar || e == El::Kr || e == El::Xe || e == El::Rn ||
           (e != El::D && gemmi::Element(e).atomic_number() >= 104);
}

// The element that the first letter of an atom name stands for (digits before it skipped), or X.
gemmi::El first_letter_element(std::string_view name) {
    for (char c : name)
        if (std::isalpha(static_cast<unsigned char>(c)))
            return gemmi::impl::find_single_letter_element(char(std::toupper(static_cast<unsigned char>(c))));
    return gemmi::El::X;
}

// The lines of a text, the last one with or without its newline.
size_t line_count(std::string_view text) {
    size_t lines = 1;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string_view::npos; ++at) ++lines;
    return lines;
}

// A record handed to gemmi: its text in the file's, cut to the columns the host reads.
struct GivenRecord {
    std::string_view text;
    size_t line = 0;  // in the file
    bool atom = false;
};

// Columns 13-16 of an atom record as they are (a readable record has 54 columns at least), and
// columns 77-78 trimmed, of the record as given.
std::string_view name_columns(std::string_view record) { return record.substr(12, 4); }
std::string_view element_columns(std::string_view record) {
    return record.size() > 76 ? unpadded(record.substr(76, 2)) : std::string_view();
}

// Two names alike but for the case of their letters A-Z ("Ca", "CA"), as gemmi lowers them.
bool same_letters(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// An element column that gives one: a letter at either end of it.
bool element_given(std::string_view column) {
    return !column.empty() &&
           (std::isalpha(static_cast<unsigned char>(column[0])) || std::isalpha(static_cast<unsigned char>(column.back())));
}

// Without an element column, gemmi reads the element from the first two columns of the name,
// where the format puts the symbols of two letters ("FE  ", " CA " for a carbon). Some programs
// write every name from column 13 ("CA  ", "CH3 ", "HG  "), which reads carbons as calcium and
// hydrogens as mercury. Such a file shows itself where a name of an amino acid or nucleotide
// reads as an element none of them holds; in it, names whose first letter is C, H, N, O, S or
// P are read by that letter, except an ion named as its residue (a CA of residue CA is
// calcium); an FE stays iron. Where the two letters name no
// element at all, or one no structure holds, the first letter is taken in any file.
void elements_by_name(std::vector<ReadAtom>& atoms, std::vector<Trace>& traces,
                      const std::function<std::string_view(size_t record)>& atom_text, std::vector<std::string>& warnings) {
    auto given = [&](size_t r) { return element_given(element_columns(atom_text(r))); };
    auto set = [&](size_t r, gemmi::El e) {
        traces[r].element = e;
        atoms[r].atomic_number = unsigned(gemmi::Element(e).atomic_number());
    };
    bool from_column_13 = false;
    for (size_t r = 0; r < atoms.size(); ++r)
        if (!given(r) && traces[r].element != gemmi::El::X && unusual_in(atoms[r].residue_name, traces[r].element) &&
            std::isalpha(static_cast<unsigned char>(name_columns(atom_text(r))[0])) &&
            first_letter_element(name_columns(atom_text(r))) != gemmi::El::X)
            from_column_13 = true;
    size_t by_letter = 0;
    for (size_t r = 0; r < atoms.size(); ++r) {
        Trace& t = traces[r];
        if (given(r)) continue;
        std::string_view name = name_columns(atom_text(r));
        bool ion = same_letters(gemmi::element_name(t.element), atoms[r].residue_name);
        gemmi::El e = first_letter_element(name);
        using gemmi::El;
        bool of_residues = e == El::C || e == El::H || e == El::N || e == El::O || e == El::S || e == El::P;
        bool shifted = from_column_13 && std::isalpha(static_cast<unsigned char>(name[0])) && !ion && of_residues;
        if (shifted || t.element == gemmi::El::X || never_in_structures(t.element)) {
            if (e != gemmi::El::X && e != t.element) {
                set(r, e);
                ++by_letter;
            }
        }
    }
    if (from_column_13)
        warnings.push_back("atom names are written from column 13 and there is no element column: " +
                           std::to_string(by_letter) + " elements read from the first letter of the name (CA as carbon)");
}

// Why an ATOM or HETATM record cannot be read whole, or "" when it can; the text is made only
// for a record that cannot.
std::string unreadable_atom(std::string_view line) {
    auto kind = [&] { return std::string(record_is(line, "ATOM") ? "ATOM" : "HETATM"); };
    // A record blanked from some column on is cut there as much as one that stops: its last
    // coordinate would read as the digits before the cut.
    size_t end = line.find_last_not_of(' ');
    end = end == std::string::npos ? 0 : end + 1;
    if (end < 54)
        return "the " + kind() + " record ends at column " + std::to_string(end) + ", before its coordinates end (column 54)";
    static const char* const axis[] = {"x", "y", "z"};
    for (int c = 0; c < 3; ++c) {
        std::string_view field = unpadded(line.substr(size_t(30 + 8 * c), 8));
        if (!field.empty() && is_decimal(field)) continue;
        std::string columns = std::to_string(31 + 8 * c) + "-" + std::to_string(38 + 8 * c);
        if (field.empty()) return "the " + kind() + " record has no " + axis[c] + " coordinate (columns " + columns + ")";
        return "the " + kind() + " record's " + axis[c] + " coordinate '" + std::string(field) + "' (columns " + columns +
               ") is not a number";
    }
    return "";
}

// The record's index, right-aligned in the temperature-factor columns (61-66) of the record.
void put_record_index(std::string& record, size_t index) {
    char* field = &record[60];
    std::memset(field, ' ', 6);
    size_t n = index % 1000000;
    int at = 5;
    do {
        field[at--] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
}

// The given records as gemmi's PDB reader reads a stream (the interface of its reader of text in
// memory): each made from the file's text only when gemmi comes to it, ended by a newline; an
// atom record is padded to its temperature-factor columns (61-66), where its index among the
// atom records rides, so that every atom gemmi gives back is traced to its line.
class GivenStream {
public:
    explicit GivenStream(const std::vector<GivenRecord>& records) : records_(records) {}

    // As fgets: the rest of the record up to its newline, at most size - 1 characters.
    char* gets(char* line, int size) {
        if (!fill()) return nullptr;
        size_t len = std::min(record_.size() - at_, size_t(size - 1));
        if (const void* nl = std::memchr(record_.data() + at_, '\n', len))
            len = size_t(static_cast<const char*>(nl) - (record_.data() + at_)) + 1;
        std::memcpy(line, record_.data() + at_, len);
        line[len] = '\0';
        at_ += len;
        return line;
    }
    int getc() { return fill() ? record_[at_++] : EOF; }

private:
    // The next record once the current one is read; false at the end.
    bool fill() {
        while (at_ == record_.size()) {
            if (next_ == records_.size()) return false;
            const GivenRecord& r = records_[next_++];
            record_.assign(r.text);
            if (r.atom) {
                if (record_.size() < 66) record_.resize(66, ' ');
                put_record_index(record_, atoms_++);
            }
            record_ += '\n';
            at_ = 0;
        }
        return true;
    }

    const std::vector<GivenRecord>& records_;
    size_t next_ = 0;
    size_t atoms_ = 0;
    std::string record_;
    size_t at_ = 0;
};

bool read_pdb(const std::string& name, const std::string& text, const ReadLimits& limits, ReadResult& out) {
    // The records gemmi is given, and which of them are the atom records (by index in given).
    // No file has more records than lines.
    const size_t lines = line_count(text);
    std::vector<GivenRecord> given;
    given.reserve(lines);
    std::vector<size_t> atom_records;
    atom_records.reserve(lines);
    size_t later_models = 0, after_end = 0;
    bool atoms_seen = false, model_done = false, ended = false;
    bool old_style = false, style_known = false;

    size_t line_no = 0;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        size_t stop = nl == std::string::npos ? text.size() : nl;
        std::string_view view(text.data() + at, stop - at);
        at = stop + 1;
        ++line_no;
        // As gemmi reads a line: up to a NUL byte, without the carriage return.
        if (size_t nul = view.find('\0'); nul != std::string_view::npos) view = view.substr(0, nul);
        if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
        const std::string_view& line = view;

        bool atom = record_is(line, "ATOM") || record_is(line, "HETATM");
        if (ended || model_done) {
            if (atom) ++(ended ? after_end : later_models);
            else if (!record_is(line, "ENDMDL") && record3_is(line, "END")) ended = true;
            continue;
        }
        if (record_is(line, "MODEL") && atoms_seen) {
            model_done = true;
            continue;
        }
        if (atom) {
            if (!style_known && line.size() > 76) {
                old_style = old_style_columns(line);
                style_known = true;
            }
            std::string why = unreadable_atom(line);
            if (!why.empty()) {
                // Leaving the atom out would renumber every atom after it: the file is refused.
                out.error = nothing_loaded(std::to_string(line_no) + ": " + why);
                return false;
            }
            // The charge (columns 79-80) is nothing the host uses, and a stray character there
            // would end gemmi's reading of the whole file.
            atom_records.push_back(given.size());
            given.push_back({line.substr(0, old_style ? 72 : 78), line_no, true});
            atoms_seen = true;
        } else if (record_is(line, "ENDMDL")) {
            if (atoms_seen) model_done = true;
            continue;
        } else if (record3_is(line, "END")) {
            ended = true;
            continue;
        } else if (record_is(line, "MODEL") || record3_is(line, "TER") || record_is(line, "CRYST1") ||
                   record_is(line, "TITLE")) {
            given.push_back({line.substr(0, old_style ? 72 : 80), line_no, false});
        } else {
            continue;
        }
        if (atom_records.size() > 999999) {
            out.error = "too many atom records (more than the host holds)";
            return false;
        }
    }

    gemmi::Structure st;
    try {
        gemmi::PdbReadOptions options;
        options.max_line_length = old_style ? 72 : 80;
        st = gemmi::pdb_impl::read_pdb_from_stream(GivenStream(given), name, options);
    } catch (const std::exception& e) {
        out.error = in_file_terms(e.what(), given);
        return false;
    }
    auto atom_text = [&](size_t record) { return given[atom_records[record]].text; };

    // The record index rides in the temperature factor (see above).
    std::vector<ReadAtom> atoms;
    std::vector<Trace> traces;
    if (!gather_atoms(
            st, atom_records.size(), [](const gemmi::Atom& a) { return size_t(a.b_iso); },
            [](const gemmi::Atom& a, size_t) { return a.serial; }, "PDB", "records", atoms, traces, out.error))
        return false;
    elements_by_name(atoms, traces, atom_text, out.warnings);
    if (later_models > 0)
        out.warnings.push_back("the first model is read; " + count_of(later_models, "atom record") +
                               " of later models " + (later_models == 1 ? "is" : "are") + " not");
    if (after_end > 0)
        out.warnings.push_back(count_of(after_end, "atom record") + " after the END record " +
                               (after_end == 1 ? "is" : "are") + " not read");
    auto where_of = [&](size_t record) { return std::to_string(given[atom_records[record]].line); };
    auto element_taken_from = [&](size_t record) {
        std::string_view column = element_columns(atom_text(record));
        if (element_given(column)) return "'" + std::string(column) + "' in columns 77-78";
        return "atom name '" + atoms[record].name + "' (no element in columns 77-78)";
    };
    return finish(atoms, traces, where_of, element_taken_from, st.get_info("_struct.title"), limits, out);
}

// ---------------------------------------------------------------------------------------------
// mmCIF

// The atom table of a block, as tags without the category and rows of values; a table of
// one atom may be written as pairs. The values of a loop are taken out of the block, which
// has no other use for them.
struct AtomTable {
    std::vector<std::string> tags;  // lower case, without "_atom_site."
    std::vector<std::string> values;
    std::string last_tag;  // of a loop, as the file writes it; "" for a table written as pairs
    size_t rows() const { return tags.empty() ? 0 : values.size() / tags.size(); }
    int column(const char* tag) const {
        for (size_t i = 0; i < tags.size(); ++i)
            if (tags[i] == tag) return int(i);
        return -1;
    }
};

AtomTable atom_table(gemmi::cif::Block& block) {
    const std::string prefix = "_atom_site.";
    AtomTable t;
    for (gemmi::cif::Item& item : block.items) {
        if (item.type == gemmi::cif::ItemType::Loop && !item.loop.tags.empty() &&
            gemmi::istarts_with(item.loop.tags[0], prefix)) {
            for (const std::string& tag : item.loop.tags) t.tags.push_back(gemmi::to_lower(tag.substr(prefix.size())));
            t.values = std::move(item.loop.values);
            t.last_tag = item.loop.tags.back();
            return t;
        }
    }
    for (const gemmi::cif::Item& item : block.items)
        if (item.type == gemmi::cif::ItemType::Pair && gemmi::istarts_with(item.pair[0], prefix)) {
            t.tags.push_back(gemmi::to_lower(item.pair[0].substr(prefix.size())));
            t.values.push_back(item.pair[1]);
        }
    return t;
}

// White space as std::isspace has it in the C locale, which molhost keeps, without a call per
// character of the file.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The file's line of each row of the atom table's loop: its values are found again in the text
// after the loop's last tag, each as gemmi keeps it (quotes and all). Empty where they are not
// all found so (then rows are named by their number alone).
std::vector<size_t> row_lines(const std::string& text, const AtomTable& t) {
    if (t.last_tag.empty() || t.tags.empty()) return {};
    size_t at = 0;
    for (;;) {
        at = text.find(t.last_tag, at);
        if (at == std::string::npos) return {};
        size_t end = at + t.last_tag.size();
        if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || is_space(text[end])))
            break;
        at = end;
    }
    size_t line = size_t(std::count(text.begin(), text.begin() + long(at), '\n')) + 1;
    at = text.find('\n', at);
    std::vector<size_t> lines;
    lines.reserve(t.rows());
    for (size_t k = 0; k < t.values.size(); ++k) {
        // To the next value: past blanks and comments.
        for (;;) {
            if (at == std::string::npos || at >= text.size()) return {};
            char c = text[at];
            if (c == '\n') ++line;
            if (c == '#') at = text.find('\n', at);
            else if (is_space(c)) ++at;
            else break;
        }
        size_t start = at, first_line = line;
        char c = text[at];
        if (c == ';' && text[at - 1] == '\n') {
            size_t close = text.find("\n;", at);
            if (close == std::string::npos) return {};
            at = close + 2;
        } else if (c == '\'' || c == '"') {
            size_t close = at + 1;
            while (close < text.size() &&
                   !(text[close] == c && (close + 1 == text.size() || is_space(text[close + 1]))))
                ++close;
            if (close >= text.size()) return {};
            at = close + 1;
        } else {
            while (at < text.size() && !is_space(text[at])) ++at;
        }
        line += size_t(std::count(text.begin() + long(start), text.begin() + long(at), '\n'));
        if (text.compare(start, at - start, t.values[k]) != 0) return {};
        if (k % t.tags.size() == 0) lines.push_back(first_line);
    }
    return lines;
}

bool read_mmcif(const std::string& name, const std::string& text, const ReadLimits& limits, ReadResult& out) {
    gemmi::cif::Document doc;
    try {
        doc = gemmi::cif::read_memory(text.data(), text.size(), name.c_str());
    } catch (const std::exception& e) {
        std::string what = e.what();
        if (what.rfind(name + ":", 0) == 0) what = "line " + what.substr(name.size() + 1);
        if (size_t nl = what.find('\n'); nl != std::string::npos) what.erase(nl);
        out.error = "not a readable mmCIF file: " + what;
        return false;
    }
    if (doc.blocks.empty()) {
        out.error = "the file holds no data block";
        return false;
    }
    gemmi::cif::Block& block = doc.blocks[0];
    AtomTable t = atom_table(block);
    const size_t n = t.rows();
    auto col = [&](const char* a, const char* b = nullptr) {
        int c = t.column(a);
        return c < 0 && b ? t.column(b) : c;
    };
    const int k_id = col("id"), k_group = col("group_pdb"), k_symbol = col("type_symbol");
    const int k_atom = col("auth_atom_id", "label_atom_id"), k_alt = col("label_alt_id");
    const int k_comp = col("auth_comp_id", "label_comp_id"), k_asym = col("auth_asym_id", "label_asym_id");
    const int k_seq = col("auth_seq_id", "label_seq_id"), k_ins = col("pdbx_pdb_ins_code");
    const int k_x = col("cartn_x"), k_y = col("cartn_y"), k_z = col("cartn_z"), k_model = col("pdbx_pdb_model_num");
    if (n > 0 && (k_x < 0 || k_y < 0 || k_z < 0)) {
        out.error = "the atom_site table has no Cartn_x, Cartn_y and Cartn_z";
        return false;
    }
    auto value = [&](size_t row, int c) -> const std::string& {
        static const std::string none = "?";
        return c < 0 ? none : t.values[row * t.tags.size() + size_t(c)];
    };

    // gemmi is given a block of the atom table alone, with the columns it reads and values it
    // can take: the atom's index in place of its id (the serial is read here), no anisotropic
    // or charge columns, and only the first model.
    gemmi::cif::Block given(block.name);
    if (const std::string* title = block.find_value("_struct.title")) given.set_pair("_struct.title", *title);
    gemmi::cif::Loop& loop = given.init_loop("_atom_site.", {"id", "group_PDB", "type_symbol", "label_atom_id",
                                                              "label_alt_id", "label_comp_id", "label_asym_id",
                                                              "pdbx_PDB_ins_code", "Cartn_x", "Cartn_y", "Cartn_z",
                                                              "occupancy", "B_iso_or_equiv", "auth_seq_id"});
    const std::vector<size_t> lines = row_lines(text, t);
    // "12: atom_site row 5" where the row's line is known, else "atom_site row 5".
    auto row_where = [&](size_t r) {
        return (lines.size() == n ? std::to_string(lines[r]) + ": " : std::string()) + "atom_site row " + std::to_string(r + 1);
    };
    std::vector<size_t> rows;  // the file's row of each row given
    std::vector<int> serials;
    rows.reserve(n);
    serials.reserve(n);
    loop.values.reserve(n * loop.tags.size());
    size_t later_models = 0;
    const std::string first_model = n > 0 ? value(0, k_model) : "";
    for (size_t r = 0; r < n; ++r) {
        if (value(r, k_model) != first_model) {
            ++later_models;
            continue;
        }
        std::string why;
        static const char* const axis[] = {"x", "y", "z"};
        const int coords[3] = {k_x, k_y, k_z};
        for (int c = 0; c < 3 && why.empty(); ++c) {
            const std::string& v = value(r, coords[c]);
            if (gemmi::cif::is_null(v)) why = std::string("no ") + axis[c] + " coordinate";
            else if (!is_decimal(v)) why = std::string(axis[c]) + " coordinate '" + v + "' is not a number";
        }
        const std::string& seq = value(r, k_seq);
        if (why.empty() && !gemmi::cif::is_null(seq) && !is_small_integer(seq, true))
            why = "residue number '" + seq + "' is not a number";
        const std::string& alt = value(r, k_alt);
        if (why.empty() && !gemmi::cif::is_null(alt) && gemmi::cif::as_string(alt).size() != 1)
            why = "alternate location '" + alt + "' is not one character";
        if (!why.empty()) {
            // Leaving the atom out would renumber every atom after it: the file is refused.
            out.error = nothing_loaded(row_where(r) + ": " + why);
            return false;
        }
        const std::string& id = value(r, k_id);
        serials.push_back(is_small_integer(id) ? std::atoi(id.c_str()) : 0);
        const std::string& asym = value(r, k_asym);
        // The row given, value by value in the order of the loop's tags.
        std::vector<std::string>& given_values = loop.values;
        given_values.push_back(std::to_string(rows.size()));
        for (int c : {k_group, k_symbol, k_atom}) given_values.push_back(value(r, c));
        given_values.push_back(gemmi::cif::is_null(alt) ? "." : alt);
        given_values.push_back(value(r, k_comp));
        given_values.push_back(gemmi::cif::is_null(asym) ? "." : asym);
        for (int c : {k_ins, k_x, k_y, k_z}) given_values.push_back(value(r, c));
        given_values.push_back("1");
        given_values.push_back("0");
        given_values.push_back(seq);
        rows.push_back(r);
    }

    gemmi::Structure st;
    try {
        st = gemmi::make_structure_from_block(given);
    } catch (const std::exception& e) {
        out.error = std::string("the atom table cannot be read: ") + e.what();
        return false;
    }
    std::vector<ReadAtom> atoms;
    std::vector<Trace> traces;
    if (!gather_atoms(
            st, rows.size(), [&](const gemmi::Atom& a) { return a.serial < 0 ? rows.size() : size_t(a.serial); },
            [&](const gemmi::Atom&, size_t record) { return serials[record]; }, "mmCIF", "rows", atoms, traces,
            out.error))
        return false;
    if (later_models > 0)
        out.warnings.push_back("the first model is read; " + count_of(later_models, "atom_site row") +
                               " of later models " + (later_models == 1 ? "is" : "are") + " not");
    auto where_of = [&](size_t record) { return row_where(rows[record]); };
    auto element_taken_from = [&](size_t record) { return "type_symbol '" + value(rows[record], k_symbol) + "'"; };
    return finish(atoms, traces, where_of, element_taken_from, st.get_info("_struct.title"), limits, out);
}

}  // namespace

bool reads_with_gemmi(const std::string& format) {
    return format == "pdb" || format == "ent" || format == "cif" || format == "mmcif";
}

bool read_with_gemmi(const MoleculeInput& input, const ReadLimits& limits, ReadResult& out) {
    try {
        // Bytes given are read as they are, or unpacked when they are gzip's; a file is read
        // through zlib, which unpacks what is packed whatever its name says.
        std::string own;
        const std::string* text = &own;
        if (!input.bytes) {
            if (!read_text(input.path, input.gzipped, own, out.error)) return false;
        } else if (is_gzip(*input.bytes)) {
            if (!unpack(*input.bytes, own, out.error)) return false;
        } else {
            text = &*input.bytes;
        }
        // Old Macintosh line ends (a carriage return alone) are line ends, as Open Babel takes
        // them: bytes given that hold a carriage return are made a text of our own first.
        if (text != &own && text->find('\r') != std::string::npos) {
            own = *text;
            text = &own;
        }
        cr_line_ends_as_line_feeds(own);
        if (text->empty()) {
            out.error = "the file is empty";
            return false;
        }
        if (text->size() > MAX_TEXT_BYTES) {
            out.error = too_much_text();
            return false;
        }
        const bool cif = input.format == "cif" || input.format == "mmcif";
        return cif ? read_mmcif(input.name, *text, limits, out) : read_pdb(input.name, *text, limits, out);
    } catch (const std::bad_alloc&) {
        out.molecules.clear();
        out.error = "not enough memory to read the file";
        return false;
    } catch (const std::exception& e) {
        out.molecules.clear();
        out.error = std::string("cannot be read: ") + e.what();
        return false;
    } catch (...) {
        out.molecules.clear();
        out.error = "cannot be read: the structure reader failed";
        return false;
    }
}

}  // namespace host
