// The stand-in PC: the 1 MiB real-mode memory and far pointers, the I/O port bus, the EGA
// adapter, the BIOS keyboard buffer, the DOS services the programs call, and the gateway over
// which a program hands its host requests to the host program.
//
// Both the programs and the host work on one shared region (the real memory, the adapter state,
// the DOS state). In a child run the region is a memfd that the host mapped and the child
// inherited; in one process (tests) it is an ordinary mapping of this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace pc {

// ---------------------------------------------------------------------------------------------
// Addresses

// A segmented address: offset in the low word, segment in the high word, 0:0 is null.
struct FarPtr {
    uint16_t off = 0;
    uint16_t seg = 0;

    static constexpr FarPtr from_u32(uint32_t v) { return {uint16_t(v & 0xFFFF), uint16_t(v >> 16)}; }
    constexpr uint32_t to_u32() const { return uint32_t(seg) << 16 | off; }
    constexpr bool is_null() const { return off == 0 && seg == 0; }
    // The same segment with the offset advanced; the offset wraps at 16 bits as on an 8086.
    constexpr FarPtr operator+(uint32_t delta) const { return {uint16_t(off + delta), seg}; }
    constexpr bool operator==(const FarPtr&) const = default;
};

// A physical address in the 1 MiB real memory.
struct Linear {
    uint32_t addr = 0;
    constexpr bool operator==(const Linear&) const = default;
};

constexpr uint32_t REAL_MEMORY_SIZE = 0x100000;

// The one conversion: segment x 16 + offset, wrapped at 1 MiB.
constexpr Linear to_linear(FarPtr p) { return {(uint32_t(p.seg) * 16 + p.off) & (REAL_MEMORY_SIZE - 1)}; }

// The memory map of the stand-in PC.
constexpr uint16_t BIOS_DATA_SEG = 0x0040;
constexpr uint16_t PROGRAM_CODE_SEG = 0x0F00;  // far addresses of a program's interrupt handlers
constexpr uint16_t PROGRAM_DATA_SEG = 0x1000;  // a program's static data, 64 KiB
constexpr uint16_t PROGRAM_STACK_SEG = 0x2000; // a program's stack, 64 KiB
constexpr uint16_t HOST_FIRST_SEG = 0x3000;    // host records and memory pool, up to A000h
constexpr uint16_t HOST_END_SEG = 0xA000;
constexpr uint16_t VIDEO_SEG = 0xA000;         // EGA video memory window, 64 KiB

// ---------------------------------------------------------------------------------------------
// Real memory. Every access goes through these; nothing, however corrupt, reaches outside.
// Multi-byte values are little-endian; a value that crosses offset FFFFh wraps within its
// segment as on the 8086. Addresses A0000h..AFFFFh reach the EGA adapter.

uint8_t peek8(FarPtr p);
uint16_t peek16(FarPtr p);
uint32_t peek32(FarPtr p);
float peek_f32(FarPtr p);
void poke8(FarPtr p, uint8_t v);
void poke16(FarPtr p, uint16_t v);
void poke32(FarPtr p, uint32_t v);
void poke_f32(FarPtr p, float v);
inline FarPtr peek_far(FarPtr p) { return FarPtr::from_u32(peek32(p)); }
inline void poke_far(FarPtr p, FarPtr v) { poke32(p, v.to_u32()); }

void read_bytes(FarPtr p, void* out, size_t n);
void write_bytes(FarPtr p, const void* in, size_t n);
void fill_bytes(FarPtr p, uint8_t value, size_t n);
// A NUL-terminated string of at most max characters (shorter if the NUL comes first).
std::string read_string(FarPtr p, size_t max);
// Writes text and a NUL, at most max bytes in all (text cut to max - 1); max 0 writes nothing.
void write_string(FarPtr p, const std::string& text, size_t max);

// Direct access to a stretch of ordinary memory (not video memory) that does not wrap, for
// stream buffers and bulk copies; null when the stretch wraps or touches video memory.
uint8_t* host_view(FarPtr p, size_t n);

