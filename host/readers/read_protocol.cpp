// The reader process's answer on its pipe: a ReadResult in a simple binary form. Both ends are
// the same build on the same machine, so numbers go in native byte order and doubles bit for
// bit (the host's records are the same as when it read the file itself). Every length is checked
// against what is left, so a reader that died mid-answer gives a clean refusal, never a wrong
// molecule.
#include <cstring>

#include "host/readers/reading.h"

namespace host {

namespace {

constexpr char MAGIC[8] = {'M', 'O', 'L', 'R', 'E', 'A', 'D', '2'};
constexpr char END[4] = {'E', 'N', 'D', '.'};

// An atom on the pipe: its numbers in one fixed block (x, y, z as doubles; atomic number,
// residue number and serial as 32-bit numbers; the lengths of its four texts, name, residue,
// residue name and chain; the insertion code), then the bytes of those texts. A 10 000-atom
// file is a megabyte of these, written and read on the way to every picture of it.
constexpr size_t ATOM_BLOCK_BYTES = 3 * 8 + 3 * 4 + 4 * 4 + 1;  // 53

class Writer {
public:
    void reserve(size_t n) { out_.reserve(n); }
    template <class T>
    void put(T v) {
        out_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void text(const std::string& s) {
        put(uint32_t(s.size()));
        out_ += s;
    }
    void raw(const char* p, size_t n) { out_.append(p, n); }
    void atom(const ReadAtom& a) {
        const std::string* texts[4] = {&a.name, &a.residue, &a.residue_name, &a.chain};
        char block[ATOM_BLOCK_BYTES];
        char* at = block;
        auto pack = [&at](const void* p, size_t n) {
            std::memcpy(at, p, n);
            at += n;
        };
        const uint32_t z = uint32_t(a.atomic_number);
        const int32_t number = int32_t(a.residue_number), serial = int32_t(a.serial);
        pack(&a.x, 8);
        pack(&a.y, 8);
        pack(&a.z, 8);
        pack(&z, 4);
        pack(&number, 4);
        pack(&serial, 4);
        for (const std::string* t : texts) {
            const uint32_t n = uint32_t(t->size());
            pack(&n, 4);
        }
        pack(&a.insertion_code, 1);
        out_.append(block, ATOM_BLOCK_BYTES);
        for (const std::string* t : texts) out_ += *t;
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    template <class T>
    bool get(T& v) {
        if (in_.size() - at_ < sizeof v) return false;
        std::memcpy(&v, in_.data() + at_, sizeof v);
        at_ += sizeof v;
        return true;
    }
    bool text(std::string& s) {
        uint32_t n = 0;
        if (!get(n) || in_.size() - at_ < n) return false;
        s.assign(in_, at_, n);
        at_ += n;
        return true;
    }
    bool atom(ReadAtom& a) {
        if (in_.size() - at_ < ATOM_BLOCK_BYTES) return false;
        const char* at = in_.data() + at_;
        auto unpack = [&at](void* p, size_t n) {
            std::memcpy(p, at, n);
            at += n;
        };
        uint32_t z = 0, lengths[4];
        int32_t number = 0, serial = 0;
        unpack(&a.x, 8);
        unpack(&a.y, 8);
        unpack(&a.z, 8);
        unpack(&z, 4);
        unpack(&number, 4);
        unpack(&serial, 4);
        unpack(lengths, sizeof lengths);
        unpack(&a.insertion_code, 1);
        at_ += ATOM_BLOCK_BYTES;
        size_t texts = 0;
        for (uint32_t n : lengths) texts += n;
        if (in_.size() - at_ < texts) return false;
        std::string* into[4] = {&a.name, &a.residue, &a.residue_name, &a.chain};
        for (int k = 0; k < 4; ++k) {
            into[k]->assign(in_, at_, lengths[k]);
            at_ += lengths[k];
        }
        a.atomic_number = z;
        a.residue_number = number;
        a.serial = serial;
        return true;
    }
    bool expect(const char* p, size_t n) {
        if (in_.size() - at_ < n || std::memcmp(in_.data() + at_, p, n) != 0) return false;
        at_ += n;
        return true;
    }
    // A count of items that each take at least `least` bytes, so that a corrupt count cannot
    // make the host reserve more than the answer could hold.
    bool count(uint32_t& n, size_t least) {
        return get(n) && n <= (in_.size() - at_) / least;
    }
    bool at_end() const { return at_ == in_.size(); }

private:
    const std::string& in_;
    size_t at_ = 0;
};

}  // namespace

std::string encode_result(const ReadResult& r) {
    size_t bytes = sizeof MAGIC + 4 + r.error.size() + 4 + 4 + 4 + sizeof END;
    for (const std::string& s : r.warnings) bytes += 4 + s.size();
    for (const ReadMolecule& m : r.molecules) {
        bytes += 4 + m.title.size() + 4;
        for (const ReadAtom& a : m.atoms)
            bytes += ATOM_BLOCK_BYTES + a.name.size() + a.residue.size() + a.residue_name.size() + a.chain.size();
    }
    Writer w;
    w.reserve(bytes);
    w.raw(MAGIC, sizeof MAGIC);
    w.text(r.error);
    w.put(int32_t(r.molecules_read));
    w.put(uint32_t(r.warnings.size()));
    for (const std::string& s : r.warnings) w.text(s);
    w.put(uint32_t(r.molecules.size()));
    for (const ReadMolecule& m : r.molecules) {
        w.text(m.title);
        w.put(uint32_t(m.atoms.size()));
        for (const ReadAtom& a : m.atoms) w.atom(a);
    }
    w.raw(END, sizeof END);
    return w.take();
}

bool decode_result(const std::string& bytes, ReadResult& out) {
    Reader r(bytes);
    ReadResult d;
    int32_t molecules_read = 0;
    uint32_t n = 0;
    if (!r.expect(MAGIC, sizeof MAGIC) || !r.text(d.error) || !r.get(molecules_read) || !r.count(n, 4)) return false;
    d.molecules_read = molecules_read;
    d.warnings.resize(n);
    for (std::string& s : d.warnings)
        if (!r.text(s)) return false;
    if (!r.count(n, 8)) return false;
    d.molecules.resize(n);
    for (ReadMolecule& m : d.molecules) {
        if (!r.text(m.title) || !r.count(n, ATOM_BLOCK_BYTES)) return false;
        m.atoms.resize(n);
        for (ReadAtom& a : m.atoms)
            if (!r.atom(a)) return false;
    }
    if (!r.expect(END, sizeof END) || !r.at_end()) return false;
    out = std::move(d);
    return true;
}

}  // namespace host
