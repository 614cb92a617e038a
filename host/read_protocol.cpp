// The reader process's answer on its pipe: a ReadResult in a simple binary form. Both ends are
// the same build on the same machine, so numbers go in native byte order and doubles bit for
// bit (the host's records are the same as when it read the file itself). Every length is checked
// against what is left, so a reader that died mid-answer gives a clean refusal, never a wrong
// molecule.
#include <cstring>

#include "host/readers.h"

namespace host {

namespace {

constexpr char MAGIC[8] = {'M', 'O', 'L', 'R', 'E', 'A', 'D', '1'};
constexpr char END[4] = {'E', 'N', 'D', '.'};

class Writer {
public:
    template <class T>
    void put(T v) {
        out_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void text(const std::string& s) {
        put(uint32_t(s.size()));
        out_ += s;
    }
    void raw(const char* p, size_t n) { out_.append(p, n); }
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
    Writer w;
    w.raw(MAGIC, sizeof MAGIC);
    w.text(r.error);
    w.put(int32_t(r.molecules_read));
    w.put(uint32_t(r.warnings.size()));
    for (const std::string& s : r.warnings) w.text(s);
    w.put(uint32_t(r.molecules.size()));
    for (const ReadMolecule& m : r.molecules) {
        w.text(m.title);
        w.put(uint32_t(m.atoms.size()));
        for (const ReadAtom& a : m.atoms) {
            w.put(a.x);
            w.put(a.y);
            w.put(a.z);
            w.put(uint32_t(a.atomic_number));
            w.text(a.name);
            w.text(a.residue);
            w.text(a.residue_name);
            w.put(int32_t(a.residue_number));
            w.put(a.insertion_code);
            w.text(a.chain);
            w.put(int32_t(a.serial));
        }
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
        // An atom takes at least 3 doubles, 4 lengths, 4 numbers and a byte: 53 bytes.
        if (!r.text(m.title) || !r.count(n, 53)) return false;
        m.atoms.resize(n);
        for (ReadAtom& a : m.atoms) {
            uint32_t z = 0;
            int32_t number = 0, serial = 0;
            if (!r.get(a.x) || !r.get(a.y) || !r.get(a.z) || !r.get(z) || !r.text(a.name) || !r.text(a.residue) ||
                !r.text(a.residue_name) || !r.get(number) || !r.get(a.insertion_code) || !r.text(a.chain) ||
                !r.get(serial))
                return false;
            a.atomic_number = z;
            a.residue_number = number;
            a.serial = serial;
        }
    }
    if (!r.expect(END, sizeof END) || !r.at_end()) return false;
    out = std::move(d);
    return true;
}

}  // namespace host
