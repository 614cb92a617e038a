// Molecule access over records the host wrote into the real memory; odd tables (empty slots,
// wrong counts, short block lists) are poked by hand over the host's own records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation_fixture.h"

using pc::FarPtr;
using Lines = std::vector<std::string>;

namespace {

// Atoms numbered by their x coordinate: atom id n stands at x = n.
std::vector<host::Atom> numbered_atoms(int n) {
    std::vector<host::Atom> atoms(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) atoms[size_t(i)].x = float(i + 1);
    return atoms;
}

// Builds n molecules with ids 1 to n, each a copy of the first apart from its id, so atom n has
// the same coordinates in all of them.
host::HostState molecules(int n, int atoms_each = 3) {
    host::HostState s = testkit::one_molecule(numbered_atoms(atoms_each));
    for (int i = 1; i < n; ++i) {
        host::Molecule m = s.molecules[0];
        m.mol_id = int16_t(i + 1);
        s.molecules.push_back(m);
    }
    return s;
}

// Gives the address of a communication area field for poking. It relies on comm_ptr, so load() has
// to come first.
FarPtr comm_field(size_t offset) { return comm_ptr + uint32_t(offset); }
// A table block starts with a 4-byte far pointer to the next block, followed by 4-byte slots. Slot
// 0 is at offset 4 and slot 9 at offset 40.
FarPtr table_slot(FarPtr block, int j) { return block + uint32_t(4 + 4 * j); }

}  // namespace

class MoleculesTest : public FoundationTest {
protected:
    // Exactly one condition is pending: PC-GENERIC-F-<code> with these trace names.
    void expect_failure(int16_t code, const Lines& trace) {
        // Level 0 together with the fields below means a single entry: a second condition would
        // raise the level to 1.
        EXPECT_EQ(error_level, 0);
        EXPECT_EQ(error_stack[0].library, 1);
        EXPECT_EQ(error_stack[0].facility, 2);
        EXPECT_EQ(error_stack[0].severity, 4);
        EXPECT_EQ(error_stack[0].code, code);
        EXPECT_EQ(trace_of(0), trace);
        // Clearing here lets a test check several failures in a row, each of them again at entry
        // 0.
        utl_error_reset();
    }
    FarPtr first_block() { return comm_mol_table(comm_ptr); }
};

TEST_F(MoleculesTest, CommPtrComesFromTheHost) {
    host.state() = molecules(1);
    host.write_records();
    // The pointer starts with a value that is neither null nor the right address, so the call must
    // be what sets it.
    FarPtr out{0x1234, 0x5678};
    EXPECT_EQ(PC_GET_COMM_PTR(&out), 1);
    EXPECT_EQ(out, host.comm_area());
    EXPECT_EQ(host.request_codes(), (std::vector<uint16_t>{rec::QUERY_COMM_AREA}));
    EXPECT_EQ(trace_total, 0);

    host.state().has_comm_area = false;
    host.write_records();
    EXPECT_EQ(PC_GET_COMM_PTR(&out), 0);
    // Failure clears the caller's pointer, which still held the good address from the first call.
    EXPECT_TRUE(out.is_null());
    expect_failure(NO_COMMPTR, {"PC_GET_COMM_PTR"});
}

TEST_F(MoleculesTest, FindAtype) {
    host::HostState s = molecules(1);
    s.atom_types = {{"C", 1.7f}, {"N", 1.55f}, {"O", 1.52f}};
    load(s);
    FarPtr table = comm_atype_table(comm_ptr);
    EXPECT_EQ(find_atype(1), table);
    // Type numbers start at 1 and the records are 18 bytes long, so type 3 is at (3 - 1) * 18 =
    // 36.
    EXPECT_EQ(find_atype(3), table + 36);
    EXPECT_FLOAT_EQ(pc::peek_f32(find_atype(3)), 1.52f);

    struct Case {
        int16_t t;
        const char* trace;
    } bad[] = {{0, "find_atype : ATYPE = (0)"}, {4, "find_atype : ATYPE = (4)"}, {-7, "find_atype : ATYPE = (-7)"}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.t);
        EXPECT_TRUE(find_atype(c.t).is_null());
        expect_failure(BAD_ATYPE, {c.trace});
    }

    // The count still says three types here, so the null table pointer alone must make the look-up
    // fail.
    pc::poke_far(comm_field(offsetof(rec::PC_COMM_AREA, atype_table)), FarPtr{});
    EXPECT_TRUE(find_atype(1).is_null());
    expect_failure(BAD_ATYPE, {"find_atype : ATYPE = (1)"});

    // The table is put back before the count is zeroed, so that this failure has the count as its
    // one cause.
    pc::poke_far(comm_field(offsetof(rec::PC_COMM_AREA, atype_table)), table);
    pc::poke16(comm_field(offsetof(rec::PC_COMM_AREA, n_atypes)), 0);
    EXPECT_TRUE(find_atype(1).is_null());
    expect_failure(BAD_ATYPE, {"find_atype : ATYPE = (1)"});
}

