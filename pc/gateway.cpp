// The gateway to the host: a direct call in one process, or the request channel of a child
// that the host started (the far address of the block out, one byte "done" back).
#include "pc/internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace pc {
namespace {

DirectHost g_direct;
KeyWait g_key_wait;
bool g_child = false;

// A peer that has gone gives EPIPE, never SIGPIPE: the host outlives a child killed while its
// request was served, and a child whose host has gone says so before it ends.
bool write_all(int fd, const void* data, size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The other side answers a request in microseconds: the reader looks for the answer awake for
// a moment before it sleeps in read, sparing both processes a sleep and a wake-up per request.
// Between looks it yields the processor, so that on a busy machine the side it waits for runs.
constexpr long AWAKE_WAIT_NS = 50000;

long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return long(t.tv_sec) * 1000000000L + t.tv_nsec;
}

bool read_all(int fd, void* data, size_t n) {
    auto* p = static_cast<char*>(data);
    for (const long until = now_ns() + AWAKE_WAIT_NS; n > 0 && now_ns() < until;) {
        ssize_t r = ::recv(fd, p, n, MSG_DONTWAIT);
        if (r > 0) {
            p += r;
            n -= size_t(r);
        } else if (r == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            sched_yield();
        } else if (errno != EINTR) {
            break;  // the read below reports it
        }
    }
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// One message to the host and its answer. A host that has gone away leaves nothing to serve
// the program, so the program ends.
void channel_exchange(uint32_t word) {
    uint8_t msg[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    uint8_t done = 0;
    if (!write_all(CHILD_CHANNEL_FD, msg, 4) || !read_all(CHILD_CHANNEL_FD, &done, 1)) detail::host_gone();
}

}  // namespace

int detail::host_channel_fd() { return g_child ? CHILD_CHANNEL_FD : -1; }

void detail::host_gone() {
    std::fputs("the host program has gone away; ending\n", stderr);
    std::_Exit(1);
}

bool channel_receive(int fd, uint32_t& word) {
    uint8_t msg[4];
    if (!read_all(fd, msg, 4)) return false;
    word = uint32_t(msg[0]) | uint32_t(msg[1]) << 8 | uint32_t(msg[2]) << 16 | uint32_t(msg[3]) << 24;
    return true;
}

bool channel_answer(int fd) {
    const uint8_t done = 1;
    return write_all(fd, &done, 1);
}

void host_request(FarPtr block) {
    if (g_direct) {
        g_direct(block);
    } else if (g_child) {
        channel_exchange(block.to_u32());
    } else {
        std::fputs("stand-in PC: a host request was made with no host attached\n", stderr);
        std::abort();
    }
}

void set_direct_host(DirectHost host) { g_direct = std::move(host); }
void set_key_wait(KeyWait wait) { g_key_wait = std::move(wait); }

uint8_t dos::direct_console_input_wait() {
    for (;;) {
        int c = direct_console_input();
        if (c >= 0) return uint8_t(c);
        if (g_key_wait) {
            g_key_wait();
        } else if (g_child) {
            channel_exchange(CHANNEL_KEY_WAIT);
        } else {
            std::fputs("stand-in PC: waiting for a key that nothing can type\n", stderr);
            std::abort();
        }
        idle();
    }
}

bool attach_to_host(const char* program_name) {
    struct stat st {};
    bool channel_ok = fstat(CHILD_CHANNEL_FD, &st) == 0 && S_ISSOCK(st.st_mode);
    if (!channel_ok || !attach_region(CHILD_REGION_FD)) {
        std::fprintf(stderr, "%s: this program must be started by the host program (molhost), not on its own\n",
                     program_name);
        return false;
    }
    g_child = true;
    // What the program left in a UART goes out on the wire before its lines close.
    std::atexit(detail::serial_program_end);
    return true;
}

}  // namespace pc