// ---------------------------------------------------------------------------------------------
// Program memory: static data (bump allocated once, never freed) and a LIFO stack.

// Reserves n bytes of static data for the program (zeroed); lives until reset_program_memory.
FarPtr data_alloc(uint16_t n);

// A stack frame: every push is released when the frame ends.
class StackFrame {
public:
    StackFrame();
    ~StackFrame();
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;
    FarPtr push(uint16_t n);  // n bytes, contents as left by earlier frames
private:
    uint16_t saved_top_;
};

// Puts the program's data and stack back to their state at load.
void reset_program_memory();

// ---------------------------------------------------------------------------------------------
// The shared region

// Creates the region in this process (tests, or the host before it starts a child).
// Returns the memfd descriptor that a child inherits.
int create_region();
// Maps a region inherited on descriptor fd (a child). False when fd is not a region.
bool attach_region(int fd);
bool region_ready();
// Clears real memory, the adapter, DOS and keyboard state: the machine as after power-on and
// the BIOS set mode 10h. Drive mappings are kept.
void reset_machine();

// ---------------------------------------------------------------------------------------------
// I/O ports and interrupts. Interrupts are delivered only at port accesses and at idle().

void outb(uint16_t port, uint8_t value);
uint8_t inb(uint16_t port);
void cli();
void sti();
bool interrupts_enabled();
// Called by a polling loop that waits for something only an interrupt or the host can change.
// With an OS serial line open it sleeps until a byte on the wire is due or something comes in
// (at most a tenth of a second); a program whose host has gone ends here.
void idle();

// Records every port access as a text line ("OUT 3C4 02", "IN 3FD 60") while on.
void set_port_trace(bool on);
const std::string& port_trace();
void clear_port_trace();

// ---------------------------------------------------------------------------------------------
// The EGA adapter (state the BIOS leaves after mode 10h: write mode 0, replace, no rotation,
// set/reset off). A read of video memory loads the four latches; a write combines the value,
// the bit mask and the latches into every plane the map mask enables.

constexpr uint32_t EGA_PLANE_SIZE = 0x10000;
constexpr uint16_t EGA_SEQ_INDEX = 0x3C4;
constexpr uint16_t EGA_SEQ_DATA = 0x3C5;
constexpr uint8_t    SEQ_MAP_MASK = 2;
constexpr uint16_t EGA_GC_INDEX = 0x3CE;
constexpr uint16_t EGA_GC_DATA = 0x3CF;
constexpr uint8_t    GC_BIT_MASK = 8;

// One byte of one plane; the offset wraps at 64 KiB like the adapter's own addressing.
uint8_t ega_plane_byte(int plane, uint32_t offset);
void set_ega_plane_byte(int plane, uint32_t offset, uint8_t value);
// The colour number 0..15 of screen pixel (x, row) of a page (row 0 is the top row).
uint8_t ega_pixel(int page, int x, int row);
uint8_t ega_map_mask();
uint8_t ega_bit_mask();

// The adapter's state in place, for a driver that applies the effect of a whole register and
// memory sequence at once (the result must be exactly the sequence's: planes, latches and
// registers alike).
struct EgaView {
    uint8_t (*planes)[EGA_PLANE_SIZE];  // planes[0..3]
    uint8_t* latch;                     // latch[0..3]
    uint8_t* seq;                       // sequencer registers by index
    uint8_t* gc;                        // graphics controller registers by index
    uint8_t* seq_index;                 // the sequencer's index register
    uint8_t* gc_index;                  // the graphics controller's index register
};
EgaView ega_view();

// ---------------------------------------------------------------------------------------------
// Keyboard: the BIOS ring buffer at 0040:001Eh (head 0040:001Ah, tail 0040:001Ch).

// Puts one key in (ASCII code, scan code); false when the buffer is full.
bool keyboard_push(uint8_t ascii, uint8_t scan);
// Takes one key out (scan << 8 | ascii); false when empty.
bool keyboard_pop(uint16_t& key);
bool keyboard_empty();
void keyboard_clear();

