// The host core: memory pool, records, message area, sessions and services.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

#include "foundation/host_requests.h"
#include "host/core/files.h"
#include "host/core/host.h"
#include "host/core/text.h"
#include "tests/host_files_fixture.h"
#include "tests/testkit.h"

namespace {

class HostCore : public testkit::DirectHost {
protected:
    void session(const std::string& text) {
        host::Session s;
        std::string error;
        ASSERT_TRUE(host::parse_session(text, "t", s, error)) << error;
        h_->set_session(s);
    }
};

TEST_F(HostCore, PoolGivesFreedBlocksAgainAndCatchesBadFrees) {
    // 65532 bytes, just short of a whole 64 KiB segment. Once freed, the place easily holds the
    // 100 bytes asked for below.
    pc::FarPtr a = PC_ALLOC_MEMORY(6 * 10922);
    pc::FarPtr b = PC_ALLOC_MEMORY(512);
    ASSERT_FALSE(a.is_null());
    ASSERT_FALSE(b.is_null());
    EXPECT_NE(a, b);
    EXPECT_EQ(PC_FREE_MEMORY(a), 0);
    EXPECT_EQ(PC_ALLOC_MEMORY(100), a);  // first fit: the freed place again
    EXPECT_EQ(PC_FREE_MEMORY(b), 0);
    EXPECT_EQ(h_->pool_errors(), 0);
    EXPECT_EQ(PC_FREE_MEMORY(b), -1);              // twice
    EXPECT_EQ(PC_FREE_MEMORY(b + 16), -1);         // not a block's start
    EXPECT_EQ(h_->pool_errors(), 2);
    // Only the block of 100 bytes is left; the two refused frees must not change the count.
    EXPECT_EQ(h_->blocks_in_use(), 1u);
    EXPECT_NE(h_->transcript_text().find("not an allocated block"), std::string::npos);
}

TEST_F(HostCore, PoolRefusesWhatDoesNotFit) {
    std::vector<pc::FarPtr> got;
    for (int i = 0; i < 4; ++i) got.push_back(PC_ALLOC_MEMORY(0xFFFF));
    EXPECT_FALSE(got[2].is_null());
    EXPECT_TRUE(got[3].is_null());  // 192 KiB of pool hold three whole segments
    EXPECT_EQ(PC_FREE_MEMORY(got[1]), 0);
    // The four requests of the loop count, the refused one included, so the next call is the
    // fifth. The sixth then gets the place freed by got[1].
    h_->fail_allocation(5);  // the fifth request of the pool is refused, the sixth is not
    EXPECT_TRUE(PC_ALLOC_MEMORY(16).is_null());
    EXPECT_EQ(PC_ALLOC_MEMORY(16), got[1]);
}

TEST_F(HostCore, RecordsStandWhereTheCommunicationAreaSays) {
    pc::FarPtr comm = PC_QUERY_COMM_AREA();
    EXPECT_EQ(comm, h_->comm_area());
    EXPECT_EQ(pc::peek16(comm + 0x10), 1);  // n_mols
    EXPECT_EQ(pc::peek16(comm + 0x0E), 1);  // n_atypes
    // Follows the far pointers from the communication area to the table, from there to the
    // molecule's header, and on to its atoms.
    pc::FarPtr table = pc::peek_far(comm);
    pc::FarPtr header = pc::peek_far(table + 4);
    EXPECT_EQ(header, h_->molecule_header(0));
    EXPECT_EQ(int16_t(pc::peek16(header + 0x14)), int16_t(header.seg));  // mol_seg: the header's segment
    EXPECT_EQ(pc::peek16(header + 6), 2);
    pc::FarPtr atoms = pc::peek_far(header + 0x0A);
    // The 4 skips the link at the head of the atom block, 16 skips the first atom and 8 reaches
    // the third coordinate: the second atom's z, 6.
    EXPECT_EQ(pc::peek_f32(atoms + 4 + 16 + 8), 6.0f);
    EXPECT_EQ(pc::peek16(atoms + 4 + 0x0C), 1);
    EXPECT_EQ(pc::peek_far(atoms), pc::FarPtr{});  // one block only
    EXPECT_EQ(pc::peek_f32(pc::peek_far(comm + 4)), 1.7f);
}

TEST_F(HostCore, InputEventsComeFromTheSessionAndTextsAreBounded) {
    session("choose 3 r7=1\npick 1:2\ntext MYPLOT.XYZ\nctrl-z\n");
    pc::StackFrame f;
    pc::FarPtr r[7];
    // Each slot has four bytes because the atom index is read back as 32 bits; the other values
    // use the low word.
    for (auto& p : r) p = f.push(4);
    PC_GET_INPUT(r[0], r[1], r[2], r[3], r[4], r[5], r[6], 12);
    EXPECT_EQ(int16_t(pc::peek16(r[2])), 3);
    EXPECT_EQ(pc::peek16(r[6]), 1);
    PC_GET_INPUT(r[0], r[1], r[2], r[3], r[4], r[5], r[6], 12);
    EXPECT_EQ(pc::peek16(r[4]), uint16_t(h_->state().molecules[0].mol_seg));
    EXPECT_EQ(pc::peek32(r[5]), 1u);  // atom 2 is index 1
    pc::FarPtr buf = f.push(8);
    pc::fill_bytes(buf, 'x', 8);
    // The limit counts characters without the end mark: "MYPLO" fills bytes 0 to 4, the mark
    // follows in byte 5, and byte 6 must keep its 'x'. A caller's buffer therefore needs one byte
    // more than the limit.
    EXPECT_EQ(PC_READ_TEXT(buf, 5), 5);
    EXPECT_EQ(pc::read_string(buf, 8), "MYPLO");
    EXPECT_EQ(pc::peek8(buf + 6), 'x');
    // The session's ctrl-z answers this second request, and is reported as -1.
    EXPECT_EQ(PC_READ_TEXT(buf, 5), -1);
    PC_GET_INPUT(r[0], r[1], r[2], r[3], r[4], r[5], r[6], 12);  // the session is over: leave
    EXPECT_EQ(int16_t(pc::peek16(r[2])), -1);
}

TEST_F(HostCore, HandlesAreNeverZero) {
    // 0 means "no handle" to the programs: however many handles a long session asks for, the
    // counter passes over 0 when it wraps.
    int zeros = 0;
    for (int i = 0; i < 65536 + 2; ++i) zeros += PC_CREATE_HANDLE(1, 1) == 0;
    EXPECT_EQ(zeros, 0);
}

TEST_F(HostCore, TriggersTypeAKeyWhenTheirTextIsShown) {
    session("on \"Type Q to cancel\" key Q\nkey special 51\n");
    PC_CLEAR_MESSAGES();  // leading keys are typed at the next request
    // A special key arrives in two reads, first 0 and then its code, which the session gives in
    // hexadecimal.
    EXPECT_EQ(pc::dos::direct_console_input(), 0);
    EXPECT_EQ(pc::dos::direct_console_input(), 0x51);
    PC_SHOW_TEXT(5, 23, "Type Q to cancel");
    EXPECT_EQ(pc::dos::direct_console_input(), 'Q');
    PC_SHOW_TEXT(5, 23, "Type Q to cancel");
    EXPECT_EQ(pc::dos::direct_console_input(), -1);  // once only
    // The text was shown at column 5, so the row begins with five spaces.
    EXPECT_EQ(h_->message_row(23), "     Type Q to cancel");
}

TEST(Sessions, MalformedLinesNameTheirPlace) {
    struct Case { const char* text; const char* error; };
    const Case cases[] = {
        {"choose\n", "s.txt:1: 'choose' needs a menu choice number"},
        {"\n# fine\npick 1-2\n", "s.txt:3: 'pick' needs MOLECULE:ATOM (numbers from 1), not '1-2'"},
        {"jump 3\n", "s.txt:1: unknown event 'jump'"},
        {"key QQ\n", "s.txt:1: 'key' needs one character, enter, esc, space, tab, pgdn or 'special HEX'"},
        {"on Type key Q\n", "s.txt:1: 'on' needs a quoted text: on \"Type Q to cancel\" key Q"},
        {"leave now\n", "s.txt:1: unexpected 'now'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host::Session s;
        std::string error;
        EXPECT_FALSE(host::parse_session(c.text, "s.txt", s, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Transforms, StoredHighWordFirst) {
    rec::PC_TRANSFORM t = host::identity_transform();
    // Looks at the raw bytes because the word order is the point: an ordinary little-endian
    // 40000000h would be 00 00 00 40. Here the high word comes first, each word with its low byte
    // first.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&t);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x40);  // 1.0 = 40000000h stored as 00 40 00 00
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x00);
    EXPECT_EQ(host::transform_element(t, 1, 1), 0x40000000);
    // Elements have 30 fraction bits, so 1.0 is 2^30. Thus -1 gives C0000000h and 0.5 gives
    // 20000000h, while 2.0 would need 2^31, one more than a signed 32-bit number can hold.
    const double m[3][3] = {{-1, 0, 0}, {0, 2, 0}, {0, 0, 0.5}};
    const int16_t tr[3] = {400, -200, 0};
    rec::PC_TRANSFORM u = host::make_transform(m, tr);
    EXPECT_EQ(uint32_t(host::transform_element(u, 0, 0)), 0xC0000000u);
    EXPECT_EQ(host::transform_element(u, 1, 1), 0x7FFFFFFF);  // 2.0 is beyond Q30: limited
    EXPECT_EQ(host::transform_element(u, 2, 2), 0x20000000);
    EXPECT_EQ(u.translation[1], -200);
}

// A descriptor read to its end under a bound, from a pipe (which says no size) and from a
// regular file (which does): every byte up to the bound, and one byte past it a refusal that
// leaves the rest unread. Sizes around the first and later buffer sizes.
TEST(Files, ReadToEndStopsOneBytePastTheBound) {
    const struct {
        size_t size, bound;
        host::ReadEnd end;
    } cases[] = {
        {0, 10, host::ReadEnd::whole},           {10, 10, host::ReadEnd::whole},
        {11, 10, host::ReadEnd::too_long},       {1, 0, host::ReadEnd::too_long},
        {65536, 65536, host::ReadEnd::whole},    {65537, 65536, host::ReadEnd::too_long},
        {200001, 1 << 20, host::ReadEnd::whole}, {300000, 200000, host::ReadEnd::too_long},
    };
    const std::string dir = hostfiles::scratch_dir();
    for (const auto& c : cases) {
        std::string bytes(c.size, 0);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 23);
        const size_t kept = std::min(c.size, c.bound);
        {
            SCOPED_TRACE("a pipe of " + std::to_string(c.size) + " bytes, bound " + std::to_string(c.bound));
            int p[2];
            ASSERT_EQ(pipe(p), 0);
            ASSERT_GE(fcntl(p[1], F_SETPIPE_SZ, 1 << 20), int(c.size));  // written whole before it is read
            ASSERT_EQ(write(p[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
            close(p[1]);
            std::string out = "old";
            EXPECT_EQ(host::read_to_end(p[0], c.bound, out), c.end);
            EXPECT_EQ(out, bytes.substr(0, kept));
            // What is left in the pipe: nothing more than the byte past the bound was taken.
            char rest[1 << 16];
            size_t left = 0;
            for (ssize_t n; (n = read(p[0], rest, sizeof rest)) > 0;) left += size_t(n);
            close(p[0]);
            EXPECT_EQ(left, c.end == host::ReadEnd::whole ? 0 : c.size - c.bound - 1);
        }
        {
            SCOPED_TRACE("a file of " + std::to_string(c.size) + " bytes, bound " + std::to_string(c.bound));
            const std::string file = dir + "/bytes";
            std::ofstream(file, std::ios::binary) << bytes;
            int fd = open(file.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            std::string out;
            EXPECT_EQ(host::read_to_end(fd, c.bound, out), c.end);
            EXPECT_EQ(out, bytes.substr(0, kept));
            close(fd);
        }
    }
}

// A file written whole replaces the old one only when it is complete, with the mode a new file
// of the user gets, and leaves nothing beside it; one that cannot be written keeps the old.
TEST(Files, WrittenWholeOrNotAtAll) {
    const std::string dir = hostfiles::scratch_dir();
    const std::string file = dir + "/results.txt";
    std::ofstream(file) << "old text\n";
    std::string error;
    ASSERT_TRUE(host::write_file_whole(file, "new text\n", error)) << error;
    EXPECT_EQ(testkit::slurp(file), "new text\n");
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    // Into a directory that is not there: nothing written, the reason given.
    EXPECT_FALSE(host::write_file_whole(dir + "/none/results.txt", "text", error));
    EXPECT_EQ(error, "No such file or directory");
}

// The small text helpers, each once for the whole host.
TEST(Text, TrimmingNamesAndSignals) {
    EXPECT_EQ(host::trimmed(std::string(" \t a b \r\n")), "a b");
    EXPECT_EQ(host::trimmed(std::string_view("\n\n")), "");
    EXPECT_EQ(host::trimmed("x"), "x");
    EXPECT_EQ(host::base_name("data/sub/1crn.pdb"), "1crn.pdb");
    EXPECT_EQ(host::base_name("1crn.pdb"), "1crn.pdb");
    EXPECT_EQ(host::extension("data/1CRN.PDB"), "pdb");
    EXPECT_EQ(host::extension("data.d/caffeine"), "");
    EXPECT_EQ(host::extension("1crn.pdb.gz"), "gz");
    EXPECT_EQ(host::signal_name(SIGSEGV), "SIGSEGV");
    EXPECT_EQ(host::signal_name(200), "signal 200");
    EXPECT_EQ(host::nothing_loaded("x.sdf:3: a bad atom"), "x.sdf:3: a bad atom; nothing was loaded");
}

}  // namespace
