// Every service operation takes a request block on the stack, stores the service code, puts
// the addresses of its arguments (copies of the values, on the stack too) and of its result
// variable in the slots the service lists, and leaves all other slots as they were.
#include "foundation/host_requests.h"

#include <cstring>

#include "foundation/records.h"

namespace {

using pc::FarPtr;

// One request under way: the block and the argument variables live in one stack frame.
class Request {
public:
    // The block is pushed first and only its code is written, so a slot the service doesn't list
    // keeps whatever the stack held there.
    explicit Request(uint16_t code) : block_(frame_.push(sizeof(rec::PC_REQUEST_BLOCK))) { pc::poke16(block_, code); }
    void slot(int k, FarPtr address) { pc::poke_far(block_ + rec::slot_offset(k), address); }
    // The value goes into its own stack variable and the slot gets that variable's address. The
    // address is also returned, so a caller can read the variable again after send().
    FarPtr value16(int k, int16_t v) {
        FarPtr p = frame_.push(2);
        pc::poke16(p, uint16_t(v));
        slot(k, p);
        return p;
    }
    // Same scheme as value16 with a four-byte variable, for arguments and results that the service
    // takes as 32-bit.
    FarPtr value32(int k, int32_t v) {
        FarPtr p = frame_.push(4);
        pc::poke32(p, uint32_t(v));
        slot(k, p);
        return p;
    }
    FarPtr text(int k, const char* s) {
        size_t n = std::strlen(s) + 1;
        FarPtr p = frame_.push(uint16_t(n));
        pc::write_bytes(p, s, n);
        slot(k, p);
        return p;
    }
    // Result variables start at 0 in slot 0, so a service that writes nothing there yields 0.
    FarPtr result16() { return value16(0, 0); }
    FarPtr result32() { return value32(0, 0); }
    void send() { PC_HOST_REQUEST(block_); }
    // Reads the result slot itself, for services that answer with a far address in the slot
    // instead of writing through it. Meaningful only after send().
    FarPtr result_slot() const { return pc::peek_far(block_ + rec::slot_offset(0)); }

private:
    // frame_ must stay declared before block_: members are initialised in declaration order, and
    // block_ is pushed on frame_.
    pc::StackFrame frame_;
    FarPtr block_;
};

// Serves operations whose arguments and result are all 16-bit. Arguments fill slots from 1 in list
// order: {handle, n} puts handle in slot 1 (offset 6) and n in slot 2 (offset 10). The result is
// read while r is still alive, because its variable belongs to r's frame.
int16_t call16(uint16_t code, std::initializer_list<int16_t> args) {
    Request r(code);
    int k = 1;
    for (int16_t a : args) r.value16(k++, a);
    FarPtr result = r.result16();
    r.send();
    return int16_t(pc::peek16(result));
}

}  // namespace

// Every operation here reaches the host through this one call.
void PC_HOST_REQUEST(FarPtr block) { pc::host_request(block); }

FarPtr PC_ALLOC_MEMORY(uint16_t size) {
    Request r(rec::ALLOC_MEMORY);
    // The cast only fits value16's signature; all 16 bits survive. A size of 40000 becomes -25536
    // and is stored as 9C40h, which is 40000 again when read unsigned.
    r.value16(1, int16_t(size));
    r.send();
    return r.result_slot();
}

int16_t PC_FREE_MEMORY(FarPtr pointer) {
    Request r(rec::FREE_MEMORY);
    // The pointer being freed goes into the slot directly, not as the address of a copy.
    r.slot(1, pointer);
    FarPtr result = r.result16();
    r.send();
    return int16_t(pc::peek16(result));
}

int16_t PC_REFRESH_DISPLAY(int16_t n) { return call16(rec::REFRESH_DISPLAY, {n}); }

void PC_SHOW_TEXT(int16_t x, int16_t y, FarPtr text) {
    Request r(rec::SHOW_TEXT);
    r.value16(1, x);
    r.value16(2, y);
    r.slot(3, text);
    r.send();
}

// The copy, terminator included, lives in this function's own frame, which outlasts the nested
// request that refers to it.
void PC_SHOW_TEXT(int16_t x, int16_t y, const char* text) {
    pc::StackFrame frame;
    size_t n = std::strlen(text) + 1;
    FarPtr copy = frame.push(uint16_t(n));
    pc::write_bytes(copy, text, n);
    PC_SHOW_TEXT(x, y, copy);
}

int16_t PC_GET_INPUT(FarPtr r1, FarPtr r2, FarPtr r3, FarPtr r4, FarPtr r5, FarPtr r6, FarPtr r7, int16_t mode) {
    Request r(rec::GET_INPUT);
    const FarPtr results[7] = {r1, r2, r3, r4, r5, r6, r7};
    // The seven caller addresses fill slots 1 to 7, and the mode goes to slot 10; slots 8 and 9
    // are not set.
    for (int k = 0; k < 7; ++k) r.slot(k + 1, results[k]);
    r.value16(10, mode);
    FarPtr result = r.result16();
    r.send();
    return int16_t(pc::peek16(result));
}