// ---------------------------------------------------------------------------------------------
// Interrupts: the 8259 interrupt controller and the vector table in real memory at 0000:0000.
// A program's handler is known under a far address of its own in PROGRAM_CODE_SEG, so a
// program saves, replaces and restores a vector exactly as on a PC, and a test reads the table
// to see what is installed. A hardware interrupt runs only when the interrupt flag is set and
// the line is unmasked, at a port access or idle(); it runs with the flag cleared (the handler
// may set it again) and the flag comes back as it was when the handler returns.

constexpr uint16_t PIC_COMMAND = 0x20;          // write: end of interrupt
constexpr uint8_t    PIC_EOI_NONSPECIFIC = 0x20;
constexpr uint8_t    PIC_EOI_SPECIFIC = 0x60;   // OR the level 0..7
constexpr uint16_t PIC_MASK = 0x21;             // interrupt mask register: bit n set masks IRQ n
constexpr uint8_t PIC_FIRST_VECTOR = 0x08;      // IRQ n raises vector 8 + n
constexpr uint8_t PIC_POWER_ON_MASK = 0xB8;     // timer, keyboard, cascade, disk open; 3, 4, 5, 7 masked

using InterruptHandler = void (*)();
// The far address under which a handler is known (the same handler always gets the same one).
FarPtr interrupt_handler_address(InterruptHandler handler);
// The handler known under a far address; null when none is (the BIOS's own code).
InterruptHandler interrupt_handler_at(FarPtr address);
FarPtr get_interrupt_vector(uint8_t n);           // the far address at 0000:(4 n)
void set_interrupt_vector(uint8_t n, FarPtr address);
uint8_t pic_mask();
uint8_t pic_in_service();
// Interrupt handlers now running (nested ones counted), for tests that look from inside one.
int interrupt_depth();

// ---------------------------------------------------------------------------------------------
// Serial ports: an 8250 UART for COM1 (3F8h, IRQ 4) and COM2 (2F8h, IRQ 3), each behind a line
// back-end chosen by the machine settings. The transmitter keeps each byte for its time on the
// wire at the line's rate (115200 / divisor) before it reports its holding register empty
// again; a received byte waits in the receive buffer until the program reads it. A read of the
// line status while the byte is on the wire sleeps until it is due (or until something comes
// in on the lines), so a program that polls for the register does not spin.

constexpr uint16_t COM1_BASE = 0x3F8;
constexpr uint16_t COM2_BASE = 0x2F8;
constexpr uint8_t UART_DATA = 0;               // read: receive buffer; write: transmit holding
                                               // (divisor latch low byte while DLAB is set)
constexpr uint8_t UART_INTERRUPT_ENABLE = 1;   // (divisor latch high byte while DLAB is set)
constexpr uint8_t   IER_RECEIVED_DATA = 0x01;
constexpr uint8_t   IER_THR_EMPTY = 0x02;
constexpr uint8_t UART_INTERRUPT_ID = 2;       // read only
constexpr uint8_t   IIR_NONE_PENDING = 0x01;
constexpr uint8_t   IIR_THR_EMPTY = 0x02;
constexpr uint8_t   IIR_RECEIVED_DATA = 0x04;
constexpr uint8_t UART_LINE_CONTROL = 3;
constexpr uint8_t   LCR_WORD_LENGTH = 0x03;    // data bits - 5
constexpr uint8_t   LCR_TWO_STOP_BITS = 0x04;
constexpr uint8_t   LCR_PARITY_ENABLE = 0x08;
constexpr uint8_t   LCR_EVEN_PARITY = 0x10;
constexpr uint8_t   LCR_DIVISOR_LATCH_ACCESS = 0x80;
constexpr uint8_t UART_MODEM_CONTROL = 4;
constexpr uint8_t   MCR_DTR = 0x01;
constexpr uint8_t   MCR_RTS = 0x02;
constexpr uint8_t   MCR_OUT2 = 0x08;           // gates the UART's interrupt to the 8259
constexpr uint8_t UART_LINE_STATUS = 5;
constexpr uint8_t   LSR_DATA_READY = 0x01;
constexpr uint8_t   LSR_THR_EMPTY = 0x20;
constexpr uint8_t   LSR_TRANSMITTER_EMPTY = 0x40;
constexpr uint8_t UART_MODEM_STATUS = 6;
constexpr uint8_t UART_SCRATCH = 7;
constexpr uint32_t UART_CLOCK_RATE = 115200;   // 1.8432 MHz / 16