TEST_F(MoleculesTest, FindAtomStepsThirtyAtomsPerBlock) {
    // Sixty atoms fill two blocks exactly. Atom 61 therefore needs a third block, and the null
    // link checked below ends the walk.
    load(testkit::one_molecule(numbered_atoms(60)));
    FarPtr block1 = mol_atom_blocks(host.molecule_header(0));
    FarPtr block2 = pc::peek_far(block1);
    ASSERT_FALSE(block2.is_null());
    ASSERT_TRUE(pc::peek_far(block2).is_null());

    struct Case {
        int16_t n;
        FarPtr block;
        int record;
    } cases[] = {{1, block1, 0}, {30, block1, 29}, {31, block2, 0}, {60, block2, 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        FarPtr atom = PC_FIND_ATOM(1, c.n);
        // A block is a 4-byte link followed by 16-byte atom records. Atom 30 is record 29 at
        // offset 468, and atom 31 starts again at offset 4 of the next block.
        EXPECT_EQ(atom, c.block + uint32_t(4 + 16 * c.record));
        EXPECT_EQ(pc::peek_f32(atom), float(c.n));
    }
    EXPECT_EQ(trace_total, 0);
    EXPECT_TRUE(host.requests().empty());  // read in place, nothing asked of the host

    // Past the list, and ids below 1, fail alike.
    for (int16_t n : {int16_t(61), int16_t(91), int16_t(0), int16_t(-5), int16_t(-32768)}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(PC_FIND_ATOM(1, n).is_null());
        // The trace shows the id as it was asked for, signed. -32768 is the lowest 16-bit id,
        // where subtracting 1 would wrap to 32767 and look like a valid position.
        expect_failure(NULL_PTR, {"PC_FIND_ATOM> ATOMID = " + std::to_string(n)});
    }
}

TEST_F(MoleculesTest, FindAtomInAMoleculeWithoutAtomBlocks) {
    load(molecules(1, 0));
    ASSERT_TRUE(mol_atom_blocks(host.molecule_header(0)).is_null());
    EXPECT_TRUE(PC_FIND_ATOM(1, 1).is_null());
    expect_failure(NULL_PTR, {"PC_FIND_ATOM> ATOMID = 1"});
}

TEST_F(MoleculesTest, MissingMoleculeCarriesThreeTraceNames) {
    load(molecules(1));
    EXPECT_TRUE(PC_FIND_ATOM(2, 1).is_null());
    // One condition collects a name from each routine on the way out, innermost first.
    // PC_FIND_ATOM adds its name to it and raises no condition of its own.
    expect_failure(NO_MOLTABLE, {"PC_FIND_MOLPTR> NMOLS = 1   K = 4", "PC_MOL_FIND_HDR", "PC_FIND_ATOM"});
}

TEST_F(MoleculesTest, FindMolptrAcrossBlocksCountsOnlyOtherHeaders) {
    // A block has ten slots, so the eleventh molecule sits in slot 0 of the second block.
    load(molecules(11));
    FarPtr block2 = pc::peek_far(first_block());
    EXPECT_EQ(PC_FIND_MOLPTR(1), table_slot(first_block(), 0));
    EXPECT_EQ(PC_FIND_MOLPTR(10), table_slot(first_block(), 9));
    // The header is compared before the count ends the search. Stopping as soon as ten others had
    // been passed would miss this one.
    EXPECT_EQ(PC_FIND_MOLPTR(11), table_slot(block2, 0));  // the last of n_mols headers
    // PC_FIND_MOLPTR returns the address of the table slot, while PC_MOL_FIND_HDR returns the
    // header that the slot points to.
    EXPECT_EQ(PC_MOL_FIND_HDR(11), host.molecule_header(10));
    EXPECT_EQ(trace_total, 0);

    EXPECT_TRUE(PC_FIND_MOLPTR(12).is_null());
    expect_failure(NO_MOLTABLE, {"PC_FIND_MOLPTR> NMOLS = 11   K = 4"});
}

TEST_F(MoleculesTest, FindMolptrPassesEmptySlots) {
    load(molecules(1));
    FarPtr block = first_block();
    FarPtr header = pc::peek_far(table_slot(block, 0));
    // The single header moves to slot 2 behind two null slots. With a count of 1, counting an
    // empty slot as a molecule would end the search too early.
    pc::poke_far(table_slot(block, 0), FarPtr{});
    pc::poke_far(table_slot(block, 1), FarPtr{});
    pc::poke_far(table_slot(block, 2), header);

    EXPECT_EQ(PC_FIND_MOLPTR(1), table_slot(block, 2));
    // Atom 2 follows the 4-byte link and one 16-byte record, hence offset 20.
    EXPECT_EQ(PC_FIND_ATOM(1, 2), mol_atom_blocks(header) + 20);
    EXPECT_EQ(trace_total, 0);
    EXPECT_TRUE(PC_FIND_MOLPTR(7).is_null());
    expect_failure(NO_MOLTABLE, {"PC_FIND_MOLPTR> NMOLS = 1   K = 4"});
}

TEST_F(MoleculesTest, FindMolptrFailureCodes) {
    struct Case {
        const char* what;
        int16_t n_mols;  // poked over the host's count, -1 to keep it
        bool null_table;
        int16_t id;
        const char* trace;
    } cases[] = {
        {"number 0, nothing read: NMOLS shows 0", -1, false, 0, "PC_FIND_MOLPTR> NMOLS = 0   K = 1"},
        {"no molecules", 0, false, 1, "PC_FIND_MOLPTR> NMOLS = 0   K = 2"},
        {"no table", -1, true, 1, "PC_FIND_MOLPTR> NMOLS = 3   K = 3"},
        {"the list ends before the count", 4, false, 9, "PC_FIND_MOLPTR> NMOLS = 4   K = 0"},
        {"count reached", -1, false, 9, "PC_FIND_MOLPTR> NMOLS = 3   K = 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from freshly written records, which undoes the pokes of the case
        // before.
        load(molecules(3));
        // The list holds three headers. Raising the count to 4 makes the walk run out of blocks
        // first, giving K = 0 where the true count gives K = 4.
        if (c.n_mols >= 0) pc::poke16(comm_field(offsetof(rec::PC_COMM_AREA, n_mols)), uint16_t(c.n_mols));
        if (c.null_table) pc::poke_far(comm_field(offsetof(rec::PC_COMM_AREA, mol_table)), FarPtr{});
        EXPECT_TRUE(PC_FIND_MOLPTR(c.id).is_null());
        expect_failure(NO_MOLTABLE, {c.trace});
    }
}

TEST_F(MoleculesTest, GetMolFromSeg) {
    load(molecules(3));
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(get_mol_from_seg(host.state().molecules[i].mol_seg), host.molecule_header(i));
    }
    EXPECT_EQ(trace_total, 0);

    EXPECT_TRUE(get_mol_from_seg(1).is_null());
    expect_failure(NULL_PTR, {"get_mol_from_seg"});

    // Headers past the count are not looked at.
    pc::poke16(comm_field(offsetof(rec::PC_COMM_AREA, n_mols)), 2);
    EXPECT_TRUE(get_mol_from_seg(host.state().molecules[2].mol_seg).is_null());
    expect_failure(NULL_PTR, {"get_mol_from_seg"});

    pc::poke16(comm_field(offsetof(rec::PC_COMM_AREA, n_mols)), 0);
    EXPECT_TRUE(get_mol_from_seg(host.state().molecules[0].mol_seg).is_null());
    expect_failure(NULL_PTR, {"get_mol_from_seg"});

    // The count is still 0 from the step above, yet the code changes to NO_MOLTABLE, so a missing
    // table is noticed before the count matters.
    pc::poke_far(comm_field(offsetof(rec::PC_COMM_AREA, mol_table)), FarPtr{});
    EXPECT_TRUE(get_mol_from_seg(host.state().molecules[0].mol_seg).is_null());
    expect_failure(NO_MOLTABLE, {"get_mol_from_seg"});
}

TEST_F(MoleculesTest, LookupsSeeTheRecordsAsTheyAreNow) {
    load(molecules(2));
    EXPECT_EQ(PC_MOL_FIND_HDR(2), host.molecule_header(1));
    // The id is changed in the record itself. The new id is found at once and the old one is gone,
    // so no earlier result may be kept between look-ups.
    pc::poke16(host.molecule_header(1) + offsetof(rec::PC_MOL_HEADER, mol_id), 42);
    EXPECT_EQ(PC_MOL_FIND_HDR(42), host.molecule_header(1));
    EXPECT_TRUE(PC_MOL_FIND_HDR(2).is_null());
    expect_failure(NO_MOLTABLE, {"PC_FIND_MOLPTR> NMOLS = 2   K = 4", "PC_MOL_FIND_HDR"});
}

TEST_F(MoleculesTest, ResetForgetsTheCommPtr) {
    load(molecules(1));
    molecules_reset();
    EXPECT_TRUE(comm_ptr.is_null());
}

TEST_F(MoleculesTest, TransformElementsAreStoredHighWordFirst) {
    pc::StackFrame frame;
    FarPtr p = frame.push(4);
    const uint8_t bytes[4] = {0x00, 0x40, 0x00, 0x00};
    pc::write_bytes(p, bytes, 4);
    // Read low byte first, the four bytes are 0x00004000. Exchanging the two 16-bit halves gives
    // 0x40000000, which is 2.0 as a float32.
    EXPECT_EQ(rec::swap_words(pc::peek32(p)), 0x40000000u);
}
