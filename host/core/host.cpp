// The host core: the records in the real memory, the memory pool, the message area and its
// transcript, the session's input events, marks, and the service of every request code.
#include "host/core/host.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace host {
namespace {

using pc::FarPtr;

// Host records from 3000h up; the memory pool from 7000h to the video memory at A000h.
constexpr uint32_t RECORDS_FIRST = uint32_t(pc::HOST_FIRST_SEG) * 16;
// The pool starts at this fixed address however few records there are, so a block's address never
// depends on the size of the molecules.
constexpr uint32_t POOL_FIRST = 0x70000;
constexpr uint32_t POOL_END = uint32_t(pc::HOST_END_SEG) * 16;
// The loaders refuse a state whose records take more than the record area, so that writing the
// records of a state they gave never fails.
static_assert(POOL_FIRST - RECORDS_FIRST == RECORD_AREA_BYTES);

// Gives the normalized far pointer: the offset is 0 to 15 and the segment carries the rest, so
// 70010h becomes 7001:0000. A record on a paragraph boundary therefore has offset 0, which lets
// its segment alone name it.
FarPtr far_of(uint32_t linear) { return {uint16_t(linear & 15), uint16_t(linear >> 4)}; }
// Rounds up to a multiple of 16 and gives bytes, not a number of paragraphs: 484 becomes 496, 16
// stays 16, and 0 stays 0.
uint32_t paragraphs(uint32_t bytes) { return (bytes + 15) & ~15u; }

// Keeps a transcript entry on one line whatever the program sent. Bytes from 80h up pass
// unchanged; the cast to unsigned char matters because a signed char would make them negative and
// so send them down the hex branch.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string far_text(FarPtr p) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", p.seg, p.off);
    return buf;
}

}  // namespace

// Reads the copy taken when the request arrived, before it was served. Slot 0 therefore still
// holds what the program put there, not a pointer the service stored later.
FarPtr LoggedRequest::slot(int k) const {
    uint32_t v = 0;
    std::memcpy(&v, block.data() + rec::slot_offset(k), 4);
    return FarPtr::from_u32(v);
}

Host::Host(HostState state) : state_(std::move(state)) {
    // Every row is kept at exactly 80 characters, since show_text writes into it by column index.
    for (auto& r : rows_) r.assign(80, ' ');
}