enum class SerialLine : uint8_t {
    NONE,    // no device: bytes leave at the line's rate and vanish, nothing is received
    DEVICE,  // an OS serial device or pty slave by path, raw through termios
    PTY,     // a pseudo-terminal made at first use; its slave path goes to stderr
    MEMORY,  // an in-memory peer in this process (tests)
};

// Machine settings of port com (1 or 2), kept in the shared region so that a child sees them.
// keep_rate leaves the OS device's speed alone; power_on_rate is the rate the divisor latch
// holds after reset_machine (as the BIOS or a MODE command left it).
struct SerialSetting {
    SerialLine line = SerialLine::NONE;
    std::string path;
    bool keep_rate = false;
    uint32_t power_on_rate = 9600;
};
void set_serial_setting(int com, const SerialSetting& setting);
SerialSetting serial_setting(int com);
// Closes the OS side of every port of this process (the device, the pty): the byte in the
// transmitter goes out first, the OS's output queue is put on the wire, and the device gets
// back the terminal settings it had when the line opened.
void serial_close_lines();

// What has gone over the line of port com (1 or 2) since the machine was reset. The host reads
// it from the shared region while a child runs.
struct SerialCounters {
    uint64_t sent = 0;     // bytes the line's far side took (an OS device: that the OS took)
    uint64_t lost = 0;     // bytes that left the UART for a line that had hung up or never opened
    bool hung_up = false;  // the device hung up or failed while the program used it
};
SerialCounters serial_counters(int com);
// The bytes sent as numbers from..sent-1, as far as the line's tail still holds them (its last
// 4096); from is moved to the first byte not given.
std::string serial_sent_bytes(int com, uint64_t& from);
// The pty slave path of a PTY line once made, "" before.
std::string serial_pty_path(int com);

// A UART register as the program last wrote it (reg 0 and 1: the divisor latch bytes when
// dlab), for tests and the host.
uint8_t uart_register(int com, uint8_t reg, bool dlab = false);

// The in-memory peer: what the UART sent, bytes to send to the UART, and a hook that sees each
// sent byte as it leaves (a plotter in a test can answer Xoff and Xon from there).
const std::string& serial_peer_received(int com);
void serial_peer_clear(int com);
void serial_peer_send(int com, const std::string& bytes);
using SerialPeerHook = std::function<void(uint8_t byte)>;
void set_serial_peer_hook(int com, SerialPeerHook hook);

// Every OS call of the line back-ends goes through this seam, so a test can make a call fail
// (EINTR, EAGAIN, a short write) or run the clock of the wire.
struct SerialOs {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    long (*read)(int fd, void* buffer, unsigned long n);
    long (*write)(int fd, const void* buffer, unsigned long n);
    int (*tcgetattr)(int fd, void* termios_out);
    int (*tcsetattr)(int fd, int when, const void* termios_in);
    int (*open_pty)(char* slave_path, unsigned long path_size);  // master descriptor or -1
    uint64_t (*now_ns)();                       // a monotonic clock
    // Sleeps up to timeout_ns or until one of the n pollfd records is ready (n 0: just sleeps);
    // as poll, > 0 when one is. A test's clock can run here instead.
    int (*wait)(void* pollfds, unsigned long n, uint64_t timeout_ns);
    int (*drain)(int fd);                       // the OS's output queue onto the wire (tcdrain)
};
SerialOs& serial_os();       // the calls in use (assign members to inject)
SerialOs serial_os_real();   // the real ones

// ---------------------------------------------------------------------------------------------
// DOS services (INT 21h). Each returns 0 or DOS's own error code.

