// Real memory, the shared region that holds it, and the program's static data and stack.
#include "pc/internal.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {
namespace {

detail::SharedRegion* g_region = nullptr;
// The region's file where this process made it: a descriptor of its own, which no one else
// closes, and the file it stands for (a process forked from this one may have given the number
// to another file). -1 where the region was attached.
int g_region_file = -1;
struct stat g_region_file_is {};

bool region_file_ready() {
    struct stat now {};
    return g_region_file >= 0 && fstat(g_region_file, &now) == 0 && now.st_dev == g_region_file_is.st_dev &&
           now.st_ino == g_region_file_is.st_ino;
}

// Bytes of the region all zeros. Where this process made the region, their pages are given back
// to the system instead (a hole in the region's file reads as zeros): writing zeros would make
// every page of them for this process and the program, however few they use (the real memory's
// 1 MiB, the EGA adapter's four 64 KiB planes, of which a screen shows 28 000 bytes each).
void clear_region_bytes(void* at, size_t n) {
    const off_t offset = off_t(static_cast<uint8_t*>(at) - reinterpret_cast<uint8_t*>(g_region));
    if (region_file_ready() && fallocate(g_region_file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, off_t(n)) == 0)
        return;
    std::memset(at, 0, n);
}

constexpr uint32_t VIDEO_FIRST = uint32_t(VIDEO_SEG) * 16;
constexpr uint32_t VIDEO_END = VIDEO_FIRST + 0x10000;

// Ordinary memory that n bytes from p occupy without wrapping or touching video memory.
inline uint8_t* plain(FarPtr p, size_t n) {
    if (uint32_t(p.off) + n > 0x10000) return nullptr;
    uint32_t a = to_linear(p).addr;
    if (a + n > REAL_MEMORY_SIZE) return nullptr;
    if (a < VIDEO_END && a + n > VIDEO_FIRST) return nullptr;
    return detail::region().memory + a;
}

uint8_t slow_peek8(FarPtr p) {
    uint32_t a = to_linear(p).addr;
    if (a >= VIDEO_FIRST && a < VIDEO_END) return detail::ega_read(a - VIDEO_FIRST);
    return detail::region().memory[a];
}

void slow_poke8(FarPtr p, uint8_t v) {
    uint32_t a = to_linear(p).addr;
    if (a >= VIDEO_FIRST && a < VIDEO_END) {
        detail::ega_write(a - VIDEO_FIRST, v);
        return;
    }
    detail::region().memory[a] = v;
}

// Program memory: bump pointer of the static data, top of the stack.
constexpr uint16_t DATA_FIRST = 0x0010;
uint16_t g_data_top = DATA_FIRST;
uint16_t g_stack_top = 0x0010;

}  // namespace

detail::SharedRegion& detail::region() {
    if (!g_region) {
        std::fputs("stand-in PC: the shared region was used before it was created\n", stderr);
        std::abort();
    }
    return *g_region;
}

uint8_t peek8(FarPtr p) {
    if (uint8_t* m = plain(p, 1)) return *m;
    return slow_peek8(p);
}
uint16_t peek16(FarPtr p) {
    if (uint8_t* m = plain(p, 2)) return uint16_t(m[0] | m[1] << 8);
    return uint16_t(slow_peek8(p) | slow_peek8(p + 1) << 8);
}
uint32_t peek32(FarPtr p) {
    if (uint8_t* m = plain(p, 4)) return uint32_t(m[0]) | uint32_t(m[1]) << 8 | uint32_t(m[2]) << 16 | uint32_t(m[3]) << 24;
    return uint32_t(peek16(p)) | uint32_t(peek16(p + 2)) << 16;
}
float peek_f32(FarPtr p) {
    uint32_t bits = peek32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
void poke8(FarPtr p, uint8_t v) {
    if (uint8_t* m = plain(p, 1)) {
        *m = v;
        return;
    }
    slow_poke8(p, v);
}
void poke16(FarPtr p, uint16_t v) {
    poke8(p, uint8_t(v));
    poke8(p + 1, uint8_t(v >> 8));
}
void poke32(FarPtr p, uint32_t v) {
    poke16(p, uint16_t(v));
    poke16(p + 2, uint16_t(v >> 16));
}
void poke_f32(FarPtr p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    poke32(p, bits);
}

void read_bytes(FarPtr p, void* out, size_t n) {
    if (uint8_t* m = plain(p, n)) {
        std::memcpy(out, m, n);
        return;
    }
    auto* o = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) o[i] = peek8(p + uint32_t(i));
}
void write_bytes(FarPtr p, const void* in, size_t n) {
    if (uint8_t* m = plain(p, n)) {
        std::memcpy(m, in, n);
        return;
    }
    auto* s = static_cast<const uint8_t*>(in);
    for (size_t i = 0; i < n; ++i) poke8(p + uint32_t(i), s[i]);
}
void fill_bytes(FarPtr p, uint8_t value, size_t n) {
    if (uint8_t* m = plain(p, n)) {
        std::memset(m, value, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) poke8(p + uint32_t(i), value);
}
std::string read_string(FarPtr p, size_t max) {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        uint8_t c = peek8(p + uint32_t(i));
        if (c == 0) break;
        s.push_back(char(c));
    }
    return s;
}
void write_string(FarPtr p, const std::string& text, size_t max) {
    if (max == 0) return;
    size_t n = std::min(text.size(), max - 1);
    write_bytes(p, text.data(), n);
    poke8(p + uint32_t(n), 0);
}
uint8_t* host_view(FarPtr p, size_t n) { return plain(p, n); }

