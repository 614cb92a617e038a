// gemmi as the host's reader of PDB and mmCIF files (also gzipped): the first model, one
// conformer of alternate locations, elements by gemmi's rules, and every atom with its serial,
// name, residue and chain. For a PDB file the host's own pass goes first: it hands gemmi only
// the records the host needs, whole and with numbers for coordinates. An mmCIF file is read in
// one pass by gemmi's grammar, each row of the atom table made an atom as it is read, by the
// rules of gemmi's structure reader. An atom record that cannot be read whole refuses the file
// with its line (or table row). Atoms come back in the order of the file. A part of the file
// (--select, --no-water, --no-hydrogen) is chosen by gemmi's own selection and removal
// functions on a model made of the atoms read.
//
// The only unit that includes gemmi: it takes long to compile, and is built as C++17.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>
#include <zlib.h>

// gemmi's number formatting is stb_sprintf, which Debian leaves out of gemmi's headers (a
// system copy of it only with a warning); the C library's snprintf does the same work for the
// few numbers a selection's text would print.
#define USE_STD_SNPRINTF 1
#include <gemmi/cif.hpp>
#include <gemmi/elem.hpp>
#include <gemmi/modify.hpp>    // remove_hydrogens
#include <gemmi/numb.hpp>
#include <gemmi/pdb.hpp>
#include <gemmi/polyheur.hpp>  // remove_waters
#include <gemmi/resinfo.hpp>
#include <gemmi/select.hpp>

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