namespace dos {

constexpr uint16_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint16_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint16_t ERROR_INVALID_DRIVE = 15;
constexpr int MAX_DRIVES = 26;
constexpr size_t MAX_DIRECTORY = 64;  // with the NUL, without the leading backslash

// Machine settings: drive n (0 = A) stands for a host directory. An empty root unmaps it.
void map_drive(int drive, const std::string& host_directory);
std::string drive_root(int drive);

uint8_t get_current_drive();                               // 19h
uint8_t select_drive(uint8_t drive);                       // 0Eh: gives the number of drives
uint16_t get_current_directory(uint8_t drive, FarPtr out); // 47h: drive 0 = default, 1 = A
uint16_t change_directory(FarPtr path);                    // 3Bh
// The current directory of a drive in DOS form, for the host ("MOLS\\PLOTS", "" at the root).
std::string current_directory(int drive);
// Sets the current drive and directory directly (host settings at start).
bool set_current(int drive, const std::string& dos_directory);

// 06h with DL = FFh: the next byte of the keyboard, or -1 when no key is waiting. A special key
// comes as a 0 byte, and its scan code is the byte of the next call.
int direct_console_input();
// 07h: waits for a byte (the same bytes as 06h).
uint8_t direct_console_input_wait();

// Turns a DOS path (drive letter optional, backslashes, any case) into a host path, matching
// every existing component case-insensitively; a missing last component keeps its case.
// Empty when the drive is not mapped or a directory on the way does not exist.
std::string host_path(const std::string& dos_path);
// A stream opened by DOS path (the standard library's modes); null and errno as fopen.
std::FILE* open_stream(const std::string& dos_path, const char* mode);
// A file the host supplies at a DOS path ("C:\\PLOT.TAB") for as long as the host directory
// has no file of that name: a stream opened there for reading reads the text. Empty text: none.
// False when the path names no mapped directory or the text is too long.
constexpr size_t MAX_SUPPLIED_TEXT = 1024;
bool supply_file(const std::string& dos_path, const std::string& text);

// Find first and next by file control block over the disk transfer area. The FCB's drive byte
// (0 = default, 1 = A) and its 11-character name and extension, blank-padded, "?" matching any
// character, name the search in the drive's current directory; names compare without regard to
// case. Only plain files whose host names are 8.3 names are found. A match puts an unopened FCB
// in the transfer area: the drive (1 = A), the 11 characters, attribute at 0Ch, size at 1Dh.
void set_disk_transfer_area(FarPtr dta);  // 1Ah
FarPtr disk_transfer_area();              // 2Fh
uint8_t find_first_fcb(FarPtr fcb);       // 11h: 00h found, FFh no match
uint8_t find_next_fcb(FarPtr fcb);        // 12h: 00h found, FFh no more

}  // namespace dos

// ---------------------------------------------------------------------------------------------
// The gateway to the host

// The far address of a 46-byte request block goes to the host, which serves it on the shared
// memory and returns when it is done.
void host_request(FarPtr block);

// In one process: the host's service routine, called directly.
using DirectHost = std::function<void(FarPtr block)>;
void set_direct_host(DirectHost host);
// Called while a program waits for a key (07h) and the buffer is empty: the host may put keys
// in. In one process the tests set it; in a child run it is a message to the host.
using KeyWait = std::function<void()>;
void set_key_wait(KeyWait wait);

// Descriptors a child inherits from the host.
constexpr int CHILD_REGION_FD = 3;
constexpr int CHILD_CHANNEL_FD = 4;
// The messages a child sends on the channel: a request block's far address, or this word when
// it waits for a key. The host answers each with one byte.
constexpr uint32_t CHANNEL_KEY_WAIT = 0xFFFFFFFF;

// The host's end of the channel: the next word a child sent (false when the child has closed
// its end), and the one-byte answer that the request is done.
bool channel_receive(int fd, uint32_t& word);
bool channel_answer(int fd);

// For a program's main: attaches to the host's region and channel. When the program was not
// started by the host, prints one line saying so and gives false.
bool attach_to_host(const char* program_name);

}  // namespace pc
