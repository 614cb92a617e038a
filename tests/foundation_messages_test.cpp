// The message catalogue: names, texts and the fallbacks for numbers it lacks.
#include <gtest/gtest.h>

#include <string>

#include "foundation/messages.h"

namespace {

// The text returned for any library, facility and code that do not belong together. The tests
// compare by content, not by address.
const char* const NO_MESSAGE = "<No Message Available>";
// The facilities that have a name. Number 5 is among them although it owns no messages, so it adds
// nothing to the counts below.
const int16_t FACILITY_NUMBERS[] = {2, 4, 5, 30, 33, 37};

// An unknown code gets a name beginning "(Error ". Searching backwards from position 0 can match
// at the start alone, which makes this a prefix test.
bool has_code_name(int16_t code) { return std::string(UTL_MSG_CODE_NAME(code)).rfind("(Error ", 0) != 0; }

}  // namespace

// Code 3 belongs to facility 2, so 1/2/3 has a text while 1/4/3 and 2/2/3 fall back: library,
// facility and code must all agree.
TEST(MessagesTest, TextsNeedLibraryOneAndTheCodesOwnFacility) {
    struct Case {
        int16_t library, facility, code;
        const char* text;
    } cases[] = {
        {1, 2, 3, "INSUFFICIENT MEMORY AVAILABLE TO FULFILL ALLOCATION REQUEST"},
        {1, 4, 3, NO_MESSAGE},
        {2, 2, 3, NO_MESSAGE},
        {0, 2, 9, NO_MESSAGE},
        {1, 4, 28, "ATTEMPT TO WRITE TO FILE OPENED IN READ ONLY MODE"},
        {1, 33, 35, "ATTEMPT TO COMPUTE A PLANE OR ANGLE BASED ON COLINEAR VECTORS."},
        {1, 33, 36, "ATTEMPT TO NORMALIZE A VECTOR OF ZERO LENGTH."},
        {1, 30, 31, "INTERNAL GEOMETRY TYPE NOT FOUND"},
        {1, 37, 38, "Set sizes do not match"},
        {1, 37, 40, "illegal value"},
        {1, 2, 29, "MISHANDLED ERROR CONDITION IN PROGRAM CODE"},
        {1, 5, 9, NO_MESSAGE},
        {1, 2, 33, NO_MESSAGE},  // a facility number is no code
        {1, 2, 0, NO_MESSAGE},
        {1, 2, 41, NO_MESSAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.library) + "/" + std::to_string(c.facility) + "/" + std::to_string(c.code));
        EXPECT_STREQ(UTL_MSG_TEXT(c.library, c.facility, c.code), c.text);
    }
}

TEST(MessagesTest, EveryCodeHasItsTextUnderExactlyOneFacility) {
    int codes = 0;
    // The range runs past both ends of the catalogue, so numbers without an entry are checked
    // along with those that have one.
    for (int code = -1; code <= 64; ++code) {
        SCOPED_TRACE(code);
        int facilities = 0;
        for (int16_t f : FACILITY_NUMBERS) {
            if (std::string(UTL_MSG_TEXT(1, f, int16_t(code))) != NO_MESSAGE) ++facilities;
            EXPECT_STREQ(UTL_MSG_TEXT(2, f, int16_t(code)), NO_MESSAGE);
        }
        EXPECT_STREQ(UTL_MSG_TEXT(1, 5, int16_t(code)), NO_MESSAGE);  // MOL has a name, no messages
        // Names and texts must agree: a named code has its text under one facility, and an unnamed
        // code has none anywhere.
        EXPECT_EQ(facilities, has_code_name(int16_t(code)) ? 1 : 0);
        codes += has_code_name(int16_t(code));
    }
    // The total catches an entry missing from both tables, which the comparison above would
    // accept.
    EXPECT_EQ(codes, 30);
}

TEST(MessagesTest, NamesAndFallbacks) {
    struct Case {
        // One table drives all three look-ups, as they share a signature. Fallbacks show the
        // number as 16 unsigned bits in upper-case hex without leading zeros: -1 gives FFFF,
        // -21555 gives ABCD and 30 gives 1E.
        const char* (*lookup)(int16_t);
        int16_t number;
        const char* name;
    } cases[] = {
        {UTL_MSG_LIBRARY_NAME, 1, "PC"},
        {UTL_MSG_LIBRARY_NAME, 0, "(Library 0)"},
        {UTL_MSG_LIBRARY_NAME, -1, "(Library FFFF)"},
        {UTL_MSG_LIBRARY_NAME, 255, "(Library FF)"},
        {UTL_MSG_FACILITY_NAME, 2, "GENERIC"},
        {UTL_MSG_FACILITY_NAME, 4, "EFILE"},
        {UTL_MSG_FACILITY_NAME, 5, "MOL"},
        {UTL_MSG_FACILITY_NAME, 30, "GTAB"},
        {UTL_MSG_FACILITY_NAME, 33, "UTL"},
        {UTL_MSG_FACILITY_NAME, 37, "SET"},
        {UTL_MSG_FACILITY_NAME, 3, "(Facility 3)"},
        {UTL_MSG_FACILITY_NAME, -32768, "(Facility 8000)"},
        {UTL_MSG_CODE_NAME, 3, "NO_MEMORY"},
        {UTL_MSG_CODE_NAME, 20, "NO_COMMPTR"},
        {UTL_MSG_CODE_NAME, 36, "ZERO_LENGTH_VECTOR"},
        {UTL_MSG_CODE_NAME, 40, "ILLEGAL_VALUE"},
        {UTL_MSG_CODE_NAME, 30, "(Error 1E)"},
        {UTL_MSG_CODE_NAME, 33, "(Error 21)"},
        {UTL_MSG_CODE_NAME, 37, "(Error 25)"},
        {UTL_MSG_CODE_NAME, 2, "(Error 2)"},
        {UTL_MSG_CODE_NAME, -21555, "(Error ABCD)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.lookup(c.number), c.name);
    }
}

TEST(MessagesTest, EachLookupKeepsItsFallbackInItsOwnBuffer) {
    // All three calls come before the first comparison, so a buffer shared between the look-ups
    // would show as a wrong text.
    const char* library = UTL_MSG_LIBRARY_NAME(7);
    const char* facility = UTL_MSG_FACILITY_NAME(8);
    const char* code = UTL_MSG_CODE_NAME(1);
    EXPECT_STREQ(library, "(Library 7)");
    EXPECT_STREQ(facility, "(Facility 8)");
    EXPECT_STREQ(code, "(Error 1)");
    // The same look-up again reuses its buffer.
    EXPECT_STREQ(UTL_MSG_CODE_NAME(0x7FFF), "(Error 7FFF)");
    // The earlier pointer now reads the newer text. A caller that needs a fallback name beyond the
    // next look-up of the same kind must copy it.
    EXPECT_STREQ(code, "(Error 7FFF)");
    EXPECT_STREQ(library, "(Library 7)");
}
