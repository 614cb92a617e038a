// Open Babel as the host's reader of every chemistry format but PDB and mmCIF: each molecule
// of a file read with bond perception off, its atoms with their names and residues where the
// file has them.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <limits>
#include <sstream>
#include <streambuf>
#include <unistd.h>

#include <openbabel/atom.h>
#include <openbabel/elements.h>
#include <openbabel/mol.h>
#include <openbabel/obconversion.h>
#include <openbabel/oberror.h>
#include <openbabel/obiter.h>
#include <openbabel/residue.h>

#include "host/core/host.h"
#include "host/core/text.h"     // trimmed
#include "host/readers/reading.h"

namespace host {

namespace {

// The first line of Open Babel's last error, for a reason in our own one-line message.
std::string first_error_line(const std::string& log) {
    std::istringstream in(log);
    std::string line;
    bool after_header = false;
    while (std::getline(in, line)) {
        std::string t = trimmed(line);
        if (t.empty() || t.find_first_not_of('=') == std::string::npos) continue;
        if (t.rfind("***", 0) == 0) {
            after_header = true;
            continue;
        }
        if (after_header) return t;
    }
    return "";
}

// Open Babel writes its complaints to a stream of ours while a file is read, so that the user
// sees one line of ours instead of its banners.
class CapturedErrors {
public:
    CapturedErrors()
        : stream_(OpenBabel::obErrorLog.GetOutputStream()), level_(OpenBabel::obErrorLog.GetOutputLevel()) {
        OpenBabel::obErrorLog.SetOutputStream(&text_);
        OpenBabel::obErrorLog.SetOutputLevel(OpenBabel::obWarning);
    }
    ~CapturedErrors() {
        OpenBabel::obErrorLog.SetOutputStream(stream_);
        OpenBabel::obErrorLog.SetOutputLevel(level_);
        OpenBabel::obErrorLog.ClearLog();  // the log keeps every message otherwise
    }
    std::string reason() const { return first_error_line(text_.str()); }

private:
    std::ostringstream text_;
    std::ostream* stream_;
    OpenBabel::obMessageLevel level_;
};

// A molecule that counts its stereochemistry as already perceived. Open Babel's readers end
// every molecule with a stereo perception from the coordinates (graph symmetry, hybridisation
// by SMARTS patterns), which for a large file takes longer than reading it; spheres need no
// stereo centres, and the perception changes no atom. Every reader ends its molecule with
// EndModify, which forgets what was perceived, so the flag is set again there.
class MoleculeWithoutStereo : public OpenBabel::OBMol {
public:
    void EndModify(bool nuke_perceived_data = true) override {
        OpenBabel::OBMol::EndModify(nuke_perceived_data);
        SetChiralityPerceived();
    }
};

// A file's bytes in memory as a stream buffer, read where they are (a forked reader reads the
// host's own copy of them, a fresh reader its memory file) and as seekable as a string's.
class BytesBuffer : public std::streambuf {
public:
    explicit BytesBuffer(std::string_view bytes) {
        char* begin = const_cast<char*>(bytes.data());  // only ever read
        setg(begin, begin, begin + bytes.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
        const off_type to = base + off;
        if (to < 0 || to > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + to, egptr());
        return pos_type(to);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

// Standard input reading the file, for as long as it lives. Open Babel reads every stream but
// standard input through a filter of its own that makes DOS and old Mac line ends Unix ones,
// a character at a time: a sixth of its reading of a large SDF or MOL2 file. Such a file whose lines end plainly
// needs no such filter, so it is handed over as standard input, which the library reads as it
// is.
class FileAsStandardInput {
public:
    explicit FileAsStandardInput(std::streambuf& file) : saved_(std::cin.rdbuf(&file)), state_(std::cin.rdstate()) {
        std::cin.clear();
    }
    ~FileAsStandardInput() {
        std::cin.rdbuf(saved_);
        std::cin.clear(state_);
    }
    FileAsStandardInput(const FileAsStandardInput&) = delete;
    FileAsStandardInput& operator=(const FileAsStandardInput&) = delete;

private:
    std::streambuf* saved_;
    std::ios_base::iostate state_;
};


}  // namespace

namespace {

bool offer_only_the_format_of(const std::string& format) {
    // Open Babel loads every format it has (over a hundred plugins) the first time it is used,
    // which takes longer than drawing a protein. When the file (a reader process reads one) is
    // of one of the common formats, only its reader is offered: the build keeps a symbolic link
    // to each of those plugins in a directory of its own under molhost-formats beside the
    // executables, and the library reads its plugins from there.
    static bool prepared = false;
    if (prepared || std::getenv("BABEL_LIBDIR")) return false;
    const char* plugin = openbabel_plugin_for(format);
    if (plugin == nullptr) return false;
    const std::string file = format_plugin_path(plugin);
    if (access(file.c_str(), R_OK) != 0) return false;
    setenv("BABEL_LIBDIR", file.substr(0, file.rfind('/')).c_str(), 1);
    bool loaded = OpenBabel::OBConversion::FindFormat(format.c_str()) != nullptr;  // loads the plugin now
    unsetenv("BABEL_LIBDIR");
    prepared = true;
    return loaded;
}

}  // namespace

bool prepare_openbabel_for(const std::string& format) {
    const bool only = offer_only_the_format_of(format);
    // Any other format: every plugin is loaded at the library's first look for a format, now,
    // while the reader may still open them.
    if (!format.empty()) OpenBabel::OBConversion::FindFormat(format.c_str());
    return only;
}

bool read_with_openbabel(std::string_view bytes, const std::string& format_name, const ReadLimits& limits,
                         ReadResult& out) {
    auto fail = [&](const std::string& what) {
        out.error = what;
        return false;
    };
    OpenBabel::OBFormat* format =
        format_name.empty() ? nullptr : OpenBabel::OBConversion::FindFormat(format_name.c_str());
    if (format == nullptr) return fail("not a chemistry file format that can be read (by its extension)");

    const bool mol2 = format == OpenBabel::OBConversion::FindFormat("mol2");
    BytesBuffer source(bytes);
    if (source.sgetc() == std::streambuf::traits_type::eof()) return fail("the file is empty");
    // A file without a carriage return needs no line-end filter.
    const bool plain_line_ends = bytes.find('\r') == std::string_view::npos;
    // Only the MDL and MOL2 readers are known to leave standard input at its end as they leave
    // a filtered stream (the XYZ reader, for one, does not), and the end is how a cut molecule
    // is told.
    bool known_end = mol2;
    for (const char* id : {"sdf", "sd", "mol", "mdl"})
        known_end = known_end || format == OpenBabel::OBConversion::FindFormat(id);
    const bool unfiltered = plain_line_ends && known_end;
    std::istream own(&source);
    std::optional<FileAsStandardInput> as_standard_input;
    if (unfiltered) as_standard_input.emplace(source);
    std::istream& in = unfiltered ? std::cin : own;

    OpenBabel::OBConversion conv;
    conv.SetInFormat(format);
    // Spheres need no bonds: switch off bond perception and the bond orders that follow from
    // it, the slow part of reading a large protein.
    conv.AddOption("b", OpenBabel::OBConversion::INOPTIONS);
    conv.AddOption("s", OpenBabel::OBConversion::INOPTIONS);
    conv.SetInStream(&in, false);

    CapturedErrors captured;
    MoleculeWithoutStereo mol;
    std::vector<int> without_atoms;  // the records left out, by their number in the file
    while (conv.Read(&mol)) {
        ++out.molecules_read;
        if (mol.NumAtoms() == 0) {
            // Some readers (MOPAC's) give an empty molecule for ever once the text has ended.
            if (in.eof()) {
                --out.molecules_read;
                break;
            }
            without_atoms.push_back(out.molecules_read);
            mol.Clear();
            continue;
        }
        if (mol.NumAtoms() > size_t(std::numeric_limits<int16_t>::max()))
            return fail("molecule " + std::to_string(out.molecules_read) + " has " + std::to_string(mol.NumAtoms()) +
                        " atoms, more than a molecule can hold (32767)");
        ReadMolecule m;
        m.title = trimmed(mol.GetTitle());
        m.atoms.reserve(mol.NumAtoms());
        FOR_ATOMS_OF_MOL(a, mol) {
            ReadAtom atom;
            atom.atomic_number = a->GetAtomicNum();
            atom.x = a->GetX();
            atom.y = a->GetY();
            atom.z = a->GetZ();
            m.atoms.push_back(std::move(atom));
        }
        // Atom and residue names where the file has them (PDB, MOL2); asking an atom for its
        // residue would make Open Babel guess residues for every other kind of file.
        FOR_RESIDUES_OF_MOL(r, mol) {
            // MOL2 substructure names carry their number already ("ALA12").
            std::string name = trimmed(r->GetName()), num = std::to_string(r->GetNum());
            bool numbered = mol2 && name.size() > num.size() && name.compare(name.size() - num.size(), num.size(), num) == 0;
            std::string residue = numbered ? name : name + num;
            for (OpenBabel::OBAtom* a : r->GetAtoms()) {
                ReadAtom& atom = m.atoms.at(a->GetIdx() - 1);
                atom.name = trimmed(r->GetAtomID(a));
                atom.residue = residue;
                atom.residue_name = numbered ? name.substr(0, name.size() - num.size()) : name;
                atom.residue_number = r->GetNum();
                atom.chain = std::string(1, r->GetChain());
                if (atom.chain == " " || atom.chain == std::string(1, '\0')) atom.chain.clear();
                atom.serial = int(r->GetSerialNum(a));
            }
        }
        out.molecules.push_back(std::move(m));
        mol.Clear();
        std::string over = over_limits(limits, out);
        if (!over.empty()) return fail(over);
    }
    // Open Babel stops at the first record it cannot read; the molecules before it are no
    // reason to take the file as whole.
    if (out.molecules_read > 0 && !in.eof()) {
        std::string reason = captured.reason();
        return fail("molecule " + std::to_string(out.molecules_read + 1) + " could not be read" +
                    (reason.empty() ? "" : " (" + reason + ")"));
    }
    if (out.molecules.empty()) {
        std::string reason = captured.reason();
        return fail(out.molecules_read == 0 ? "no molecule could be read" + (reason.empty() ? "" : " (" + reason + ")")
                                            : "the file holds no atoms");
    }
    // A record without atoms is no molecule of the host: the molecules after it are numbered
    // one less than their records, which a pick by molecule number must know.
    if (!without_atoms.empty()) {
        constexpr size_t NAMED = 5;
        std::vector<std::string> named;
        for (size_t k = 0; k < without_atoms.size() && k < NAMED; ++k) named.push_back(std::to_string(without_atoms[k]));
        if (without_atoms.size() > NAMED) named.push_back(std::to_string(without_atoms.size() - NAMED) + " more");
        std::string list;
        for (size_t k = 0; k < named.size(); ++k) list += (k == 0 ? "" : k + 1 == named.size() ? " and " : ", ") + named[k];
        const bool one = without_atoms.size() == 1;
        out.warnings.push_back((one ? "record " + list + " holds" : "records " + list + " hold") + " no atoms and " +
                               (one ? "is" : "are") + " left out: the molecules are numbered without " + (one ? "it" : "them"));
    }
    return true;
}

}  // namespace host