FarPtr data_alloc(uint16_t n) {
    uint32_t aligned = (uint32_t(n) + 1) & ~1u;
    if (uint32_t(g_data_top) + aligned > 0xFFF0) {
        std::fputs("stand-in PC: the program's static data does not fit its 64 KiB segment\n", stderr);
        std::abort();
    }
    FarPtr p{g_data_top, PROGRAM_DATA_SEG};
    g_data_top = uint16_t(g_data_top + aligned);
    fill_bytes(p, 0, n);
    return p;
}

StackFrame::StackFrame() : saved_top_(g_stack_top) {}
StackFrame::~StackFrame() { g_stack_top = saved_top_; }
FarPtr StackFrame::push(uint16_t n) {
    uint32_t aligned = (uint32_t(n) + 1) & ~1u;
    if (uint32_t(g_stack_top) + aligned > 0xFFF0) {
        std::fputs("stand-in PC: stack overflow in the program's 64 KiB stack segment\n", stderr);
        std::abort();
    }
    FarPtr p{g_stack_top, PROGRAM_STACK_SEG};
    g_stack_top = uint16_t(g_stack_top + aligned);
    return p;
}

void reset_program_memory() {
    g_data_top = DATA_FIRST;
    g_stack_top = 0x0010;
    if (g_region) {
        std::memset(g_region->memory + uint32_t(PROGRAM_DATA_SEG) * 16, 0, 0x20000);
    }
}

int create_region() {
    int fd = memfd_create("molsuite-pc", 0);
    if (fd < 0) return -1;
    if (ftruncate(fd, sizeof(detail::SharedRegion)) != 0) {
        close(fd);
        return -1;
    }
    void* m = mmap(nullptr, sizeof(detail::SharedRegion), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        close(fd);
        return -1;
    }
    if (g_region) munmap(g_region, sizeof(detail::SharedRegion));
    g_region = static_cast<detail::SharedRegion*>(m);
    if (region_file_ready()) close(g_region_file);
    g_region_file = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (g_region_file >= 0 && fstat(g_region_file, &g_region_file_is) != 0) {
        close(g_region_file);
        g_region_file = -1;
    }
    g_region->magic = detail::REGION_MAGIC;
    g_region->size = sizeof(detail::SharedRegion);
    reset_machine();
    return fd;
}

bool attach_region(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) != sizeof(detail::SharedRegion)) return false;
    void* m = mmap(nullptr, sizeof(detail::SharedRegion), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) return false;
    auto* r = static_cast<detail::SharedRegion*>(m);
    if (r->magic != detail::REGION_MAGIC || r->size != sizeof(detail::SharedRegion)) {
        munmap(m, sizeof(detail::SharedRegion));
        return false;
    }
    g_region = r;
    g_region_file = -1;  // a descriptor from the process that made the region is not this one's to close
    return true;
}

bool region_ready() { return g_region != nullptr; }

void reset_machine() {
    auto& r = detail::region();
    clear_region_bytes(r.memory, sizeof r.memory);
    clear_region_bytes(r.ega.planes, sizeof r.ega.planes);
    detail::ega_reset_registers();
    r.dos.current_drive = 2;  // C:
    r.dos.pending_scan = 0;
    r.dos.has_pending_scan = 0;
    for (auto& d : r.dos.directory) d[0] = 0;
    r.dos.supplied_path[0] = 0;
    r.dos.supplied_size = 0;
    keyboard_clear();
    detail::serial_reset();
    g_data_top = DATA_FIRST;
    g_stack_top = 0x0010;
}

}  // namespace pc