int16_t PC_CREATE_HANDLE(int16_t a, int16_t b) { return call16(rec::CREATE_HANDLE, {a, b}); }
int16_t PC_SELECT_HANDLE(int16_t handle) { return call16(rec::SELECT_HANDLE, {handle}); }
int16_t PC_DELETE_HANDLE(int16_t handle, int16_t n) { return call16(rec::DELETE_HANDLE, {handle, n}); }

FarPtr PC_GET_WINDOW(int16_t window) {
    Request r(rec::GET_WINDOW);
    r.value16(1, window);
    r.send();
    return r.result_slot();
}

FarPtr PC_GET_MOL_HANDLE(int16_t mol_seg) {
    Request r(rec::GET_MOL_HANDLE);
    r.value16(1, mol_seg);
    r.send();
    return r.result_slot();
}

int32_t PC_MARK_ATOM(FarPtr handle, int16_t mark, int32_t atom_index, int16_t style) {
    Request r(rec::MARK_ATOM);
    r.slot(1, handle);
    r.value16(2, mark);
    // The atom index is the one 32-bit argument here, and the result is 32-bit too, so neither may
    // go through the 16-bit helpers.
    r.value32(3, atom_index);
    r.value16(4, style);
    FarPtr result = r.result32();
    r.send();
    return int32_t(pc::peek32(result));
}

// The temporary Request lives until the end of the full expression, so its block stays valid
// throughout send().
void PC_CLEAR_MESSAGES() { Request(rec::CLEAR_MESSAGES).send(); }
void PC_WAIT_CONTINUE() { Request(rec::WAIT_CONTINUE).send(); }
int16_t PC_RESTORE_DISPLAY(int16_t n) { return call16(rec::RESTORE_DISPLAY, {n}); }
void PC_ERROR_NOTICE() { Request(rec::ERROR_NOTICE).send(); }

// A number in slot 1, a buffer of the caller's in slot 2, a 16-bit result.
static int16_t number_and_buffer(uint16_t code, int16_t number, FarPtr buffer) {
    Request r(code);
    r.value16(1, number);
    r.slot(2, buffer);
    FarPtr result = r.result16();
    r.send();
    return int16_t(pc::peek16(result));
}

int16_t PC_GET_WINDOW_TRANSFORM(int16_t window, FarPtr buffer) {
    return number_and_buffer(rec::GET_WINDOW_TRANSFORM, window, buffer);
}

int16_t PC_GET_MOL_TRANSFORM(int16_t mol_seg, FarPtr buffer) {
    return number_and_buffer(rec::GET_MOL_TRANSFORM, mol_seg, buffer);
}

void PC_GET_PLOTTER_PORT(FarPtr out) {
    Request r(rec::GET_PLOTTER_PORT);
    // Slot 0 takes the caller's own address, so there is no local result variable to read back.
    r.slot(0, out);
    r.send();
}

void PC_GET_MOL_PATH(FarPtr buffer) {
    Request r(rec::GET_MOL_PATH);
    r.slot(1, buffer);
    r.send();
}

FarPtr PC_QUERY_COMM_AREA() {
    Request r(rec::QUERY_COMM_AREA);
    r.send();
    return r.result_slot();
}

// With an empty list only the service code and the result slot are filled.
int16_t PC_GET_IMAGE_ORDER() { return call16(rec::GET_IMAGE_ORDER, {}); }

int16_t PC_READ_TEXT(FarPtr buffer, int16_t max_length) {
    Request r(rec::READ_TEXT);
    r.slot(1, buffer);
    r.value16(2, max_length);
    FarPtr result = r.result16();
    r.send();
    return int16_t(pc::peek16(result));
}

int16_t PC_UNMARK_MOLECULE(int16_t mol_seg) { return call16(rec::UNMARK_MOLECULE, {mol_seg}); }
int16_t PC_GET_DISPLAY_PAGE() { return call16(rec::GET_DISPLAY_PAGE, {}); }

void PC_GET_PEN_SPEED(FarPtr out) {
    Request r(rec::GET_PEN_SPEED);
    r.slot(0, out);
    r.send();
}

void PC_CLEAR_LINE(int16_t line) {
    if (line >= 1 && line <= 4) {
        PC_SHOW_TEXT(rec::MESSAGE_X, int16_t(rec::LINE_Y[line]), "                                                   ");
    } else {
        PC_CLEAR_MESSAGES();
    }
}

void PC_SHOW_AND_WAIT(const char* text) {
    PC_SHOW_TEXT(rec::MESSAGE_X, int16_t(rec::LINE_Y[3]), text);
    PC_WAIT_CONTINUE();
}

void PC_ERROR_PAUSE() { PC_ERROR_NOTICE(); }

// A zero or negative count makes no pass at all.
void PC_DELAY(int16_t count) {
    // A counted loop with no timing contract; the volatile counter keeps every pass.
    volatile int16_t passes = 0;
    for (int16_t i = 0; i < count; ++i) passes = int16_t(passes + 1);
}