void Host::set_session(Session session) {
    // Each trigger's fired flag comes in with the new session, so a session handed over with fired
    // triggers keeps them silent.
    session_ = std::move(session);
    next_step_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Records

void Host::write_records() {
    uint32_t at = RECORDS_FIRST;
    // Hands out the record area from the bottom up, each record on its own paragraph and filled
    // with zeros. The zeros count: links and fields that are not written later read as null. A
    // record that ends exactly at the pool's start still fits.
    auto take = [&](uint32_t bytes) {
        uint32_t p = at;
        at += paragraphs(bytes);
        if (at > POOL_FIRST) throw std::runtime_error("the molecules do not fit the host's record area");
        pc::fill_bytes(far_of(p), 0, bytes);
        return p;
    };
    // headers_ runs parallel to state_.molecules by index, so a repeated call has to start it
    // afresh.
    headers_.clear();

    // The communication area is placed first but filled last, because it points to tables whose
    // addresses are not known yet.
    uint32_t comm = take(sizeof(rec::PC_COMM_AREA));
    uint32_t window = take(sizeof(rec::PC_WINDOW));
    pc::write_bytes(far_of(window), &state_.window, sizeof state_.window);
    // The record takes its room either way; without a window only the pointer given to programs is
    // null. This keeps the layout, and the sum in record_bytes, the same in both cases.
    window_record_ = state_.has_window ? far_of(window) : FarPtr{};

    // With no atom types the table still gets room for one, so its pointer names a record of its
    // own. record_bytes counts the same minimum.
    uint32_t atypes = take(uint32_t(sizeof(rec::PC_ATYPE) * std::max<size_t>(1, state_.atom_types.size())));
    for (size_t i = 0; i < state_.atom_types.size(); ++i) {
        rec::PC_ATYPE t{};
        t.radius = state_.atom_types[i].radius;
        pc::write_bytes(far_of(atypes + uint32_t(i * sizeof t)), &t, sizeof t);
    }

    // Molecule table blocks, ten slots each, then one header per molecule at offset 0 of its
    // own segment (the segment is the molecule's name in pick events), then its atom blocks.
    size_t n = state_.molecules.size();
    // Rounds up: with ten slots a block, 10 molecules need 1 block, 11 need 2, and none need 0.
    size_t n_blocks = (n + rec::MOL_SLOTS - 1) / rec::MOL_SLOTS;
    std::vector<uint32_t> blocks;
    for (size_t b = 0; b < n_blocks; ++b) blocks.push_back(take(sizeof(rec::PC_MOL_TABLE_BLOCK)));
    // The link to the next block is the first four bytes of a block. The last block is not touched
    // here and keeps the null link from take.
    for (size_t b = 0; b + 1 < n_blocks; ++b) pc::poke_far(far_of(blocks[b]), far_of(blocks[b + 1]));

    for (size_t i = 0; i < n; ++i) {
        Molecule& m = state_.molecules[i];
        uint32_t h = take(sizeof(rec::PC_MOL_HEADER));
        FarPtr hp = far_of(h);
        // The number is stored back into the state, so a later call keeps it. A number given
        // beforehand also stays, even where the header stands at another segment; lookups
        // therefore compare mol_seg and not the header's address.
        if (m.mol_seg == 0) m.mol_seg = int16_t(hp.seg);
        if (m.mol_id == 0) m.mol_id = int16_t(i + 1);
        headers_.push_back(hp);
        // Slots of four bytes follow the four-byte link. The twelfth molecule (i = 11) goes to
        // block 1, slot 1, at offset 8.
        pc::poke_far(far_of(blocks[i / rec::MOL_SLOTS] + 4 + 4 * uint32_t(i % rec::MOL_SLOTS)), hp);

        rec::PC_MOL_HEADER hdr{};
        hdr.mol_id = m.mol_id;
        hdr.n_atoms = int16_t(m.atoms.size());
        hdr.mol_seg = m.mol_seg;
        uint32_t prev = 0;
        for (size_t a0 = 0; a0 < m.atoms.size(); a0 += rec::ATOMS_PER_BLOCK) {
            uint32_t blk = take(sizeof(rec::PC_ATOM_BLOCK));
            // The first atom block hangs on the header, each later one on the block before it.
            // Zero can mean "no block yet" because records start far above address 0.
            if (prev) pc::poke_far(far_of(prev), far_of(blk));
            else hdr.atom_blocks = far_of(blk).to_u32();
            for (size_t k = 0; k < rec::ATOMS_PER_BLOCK && a0 + k < m.atoms.size(); ++k) {
                const Atom& a = m.atoms[a0 + k];
                rec::PC_ATOM r{a.x, a.y, a.z, a.type, a.colour, 0};
                // Atoms of 16 bytes follow the four-byte link: the third (k = 2) stands at offset
                // 36.
                pc::write_bytes(far_of(blk + 4 + 16 * uint32_t(k)), &r, sizeof r);
            }
            prev = blk;
        }
        // Written only now, since the header's pointer to the first atom block is set in the loop.
        // A molecule without atoms keeps a null pointer there.
        pc::write_bytes(hp, &hdr, sizeof hdr);
    }

    rec::PC_COMM_AREA c{};
    c.mol_table = n_blocks ? far_of(blocks[0]).to_u32() : 0;
    c.atype_table = far_of(atypes).to_u32();
    c.n_atypes = int16_t(state_.atom_types.size());
    c.n_mols = int16_t(n);
    pc::write_bytes(far_of(comm), &c, sizeof c);
    comm_area_ = state_.has_comm_area ? far_of(comm) : FarPtr{};
    records_end_ = at;
}

// The pointer leads into state_.molecules, so it holds only until that vector changes. Null when
// no molecule has the segment.
const Molecule* Host::molecule_by_seg(int16_t seg) const {
    for (const auto& m : state_.molecules) {
        if (m.mol_seg == seg) return &m;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Memory pool: first fit over the pool's free stretches, paragraph granular.

FarPtr Host::pool_alloc(uint16_t size) {
    // Counted before any check, so refused requests also move the number that fail_allocation
    // compares with. Counting starts at 1, so the default of 0 refuses none.
    ++alloc_count_;
    if (alloc_count_ == fail_nth_) return {};
    // A request for 0 bytes still takes one paragraph, which gives it an address of its own to
    // free later.
    uint32_t bytes = paragraphs(std::max<uint32_t>(size, 1));
    uint32_t in_use = 0;
    for (const auto& [at, n] : pool_used_) in_use += n;
    // The limit is compared with the rounded sizes: two blocks of 1 byte count as 32.
    if (in_use + bytes > pool_limit_) return {};
    uint32_t candidate = POOL_FIRST;
    for (const auto& [at, n] : pool_used_) {
        // The map is ordered by address, so this finds the lowest gap that is large enough. With
        // 32 bytes used at 70000h and 16 at 70040h, a request for 32 moves to 70020h, ends exactly
        // at 70040h and stops there.
        if (at >= candidate + bytes) break;
        candidate = std::max(candidate, at + n);
    }
    if (candidate + bytes > POOL_END) return {};
    pool_used_[candidate] = bytes;
    return far_of(candidate);
}

bool Host::pool_free(FarPtr p) {
    // Looked up by linear address, so it does not matter how the program splits it into segment
    // and offset. The address must be a block's start; one inside a block is not found.
    auto it = pool_used_.find(pc::to_linear(p).addr);
    if (it == pool_used_.end()) return false;
    pool_used_.erase(it);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Message area and transcript

void Host::note(const std::string& line) { transcript_.push_back(line); }

void Host::warn(const std::string& line) {
    note("host: " + line);
    if (on_warning) on_warning(line);
}

void Host::show_text(int x, int y, const std::string& text) {
    // The text is kept as sent before anything is clipped; only the transcript line is escaped.
    shown_.push_back(text);
    shown_places_.push_back({x, y, text});
    char where[24];
    std::snprintf(where, sizeof where, "[%d,%d] ", x, y);
    note(where + escaped(text));
    // Text on a row outside the area is not drawn, but it is still recorded and can still set off
    // triggers.
    if (y >= 0 && y < int(rows_.size())) {
        int col = x;
        for (char c : text) {
            // Control characters take no column, so the text after them closes up. Text past
            // column 79 is clipped, not wrapped to the next row.
            if (static_cast<unsigned char>(c) < 0x20) continue;
            if (col >= 0 && col < 80) rows_[y][col] = c;
            ++col;
        }
    }
    // Each trigger fires once. Its key is pushed while the request is still being served, so it
    // waits in the buffer when the program goes on.
    for (auto& t : session_.triggers) {
        if (!t.fired && text.find(t.when_shown) != std::string::npos) {
            t.fired = true;
            pc::keyboard_push(t.ascii, t.scan);
        }
    }
}

// Blanks only the rows; the shown texts and the transcript keep their history.
void Host::clear_messages() {
    for (auto& r : rows_) r.assign(80, ' ');
    note("[clear]");
}

std::string Host::message_row(int y) const {
    if (y < 0 || y >= int(rows_.size())) return {};
    // Trailing blanks are cut from a copy, so a blank row reads as an empty string, just like a
    // row outside the area.
    std::string r = rows_[y];
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

std::string Host::transcript_text() const {
    std::string s;
    for (const auto& l : transcript_) s += l + "\n";
    return s;
}

std::vector<uint16_t> Host::request_codes() const {
    std::vector<uint16_t> codes;
    for (const auto& r : log_) codes.push_back(r.code);
    return codes;
}

// ---------------------------------------------------------------------------------------------
// Session

void Host::push_leading_keys() {
    // Moves the keys at the session's current place into the keyboard buffer, up to the first step
    // of another kind. Keys behind that step wait until it has been used.
    while (next_step_ < session_.steps.size() && session_.steps[next_step_].kind == Step::KEY) {
        const Step& k = session_.steps[next_step_++];
        // The step is used up even when the buffer is full; the key is not tried again.
        if (!pc::keyboard_push(k.ascii, k.scan)) warn("the keyboard buffer is full; a key of " + k.source + " was lost");
    }
}

bool Host::next_step(Step::Kind kind, Step& out) {
    push_leading_keys();
    // With an interactive user, the session's steps other than keys are not looked at.
    if (interactive_input) return interactive_input(kind, out);
    if (next_step_ >= session_.steps.size()) return false;
    const Step& s = session_.steps[next_step_];
    // A step of another kind stays in place for the request it belongs to. If a TEXT step is next
    // and the program asks for INPUT, this request gets nothing and the later text request still
    // finds its answer.
    if (s.kind != kind) return false;
    out = s;
    ++next_step_;
    return true;
}

void Host::key_wait() {
    push_leading_keys();
    Step key;
    // The user is asked only if the session's keys left the buffer empty. If the user gives
    // nothing, the Enter below follows, so the waiting program is not left without a key.
    if (interactive_input && pc::keyboard_empty() && interactive_input(Step::KEY, key)) pc::keyboard_push(key.ascii, key.scan);
    if (pc::keyboard_empty()) {
        note("[key wait: Enter]");
        pc::keyboard_push('\r', 0x1C);
    }
}

void Host::attach_direct() {
    // Both callbacks hold this object's address, so the Host must outlive their use.
    pc::set_direct_host([this](FarPtr block) { serve(block); });
    pc::set_key_wait([this] { key_wait(); });
}

// ---------------------------------------------------------------------------------------------
// Services

void Host::serve(FarPtr block) {
    LoggedRequest logged;
    // Copied before serving, because some services overwrite slot 0 of the block.
    pc::read_bytes(block, logged.block.data(), logged.block.size());
    logged.code = pc::peek16(block);
    log_.push_back(logged);
    push_leading_keys();

    // The slots hold far pointers. arg gives the pointer itself, and arg16 reads the value it
    // points to. The two results differ likewise: result16 writes through the pointer in slot 0,
    // while result_ptr replaces slot 0 itself. Mixing them up would write to a wrong address.
    auto arg = [&](int k) { return pc::peek_far(block + rec::slot_offset(k)); };
    auto arg16 = [&](int k) { return int16_t(pc::peek16(arg(k))); };
    auto result16 = [&](int16_t v) { pc::poke16(arg(0), uint16_t(v)); };
    auto result_ptr = [&](FarPtr p) { pc::poke_far(block + rec::slot_offset(0), p); };

    switch (logged.code) {
    case rec::ALLOC_MEMORY: {
        // The cast back to unsigned restores sizes above 32767: 40000 is read as -25536 and
        // becomes 40000 again.
        uint16_t size = uint16_t(arg16(1));
        FarPtr p = pool_alloc(size);
        if (p.is_null()) note("[alloc " + std::to_string(size) + " refused]");
        result_ptr(p);
        break;
    }
    case rec::FREE_MEMORY: {
        // Slot 1 is the block's own address here, not a pointer to a variable that holds it.
        FarPtr p = arg(1);
        if (pool_free(p)) {
            result16(0);
        } else {
            ++pool_errors_;
            warn("PC_FREE_MEMORY of " + far_text(p) + ", which is not an allocated block (freed twice or never given); ignored");
            result16(-1);
        }
        break;
    }
    case rec::REFRESH_DISPLAY:
        note("[refresh display " + std::to_string(arg16(1)) + "]");
        result16(0);
        break;
    case rec::SHOW_TEXT:
        show_text(arg16(1), arg16(2), pc::read_string(arg(3), 512));
        break;
    case rec::GET_INPUT: {
        Step s;
        // These values reach the program when no event comes: choice -1 and no pick.
        int16_t choice = -1, seg = 0, r7 = 0;
        int32_t index = 0;
        if (next_step(Step::INPUT, s)) {
            choice = s.choice;
            seg = s.mol_seg;
            index = s.atom_index;
            r7 = s.r7;
            // A pick by number takes precedence over a segment and index in the step. Molecule 2,
            // atom 5 becomes the segment of molecules[1] and index 4. If the molecule does not
            // exist, the pick is dropped but the choice still goes through.
            if (s.pick_molecule > 0) {
                if (size_t(s.pick_molecule) <= state_.molecules.size()) {
                    seg = state_.molecules[s.pick_molecule - 1].mol_seg;
                    index = s.pick_atom - 1;
                } else {
                    warn(s.source + ": there is no molecule " + std::to_string(s.pick_molecule));
                    seg = 0;
                }
            }
        } else {
            note("[input: the session has no more events; leave]");
        }
        // All seven output variables are written even without an event, so the program finds no
        // values left from an earlier call.
        pc::poke16(arg(1), 0);
        pc::poke16(arg(2), 0);
        pc::poke16(arg(3), uint16_t(choice));
        pc::poke16(arg(4), 0);
        pc::poke16(arg(5), uint16_t(seg));
        pc::poke32(arg(6), uint32_t(index));
        pc::poke16(arg(7), uint16_t(r7));
        note("[input mode " + std::to_string(arg16(10)) + ": choice " + std::to_string(choice) +
             (seg ? ", pick " + std::to_string(seg) + ":" + std::to_string(index) : std::string()) + "]");
        result16(0);
        break;
    }
    case rec::CREATE_HANDLE:
        // 0 is "no handle" to the programs: the counter wraps past it.
        if (next_handle_ == 0) next_handle_ = 1;
        result16(next_handle_++);
        break;
    case rec::SELECT_HANDLE:
    case rec::DELETE_HANDLE:
        // No handles are tracked, so any number is accepted.
        result16(0);
        break;
    case rec::GET_WINDOW:
        // Window 1 is the only one. Its pointer is also null when the state has no window or
        // write_records has not run.
        result_ptr(arg16(1) == 1 ? window_record_ : FarPtr{});
        break;
    case rec::GET_MOL_HANDLE: {
        int16_t seg = arg16(1);
        FarPtr h{};
        for (size_t i = 0; i < state_.molecules.size() && i < headers_.size(); ++i) {
            if (state_.molecules[i].mol_seg == seg) h = headers_[i];
        }
        result_ptr(h);
        break;
    }
    case rec::MARK_ATOM: {
        FarPtr handle = arg(1);
        // The segment stays 0 when the handle matches no header; the mark is recorded all the
        // same.
        Mark m{0, int32_t(pc::peek32(arg(3))), arg16(2), arg16(4)};
        for (size_t i = 0; i < headers_.size(); ++i) {
            if (headers_[i] == handle) m.mol_seg = state_.molecules[i].mol_seg;
        }
        marks_.push_back(m);
        note("[mark " + std::to_string(m.mark) + " on molecule " + std::to_string(m.mol_seg) + " atom index " +
             std::to_string(m.atom_index) + "]");
        // This result is four bytes wide, unlike the two of result16.
        pc::poke32(arg(0), 0);
        break;
    }
    case rec::CLEAR_MESSAGES:
        clear_messages();
        break;
    case rec::WAIT_CONTINUE: {
        ++waits_;
        note("[wait for continue]");
        if (on_wait_continue) on_wait_continue();
        Step s;
        // The answer is not looked at: a session without a CONTINUE step goes on at once, and an
        // interactive user holds the program here until acting.
        next_step(Step::CONTINUE, s);
        break;
    }
    case rec::RESTORE_DISPLAY:
        note("[restore display " + std::to_string(arg16(1)) + "]");
        result16(0);
        break;
    case rec::ERROR_NOTICE:
        note("[error notice]");
        break;
    case rec::GET_WINDOW_TRANSFORM:
        pc::write_bytes(arg(2), &state_.window_transform, sizeof state_.window_transform);
        result16(0);
        break;
    case rec::GET_MOL_TRANSFORM: {
        const Molecule* m = molecule_by_seg(arg16(1));
        if (m) {
            pc::write_bytes(arg(2), &m->transform, sizeof m->transform);
            result16(0);
        } else {
            // The program's transform buffer is left untouched in this case; only the result tells
            // it so.
            warn("PC_GET_MOL_TRANSFORM for segment " + std::to_string(arg16(1)) + ", which names no molecule");
            result16(-1);
        }
        break;
    }
    case rec::GET_PLOTTER_PORT:
        pc::poke16(arg(0), uint16_t(state_.plotter_port));
        break;
    case rec::GET_MOL_PATH: {
        // At most 64 bytes, as DOS paths go. A longer setting is not cut to a shorter path that
        // could name another directory: its first 64 bytes arrive without a NUL, which the
        // program knows for a path too long.
        const std::string& path = state_.mol_path;
        // A path of 63 characters gets its NUL as the 64th byte; one of 64 fills the buffer and
        // gets none.
        size_t n = std::min<size_t>(path.size(), 64);
        pc::write_bytes(arg(1), path.data(), n);
        if (n < 64) pc::poke8(arg(1) + uint32_t(n), 0);
        break;
    }
    case rec::QUERY_COMM_AREA:
        result_ptr(comm_area_);
        break;
    case rec::GET_IMAGE_ORDER:
        result16(state_.image_order);
        break;
    case rec::READ_TEXT: {
        int16_t max = arg16(2);
        Step s;
        // -1 stands for ^Z, which keeps it apart from an empty line, whose length is 0. A
        // cancelled step is used up like any other.
        int16_t r = -1;
        std::string text;
        if (next_step(Step::TEXT, s)) {
            if (!s.cancelled) {
                text = s.text.substr(0, size_t(std::max<int16_t>(max, 0)));
                r = int16_t(text.size());
            }
        } else {
            note("[read: the session has no text here; ^Z]");
        }
        // The program's buffer must hold max + 1 bytes, the text and its NUL. On ^Z the text
        // passed is empty.
        if (max >= 0) pc::write_string(arg(1), text, size_t(max) + 1);
        note(r < 0 ? std::string("[read: ^Z]") : "[read: \"" + escaped(text) + "\"]");
        result16(r);
        break;
    }
    case rec::UNMARK_MOLECULE: {
        int16_t seg = arg16(1);
        // Drops every mark of the molecule, whatever its atom or style.
        std::erase_if(marks_, [seg](const Mark& m) { return m.mol_seg == seg; });
        note("[unmark molecule " + std::to_string(seg) + "]");
        result16(0);
        break;
    }
    case rec::GET_DISPLAY_PAGE:
        result16(state_.display_page);
        break;
    case rec::GET_PEN_SPEED:
        pc::poke16(arg(0), uint16_t(state_.pen_speed));
        break;
    // Nothing is written to the program's result here, as the meaning of its slots is unknown.
    default: {
        char code[8];
        std::snprintf(code, sizeof code, "%02Xh", logged.code);
        warn(std::string("request with unknown service code ") + code + "; ignored");
        break;
    }
    }
    // Reached after every case, unknown codes included, once the results are in place.
    if (on_served) on_served();
}

// Repeats the sums of write_records without writing anything. A change to a record or its order of
// allocation there has to be matched here, or the loaders' check no longer holds. Each record is
// rounded on its own, as take does; rounding only the total would come out too small.
uint32_t record_bytes(const HostState& state) {
    size_t n = state.molecules.size();
    uint32_t bytes = paragraphs(sizeof(rec::PC_COMM_AREA)) + paragraphs(sizeof(rec::PC_WINDOW)) +
                     paragraphs(sizeof(rec::PC_ATYPE) * std::max<size_t>(1, state.atom_types.size())) +
                     uint32_t((n + rec::MOL_SLOTS - 1) / rec::MOL_SLOTS) * paragraphs(sizeof(rec::PC_MOL_TABLE_BLOCK));
    for (const Molecule& m : state.molecules)
        bytes += paragraphs(sizeof(rec::PC_MOL_HEADER)) +
                 uint32_t((m.atoms.size() + rec::ATOMS_PER_BLOCK - 1) / rec::ATOMS_PER_BLOCK) *
                     paragraphs(sizeof(rec::PC_ATOM_BLOCK));
    return bytes;
}

// Leaves out the molecule's slot in the table blocks, which record_bytes counts apart. For 31
// atoms it adds two atom blocks, 2 x 496 = 992 bytes, to the header.
uint32_t molecule_record_bytes(size_t n_atoms) {
    return paragraphs(sizeof(rec::PC_MOL_HEADER)) +
           uint32_t((n_atoms + rec::ATOMS_PER_BLOCK - 1) / rec::ATOMS_PER_BLOCK) * paragraphs(sizeof(rec::PC_ATOM_BLOCK));
}

}  // namespace host