bool is_gzip(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// Gzipped bytes that are one whole gzip member, unpacked in one piece by libdeflate (several
// times faster than zlib's stream); false for anything else (several members, a broken one),
// which zlib's stream then reads, telling what is wrong in its own words.
bool unpack_one_member(const std::string& packed, std::string& text) {
    if (packed.size() < 18) return false;  // no whole member
    // The unpacked size, modulo 2^32, closes the member: the text is made that large and no
    // larger, and a member that does not fill it exactly is left to zlib.
    const uint8_t* tail = reinterpret_cast<const uint8_t*>(packed.data() + packed.size() - 4);
    const size_t size = size_t(tail[0]) | size_t(tail[1]) << 8 | size_t(tail[2]) << 16 | size_t(tail[3]) << 24;
    if (size == 0 || size > MAX_TEXT_BYTES) return false;
    text.resize(size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (d == nullptr) return false;
    size_t in = 0, out = 0;
    const libdeflate_result result =
        libdeflate_gzip_decompress_ex(d, packed.data(), packed.size(), text.data(), size, &in, &out);
    libdeflate_free_decompressor(d);
    return result == LIBDEFLATE_SUCCESS && in == packed.size() && out == size;
}

// The whole of a regular file in one piece and, where it is one whole gzip member, unpacked in
// one piece; false for anything else (a file of several members, a broken one, one that cannot
// be read), which zlib's stream then reads. A file is unpacked by what it holds, whatever its
// name, as zlib does.
bool read_whole(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    std::string raw;
    bool read_all = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
                    uintmax_t(info.st_size) <= MAX_TEXT_BYTES;
    if (read_all) {
        raw.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < raw.size()) {
            ssize_t n = read(fd, raw.data() + done, raw.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        char more;
        read_all = done == raw.size() && read(fd, &more, 1) == 0;  // the whole file, grown or not
    }
    close(fd);
    if (!read_all) return false;
    if (!is_gzip(raw)) {
        text = std::move(raw);
        return true;
    }
    return unpack_one_member(raw, text);
}

// The whole file as text, unpacked when it is gzipped (zlib reads a file that is not as it is).
bool read_text(const std::string& path, bool gzipped, std::string& text, std::string& error) {
    if (read_whole(path, text)) return true;
    text.clear();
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
bool is_small_integer(std::string_view s, bool letter_after = false) {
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
// the limits; the atoms kept (those the filter keeps, kept[record] 1) become the molecule as the
// state holds it. atoms and traces are by record, in file order.
bool finish(std::vector<Atom>& atoms, const std::vector<Trace>& traces, const std::vector<char>& kept,
            const AtomFilter& filter, const RecordText& where_of, const RecordText& element_taken_from,
            const std::string& title, const ReadLimits& limits, ReadResult& out) {
    // Of the alternate locations of an atom, the first met in the file is kept, and with it
    // every atom without one. The atoms kept close up in place.
    std::set<std::tuple<std::string, int, char, std::string>> placed;
    Told unknown;
    std::map<std::string, size_t> unusual;  // element symbol -> atoms of polymer residues
    std::string first_unusual;
    size_t alternates = 0, left_out = 0;
    size_t kept_atoms = 0;
    StateMolecule m;
    m.atomic_numbers.reserve(atoms.size());
    for (size_t r = 0; r < atoms.size(); ++r) {
        const Trace& t = traces[r];
        const Atom& atom = atoms[r];
        if (!kept[r]) {
            ++left_out;
            continue;
        }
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
        m.atomic_numbers.push_back(uint8_t(gemmi::Element(t.element).atomic_number()));
        if (kept_atoms != r) atoms[kept_atoms] = std::move(atoms[r]);
        ++kept_atoms;
    }
    atoms.erase(atoms.begin() + long(kept_atoms), atoms.end());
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
    if (m.atoms.empty() && left_out > 0) {
        out.error = nothing_loaded("no atom of the file is left by " + filter.text());
        return false;
    }
    if (left_out > 0) out.warnings.push_back(count_of(left_out, "atom") + " left out by " + filter.text());
    if (m.atoms.empty()) {
        out.error = "the file holds no atoms";
        return false;
    }
    if (m.atoms.size() > size_t(INT16_MAX)) {
        out.error = "molecule 1 has " + std::to_string(m.atoms.size()) + " atoms, more than a molecule can hold (32767)";
        return false;
    }
    out.state_molecules.push_back(std::move(m));
    std::string over = over_limits(limits, out);
    if (!over.empty()) {
        out.state_molecules.clear();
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
               Atom& atom) {
    atom.x = float(a.pos.x);
    atom.y = float(a.pos.y);
    atom.z = float(a.pos.z);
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
                  const char* reader, const char* records, std::vector<Atom>& atoms, std::vector<Trace>& traces,
                  std::string& error) {
    atoms.assign(n_records, Atom{});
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

// The records whose atoms the filter keeps (kept[record] 1), chosen by gemmi's own selection
// and removal functions. The atoms, with the elements and alternate locations the host settled
// on (traces), are made a model of gemmi's, "1", their chains and residues as they follow each
// other in the file, each atom carrying its record as its serial. False with an error when the
// selection cannot be read.
bool filter_atoms(const std::vector<Atom>& atoms, const std::vector<Trace>& traces, const AtomFilter& filter,
                  std::vector<char>& kept, std::string& error) {
    const size_t n_records = atoms.size();
    kept.assign(n_records, 1);
    if (!filter.any()) return true;
    gemmi::Selection selection;
    if (!filter.select.empty()) {
        try {
            selection = gemmi::Selection(filter.select);
        } catch (const std::exception& e) {
            error = "--select '" + filter.select + "': " + e.what();
            return false;
        }
    }
    gemmi::Model model("1");
    for (size_t r = 0; r < n_records; ++r) {
        const Atom& a = atoms[r];
        if (model.chains.empty() || model.chains.back().name != a.chain) model.chains.emplace_back(a.chain);
        gemmi::Chain& chain = model.chains.back();
        const char icode = a.insertion_code ? a.insertion_code : ' ';
        if (chain.residues.empty() || chain.residues.back().name != a.residue_name ||
            int(chain.residues.back().seqid.num) != a.residue_number || chain.residues.back().seqid.icode != icode) {
            gemmi::Residue res;
            res.name = a.residue_name;
            res.seqid = gemmi::SeqId(a.residue_number, icode);
            chain.residues.push_back(std::move(res));
        }
        gemmi::Atom atom;
        atom.name = a.name;
        atom.altloc = traces[r].altloc;
        atom.element = gemmi::Element(traces[r].element);
        atom.serial = int(r);
        atom.pos = gemmi::Position(a.x, a.y, a.z);
        chain.residues.back().atoms.push_back(std::move(atom));
    }
    // A selection of another model than the first (the one read) keeps nothing.
    if (!filter.select.empty()) {
        if (selection.matches(model)) selection.remove_not_selected(model);
        else model.chains.clear();
    }
    if (filter.no_water) gemmi::remove_waters(model);
    if (filter.no_hydrogen) gemmi::remove_hydrogens(model);
    kept.assign(n_records, 0);
    for (const gemmi::Chain& chain : model.chains)
        for (const gemmi::Residue& res : chain.residues)
            for (const gemmi::Atom& a : res.atoms)
                if (a.serial >= 0 && size_t(a.serial) < n_records) kept[size_t(a.serial)] = 1;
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
void elements_by_name(const std::vector<Atom>& atoms, std::vector<Trace>& traces,
                      const std::function<std::string_view(size_t record)>& atom_text, std::vector<std::string>& warnings) {
    auto given = [&](size_t r) { return element_given(element_columns(atom_text(r))); };
    auto set = [&](size_t r, gemmi::El e) { traces[r].element = e; };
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

bool read_pdb(const std::string& name, const std::string& text, const ReadLimits& limits, const AtomFilter& filter,
              ReadResult& out) {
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
    std::vector<Atom> atoms;
    std::vector<Trace> traces;
    auto record_of = [](const gemmi::Atom& a) { return size_t(a.b_iso); };
    if (!gather_atoms(
            st, atom_records.size(), record_of, [](const gemmi::Atom& a, size_t) { return a.serial; }, "PDB",
            "records", atoms, traces, out.error))
        return false;
    elements_by_name(atoms, traces, atom_text, out.warnings);
    std::vector<char> kept;
    if (!filter_atoms(atoms, traces, filter, kept, out.error)) return false;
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
    return finish(atoms, traces, kept, filter, where_of, element_taken_from, st.get_info("_struct.title"), limits,
                  out);
}

// ---------------------------------------------------------------------------------------------
// mmCIF

namespace cif = gemmi::cif;
namespace pegtl = tao::pegtl;

// gemmi's value conventions, on values as views of the text: "?" and "." are null; a value in
// quotes or a text field stands for the text inside.
bool is_null(std::string_view v) { return v.size() == 1 && (v[0] == '?' || v[0] == '.'); }

std::string_view as_string(std::string_view v) {
    if (v.empty() || is_null(v)) return v.substr(0, 0);
    if (v[0] == '"' || v[0] == '\'') return v.substr(1, v.size() - 2);
    if (v[0] == ';' && v.size() > 2 && v[v.size() - 2] == '\n') {
        bool crlf = v[v.size() - 3] == '\r';
        return v.substr(1, v.size() - 1 - (crlf ? 3 : 2));
    }
    return v;
}

// One character, or `null` for a null value; false for a value of more than one.
bool as_char(std::string_view v, char null, char& c) {
    if (is_null(v)) {
        c = null;
        return true;
    }
    if (v.size() < 2) {
        c = v.empty() ? '\0' : v[0];
        return true;
    }
    std::string_view s = as_string(v);
    if (s.size() < 2) {
        c = s.empty() ? '\0' : s[0];
        return true;
    }
    return false;
}

// A number as gemmi reads a coordinate (NaN for anything else).
double as_number(std::string_view v) {
    const char* start = v.data();
    const char* end = v.data() + v.size();
    if (start != end && *start == '+') ++start;
    if (start == end) return NAN;
    char f = char(start[start + 1 != end && *start == '-' ? 1 : 0] | 0x20);
    if (f == 'i' || f == 'n') return NAN;
    double d;
    auto result = fast_float::from_chars(start, end, d);
    return result.ec == std::errc() && result.ptr == end ? d : NAN;
}

// The value of an integer that is_small_integer accepted.
int small_integer_value(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int n = 0;
    for (; i < s.size(); ++i) n = n * 10 + (s[i] - '0');
    return negative ? -n : n;
}

gemmi::El element_of(std::string_view symbol) {
    char s[3] = {0, 0, 0};
    if (!symbol.empty()) std::memcpy(s, symbol.data(), std::min<size_t>(2, symbol.size()));
    return gemmi::find_element(s);
}

// Where a row of the atom table is, for messages: its number among the rows (from 0) and where
// in the text its first value begins, plus one (0 for a table written as pairs, named by its row
// alone). Its line is counted only for a message that names it.
struct RowPlace {
    uint32_t row = 0;
    uint32_t at = 0;
};

// The line of the text that a place in it is on, from 1.
size_t line_at(const std::string& text, size_t at) {
    return size_t(std::count(text.begin(), text.begin() + long(std::min(at, text.size())), '\n')) + 1;
}

// "12: atom_site row 5", or "atom_site row 5" where the row's place is not known.
std::string row_where(const std::string& text, const RowPlace& place) {
    return (place.at > 0 ? std::to_string(line_at(text, place.at - 1)) + ": " : std::string()) + "atom_site row " +
           std::to_string(place.row + 1);
}

// The atoms of the atom table, made row by row as the rows are read: the first model, each row
// checked whole (coordinates, residue number, alternate location), its values read by gemmi's
// rules for an atom of a structure. The first row that cannot be read stops the making; its
// error is the file's unless the text is found broken first.
class AtomRows {
public:
    AtomRows(const std::string& text, const ReadLimits& limits) : text_(text), limits_(limits) {}

    // The table's tags, as the file writes them, before its first value.
    void columns(const std::vector<std::string_view>& tags) {
        static const std::string prefix = "_atom_site.";
        std::vector<std::string> names;
        try {
            for (std::string_view tag : tags) names.push_back(gemmi::to_lower(std::string(tag).substr(prefix.size())));
        } catch (const std::exception& e) {
            table_error = std::string("cannot be read: ") + e.what();
            stopped_ = true;
            return;
        }
        auto column = [&](const char* a, const char* b = nullptr) {
            for (const char* name : {a, b})
                for (size_t i = 0; name && i < names.size(); ++i)
                    if (names[i] == name) return int(i);
            return -1;
        };
        k_id_ = column("id");
        k_symbol_ = column("type_symbol");
        k_atom_ = column("auth_atom_id", "label_atom_id");
        k_alt_ = column("label_alt_id");
        k_comp_ = column("auth_comp_id", "label_comp_id");
        k_asym_ = column("auth_asym_id", "label_asym_id");
        k_seq_ = column("auth_seq_id", "label_seq_id");
        k_ins_ = column("pdbx_pdb_ins_code");
        k_x_ = column("cartn_x");
        k_y_ = column("cartn_y");
        k_z_ = column("cartn_z");
        k_model_ = column("pdbx_pdb_model_num");
        row_.assign(tags.size(), std::string_view());
    }

    // The table's next value, a view of the text (placed: of a loop, whose rows are named by
    // their place in the text).
    void value(std::string_view v, bool placed) {
        if (row_.empty()) return;
        if (filled_ == 0) row_at_ = placed ? uint32_t(v.data() - text_.data() + 1) : 0;
        row_[filled_++] = v;
        if (filled_ < row_.size()) return;
        filled_ = 0;
        take_row(rows_++);
    }

    // What was made, by record (the rows of the first model, in order).
    std::vector<Atom> atoms;
    std::vector<Trace> traces;
    std::vector<RowPlace> places;
    std::vector<std::pair<size_t, std::string_view>> unknown_symbols;  // record -> type_symbol
    size_t later_models = 0;
    // The first of each kind of error met: of the table, of a row, of the table's making.
    std::string table_error, row_error, making_error;

private:
    std::string_view at(int c) const { return c < 0 ? std::string_view("?") : row_[size_t(c)]; }

    void take_row(size_t r) {
        if (stopped_) return;
        if (r == 0) {
            if (k_x_ < 0 || k_y_ < 0 || k_z_ < 0) {
                table_error = "the atom_site table has no Cartn_x, Cartn_y and Cartn_z";
                stopped_ = true;
                return;
            }
            first_model_ = at(k_model_);
            // Room for every row the rest of the text could hold (each value a character and a
            // space at least), up to the atoms the host can take: pages that are never filled
            // are never touched.
            const size_t bound = size_t(text_.data() + text_.size() - row_[0].data()) / (2 * row_.size()) + 1;
            const size_t room = std::min(bound, limits_.atoms + 1);
            atoms.reserve(room);
            traces.reserve(room);
            places.reserve(room);
        }
        if (at(k_model_) != first_model_) {
            ++later_models;
            return;
        }
        std::string why;
        static const char* const axis[] = {"x", "y", "z"};
        const int coords[3] = {k_x_, k_y_, k_z_};
        for (int c = 0; c < 3 && why.empty(); ++c) {
            std::string_view v = at(coords[c]);
            if (is_null(v)) why = std::string("no ") + axis[c] + " coordinate";
            else if (!is_decimal(v)) why = std::string(axis[c]) + " coordinate '" + std::string(v) + "' is not a number";
        }
        const std::string_view seq = at(k_seq_);
        if (why.empty() && !is_null(seq) && !is_small_integer(seq, true))
            why = "residue number '" + std::string(seq) + "' is not a number";
        const std::string_view alt = at(k_alt_);
        if (why.empty() && !is_null(alt) && as_string(alt).size() != 1)
            why = "alternate location '" + std::string(alt) + "' is not one character";
        if (!why.empty()) {
            // Leaving the atom out would renumber every atom after it: the file is refused.
            row_error = nothing_loaded(row_where(text_, {uint32_t(r), row_at_}) + ": " + why);
            stopped_ = true;
            return;
        }
        if (!making_error.empty()) return;  // only a row that cannot be read is still looked for

        // The residue's number and insertion code, where an old file writes the code after the
        // number ("15A").
        char icode = ' ';
        if (!as_char(at(k_ins_), ' ', icode)) {
            making_error = "the atom table cannot be read: Not a single character: " + std::string(at(k_ins_));
            return;
        }
        const std::string_view seqid = as_string(seq);
        bool numbered = false;
        int number = 0;
        if (!seqid.empty()) {
            std::string_view digits = seqid;
            if (seqid.back() >= 'A') {
                if (icode == ' ') {
                    icode = seqid.back();
                } else if (icode != seqid.back()) {
                    making_error = "the atom table cannot be read: Inconsistent insertion code in " + std::string(seqid);
                    return;
                }
                digits.remove_suffix(1);
            }
            numbered = true;
            number = small_integer_value(digits);
        }
        const size_t record = atoms.size();
        Atom& a = atoms.emplace_back();
        a.x = float(as_number(at(k_x_)));
        a.y = float(as_number(at(k_y_)));
        a.z = float(as_number(at(k_z_)));
        const gemmi::El element = element_of(as_string(at(k_symbol_)));
        a.name = as_string(at(k_atom_));
        a.residue_name = as_string(at(k_comp_));
        a.residue = a.residue_name;
        if (numbered) a.residue += std::to_string(number);
        if (icode != ' ' && icode != 0) a.residue += icode;
        a.residue_number = numbered ? number : 0;
        a.insertion_code = icode == ' ' ? 0 : icode;
        a.chain = as_string(at(k_asym_));
        const std::string_view id = at(k_id_);
        a.serial = is_small_integer(id) ? small_integer_value(id) : 0;
        Trace& t = traces.emplace_back();
        t.read = true;
        as_char(is_null(alt) ? std::string_view(".") : alt, '\0', t.altloc);
        t.element = element;
        places.push_back({uint32_t(r), row_at_});
        if (element == gemmi::El::X) unknown_symbols.emplace_back(record, at(k_symbol_));
    }

    const std::string& text_;
    const ReadLimits& limits_;
    int k_id_ = -1, k_symbol_ = -1, k_atom_ = -1, k_alt_ = -1, k_comp_ = -1, k_asym_ = -1, k_seq_ = -1, k_ins_ = -1;
    int k_x_ = -1, k_y_ = -1, k_z_ = -1, k_model_ = -1;
    std::vector<std::string_view> row_;  // the values of the row being read
    size_t filled_ = 0, rows_ = 0;
    uint32_t row_at_ = 0;
    std::string_view first_model_;
    bool stopped_ = false;
};

// A CIF document as gemmi's grammar reads it, kept only as far as the host reads or checks it:
// its blocks, save frames and items with their tags and lines, for the document's own checks
// (a tag without a value, a tag or name given twice). The values of the atom table of the first
// block go to the AtomRows as they are read; other values are only counted.
struct CifItem {
    enum Kind { PAIR, LOOP, FRAME } kind = PAIR;
    const char* at = nullptr;  // where it begins in the text (its line, for a message)
    std::string_view tag, value;  // a pair's
    bool has_value = false;
    std::vector<std::string_view> tags;  // a loop's
    size_t values = 0;
    size_t frame = 0;  // a frame's, in CifOutline::frames
};

struct CifBlock {
    std::string name;
    std::vector<CifItem> items;
};

struct CifOutline {
    explicit CifOutline(AtomRows& rows) : atoms(rows) {}

    std::vector<CifBlock> blocks, frames;
    std::vector<CifItem>* items = nullptr;  // of the block or frame being read
    AtomRows& atoms;
    bool table_found = false;  // the first block's atom table was met
    bool in_table = false;     // the loop being read is the atom table

    void add(CifItem item) {
        in_table = false;
        items->push_back(std::move(item));
    }
    void start_block(std::string name) {
        blocks.push_back({std::move(name), {}});
        items = &blocks.back().items;
        in_table = false;
    }
};

std::string_view view_of(const char* begin, size_t size) { return std::string_view(begin, size); }

// The text as gemmi's grammar reads it, without counting lines and columns as it goes: the
// column, which the grammar asks for only at a text field's ';', is counted back to the line's
// start, and a place's line only for a message.
class CifInput : public pegtl::memory_input<pegtl::tracking_mode::lazy> {
public:
    using memory_input::memory_input;
    size_t column() const noexcept {
        const char* p = current();
        while (p != begin() && p[-1] != '\n') --p;
        return size_t(current() - p) + 1;
    }
};

template <typename Rule>
struct OutlineAction : pegtl::nothing<Rule> {};

template <>
struct OutlineAction<cif::rules::datablockname> {
    template <typename Input>
    static void apply(const Input& in, CifOutline& out) {
        std::string name = in.string();
        out.start_block(name.empty() ? "#" : name);  // a bare data_ (written by some programs)
    }
};
template <>
struct OutlineAction<cif::rules::str_global> {
    template <typename Input>
    static void apply(const Input&, CifOutline& out) {
        out.start_block("");
    }
};
template <>
struct OutlineAction<cif::rules::framename> {
    template <typename Input>
    static void apply(const Input& in, CifOutline& out) {
        CifItem item;
        item.kind = CifItem::FRAME;
        item.at = in.begin();
        item.frame = out.frames.size();
        out.add(std::move(item));
        out.frames.push_back({in.string(), {}});
        out.items = &out.frames.back().items;
    }
};
template <>
struct OutlineAction<cif::rules::endframe> {
    template <typename Input>
    static void apply(const Input&, CifOutline& out) {
        out.items = &out.blocks.back().items;
    }
};
template <>
struct OutlineAction<cif::rules::item_tag> {
    template <typename Input>
    static void apply(const Input& in, CifOutline& out) {
        CifItem item;
        item.at = in.begin();
        item.tag = view_of(in.begin(), in.size());
        out.add(std::move(item));
    }
};
template <>
struct OutlineAction<cif::rules::item_value> {
    template <typename Input>
    static void apply(const Input& in, CifOutline& out) {
        CifItem& pair = out.items->back();
        pair.value = view_of(in.begin(), in.size());
        pair.has_value = true;
    }
};
template <>
struct OutlineAction<cif::rules::str_loop> {
    template <typename Input>
    static void apply(const Input& in, CifOutline& out) {
        CifItem item;
        item.kind = CifItem::LOOP;
        item.at = in.begin();
        out.add(std::move(item));
    }
};
template <>
struct OutlineAction<cif::rules::loop_tag> {
    template <typename Input>
    static void apply(const Input& in, CifOutline& out) {
        CifItem& loop = out.items->back();
        loop.tags.push_back(view_of(in.begin(), in.size()));
        // The atom table: the first loop of the first block whose first tag is of atom_site.
        if (loop.tags.size() == 1 && !out.table_found && out.blocks.size() == 1 && out.items == &out.blocks[0].items &&
            gemmi::istarts_with(std::string(loop.tags[0].substr(0, 11)), "_atom_site.")) {
            out.table_found = true;
            out.in_table = true;
        }
    }
};
template <>
struct OutlineAction<cif::rules::loop_value> {
    template <typename Input>
    static void apply(const Input& in, CifOutline& out) {
        CifItem& loop = out.items->back();
        if (out.in_table) {
            if (loop.values == 0) out.atoms.columns(loop.tags);
            out.atoms.value(view_of(in.begin(), in.size()), true);
        }
        ++loop.values;
    }
};
template <>
struct OutlineAction<cif::rules::loop> {
    template <typename Input>
    static void apply(const Input& in, CifOutline& out) {
        const CifItem& loop = out.items->back();
        if (loop.values % loop.tags.size() != 0) throw pegtl::parse_error("Wrong number of values in the loop", in);
        if (out.in_table && loop.values == 0) out.atoms.columns(loop.tags);
        out.in_table = false;
    }
};

// The document's own checks, in gemmi's words and order: every pair has a value (in the blocks
// and their frames), and no block name, tag or frame name is given twice in its place.
void check_document(const CifOutline& doc, const std::string& text, const std::string& source) {
    auto fail_at = [&](const CifBlock& b, const CifItem& item, const std::string& what) {
        const size_t line = line_at(text, size_t(item.at - text.data()));
        throw std::runtime_error(source + ":" + std::to_string(line) + " in data_" + b.name + ": " + what);
    };
    std::function<void(const CifBlock&)> values_in = [&](const CifBlock& b) {
        for (const CifItem& item : b.items) {
            if (item.kind == CifItem::PAIR && !item.has_value) fail_at(b, item, std::string(item.tag) + " has no value");
            else if (item.kind == CifItem::FRAME) values_in(doc.frames[item.frame]);
        }
    };
    for (const CifBlock& b : doc.blocks) values_in(b);
    std::unordered_set<std::string> names;
    for (const CifBlock& b : doc.blocks)
        if (!names.insert(gemmi::to_lower(b.name)).second && !b.name.empty())
            throw std::runtime_error(source + ": duplicate block name: " + b.name);
    std::unordered_set<std::string> frame_names;
    for (const CifBlock& b : doc.blocks) {
        names.clear();
        frame_names.clear();
        for (const CifItem& item : b.items) {
            if (item.kind == CifItem::PAIR) {
                if (!names.insert(gemmi::to_lower(std::string(item.tag))).second)
                    fail_at(b, item, "duplicate tag " + std::string(item.tag));
            } else if (item.kind == CifItem::LOOP) {
                for (std::string_view t : item.tags)
                    if (!names.insert(gemmi::to_lower(std::string(t))).second)
                        fail_at(b, item, "duplicate tag " + std::string(t));
            } else {
                const std::string& frame = doc.frames[item.frame].name;
                if (!frame_names.insert(gemmi::to_lower(frame)).second) fail_at(b, item, "duplicate save_" + frame);
            }
        }
    }
}

// The text read once by gemmi's grammar; the atoms made from the atom table as its rows are
// read, with no document of the whole file and no structure in between.
bool read_mmcif(const std::string& name, const std::string& text, const ReadLimits& limits, const AtomFilter& filter,
                ReadResult& out) {
    AtomRows rows(text, limits);
    CifOutline doc(rows);
    try {
        CifInput in(text.data(), text.size(), name);
        pegtl::parse<cif::rules::file, OutlineAction, cif::Errors>(in, doc);
        check_document(doc, text, name);
    } catch (const std::bad_alloc&) {
        throw;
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
    const CifBlock& block = doc.blocks[0];
    if (!doc.table_found) {
        // A table of one atom written as pairs.
        std::vector<std::string_view> tags;
        for (const CifItem& item : block.items)
            if (item.kind == CifItem::PAIR && gemmi::istarts_with(std::string(item.tag.substr(0, 11)), "_atom_site."))
                tags.push_back(item.tag);
        if (!tags.empty()) {
            rows.columns(tags);
            for (const CifItem& item : block.items)
                if (item.kind == CifItem::PAIR && gemmi::istarts_with(std::string(item.tag.substr(0, 11)), "_atom_site."))
                    rows.value(item.value, false);
        }
    }
    for (const std::string* error : {&rows.table_error, &rows.row_error, &rows.making_error})
        if (!error->empty()) {
            out.error = *error;
            return false;
        }
    std::vector<char> kept;
    if (!filter_atoms(rows.atoms, rows.traces, filter, kept, out.error)) return false;
    if (rows.later_models > 0)
        out.warnings.push_back("the first model is read; " + count_of(rows.later_models, "atom_site row") +
                               " of later models " + (rows.later_models == 1 ? "is" : "are") + " not");
    std::string title;
    for (const CifItem& item : block.items)
        if (item.kind == CifItem::PAIR && gemmi::iequal(std::string(item.tag), "_struct.title")) {
            if (!is_null(item.value)) title = as_string(item.value);
            break;
        }
    auto where_of = [&](size_t record) { return row_where(text, rows.places[record]); };
    auto element_taken_from = [&](size_t record) {
        auto it = std::lower_bound(rows.unknown_symbols.begin(), rows.unknown_symbols.end(),
                                   std::make_pair(record, std::string_view()));
        return "type_symbol '" + std::string(it != rows.unknown_symbols.end() ? it->second : "?") + "'";
    };
    return finish(rows.atoms, rows.traces, kept, filter, where_of, element_taken_from, title, limits, out);
}

}  // namespace

bool reads_with_gemmi(const std::string& format) {
    return format == "pdb" || format == "ent" || format == "cif" || format == "mmcif";
}

bool read_unpacked(const MoleculeInput& input, std::string& text, bool& packed, std::string& error) {
    if (input.bytes) {
        packed = is_gzip(*input.bytes);
        if (!packed || unpack_one_member(*input.bytes, text)) return true;
        text.clear();
        return unpack(*input.bytes, text, error);
    }
    packed = input.gzipped;
    if (!packed) {
        // gzip's first two bytes, whatever the name says.
        char magic[2] = {0, 0};
        if (FILE* f = std::fopen(input.path.c_str(), "rb")) {
            packed = std::fread(magic, 1, 2, f) == 2 && is_gzip(std::string(magic, 2));
            std::fclose(f);
        }
    }
    return !packed || read_text(input.path, true, text, error);
}

bool read_with_gemmi(const MoleculeInput& input, const ReadLimits& limits, ReadResult& out, const AtomFilter& filter) {
    try {
        // Bytes given are read as they are, or unpacked when they are gzip's; a file is read
        // through zlib, which unpacks what is packed whatever its name says.
        std::string own;
        const std::string* text = &own;
        if (!input.bytes) {
            if (!read_text(input.path, input.gzipped, own, out.error)) return false;
        } else if (is_gzip(*input.bytes)) {
            if (!unpack_one_member(*input.bytes, own)) {
                own.clear();
                if (!unpack(*input.bytes, own, out.error)) return false;
            }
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
        return cif ? read_mmcif(input.name, *text, limits, filter, out) : read_pdb(input.name, *text, limits, filter, out);
    } catch (const std::bad_alloc&) {
        out.molecules.clear();
        out.state_molecules.clear();
        out.error = "not enough memory to read the file";
        return false;
    } catch (const std::exception& e) {
        out.molecules.clear();
        out.state_molecules.clear();
        out.error = std::string("cannot be read: ") + e.what();
        return false;
    } catch (...) {
        out.molecules.clear();
        out.state_molecules.clear();
        out.error = "cannot be read: the structure reader failed";
        return false;
    }
}

}  // namespace host
