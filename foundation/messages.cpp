// The message catalogue: constant tables of names and texts. A number the tables lack gets a
// fallback formatted into a buffer that belongs to its own look-up, so the library, facility
// and code names of one report line can all be held at once.
#include "foundation/messages.h"

#include <cstdio>

namespace {

struct Facility {
    int16_t number;
    const char* name;
};

// Searched from the top by number, so order matters only if a number were repeated. Facility and
// condition numbers are drawn from one range without overlap: 33 is a facility, 34 to 36 are its
// conditions.
constexpr Facility FACILITIES[] = {
    {FAC_GENERIC, "GENERIC"}, {FAC_EFILE, "EFILE"}, {FAC_MOL, "MOL"},
    {FAC_GTAB, "GTAB"},       {FAC_UTL, "UTL"},     {FAC_SET, "SET"},
};

// One row ties a condition to its name, its text and the single facility under which that text is
// given out.
struct Code {
    int16_t number;
    const char* name;
    int16_t facility;  // the facility whose message the code carries
    const char* text;
};

// A new condition needs a constant in messages.h and a row here; without the row its name falls
// back to the hexadecimal form and its text to the no-message string. No row belongs to FAC_MOL,
// so that facility has a name but no texts.
constexpr Code CODES[] = {
    {NO_MEMORY, "NO_MEMORY", FAC_GENERIC, "INSUFFICIENT MEMORY AVAILABLE TO FULFILL ALLOCATION REQUEST"},
    {NULL_PTR, "NULL_PTR", FAC_GENERIC, "ATTEMPT TO ACCESS NONEXISTENT MEMORY"},
    {NO_CURRMOL, "NO_CURRMOL", FAC_GENERIC, "CURRENT MOLECULE NOT SPECIFIED"},
    {NO_MOLTABLE, "NO_MOLTABLE", FAC_GENERIC, "MOLECULE TABLE NOT FOUND"},
    {NOT_MLX_ATYPE, "NOT_MLX_ATYPE", FAC_GENERIC, "NOT A VALID MOLIX ATOM TYPE"},
    {NOT_MLX_BTYPE, "NOT_MLX_BTYPE", FAC_GENERIC, "NOT A VALID MOLIX BONDTYPE"},
    {BAD_COLOR, "BAD_COLOR", FAC_GENERIC, "NOT A VALID COLOR"},
    {BAD_ATYPE, "BAD_ATYPE", FAC_GENERIC, "INVALID ATOM TYPE"},
    {BAD_BTYPE, "BAD_BTYPE", FAC_GENERIC, "INVALID BOND TYPE"},
    {INP_ERROR, "INP_ERROR", FAC_GENERIC, "ERROR READING STRING FROM TERMINAL"},
    {NO_ATYPES, "NO_ATYPES", FAC_GENERIC, "ATOM TYPE FILE NOT READ YET"},
    {CANT_FREE, "CANT_FREE", FAC_GENERIC, "UNABLE TO DEALLOCATE DYNAMIC MEMORY"},
    {NO_COMMPTR, "NO_COMMPTR", FAC_GENERIC, "UNABLE TO ACCESS APPLICATION AREA OF MEMORY"},
    {NOT_IMPLEM, "NOT_IMPLEM", FAC_GENERIC, "THIS FEATURE NOT IMPLEMENTED YET"},
    {FILE_OPEN_ERROR, "FILE_OPEN_ERROR", FAC_EFILE, "ERROR OPENING FILE"},
    {FILE_CLOSE_ERROR, "FILE_CLOSE_ERROR", FAC_EFILE, "ERROR CLOSING FILE"},
    {FILE_EOF, "FILE_EOF", FAC_EFILE, "ERROR READING FILE, PREMATURE EOF ENCOUNTERED"},
    {FILE_READ_ERROR, "FILE_READ_ERROR", FAC_EFILE, "ERROR READING FILE"},
    {FILE_WRITE_ERROR, "FILE_WRITE_ERROR", FAC_EFILE, "ERROR WRITING TO FILE"},
    {FILE_NOT_FOUND, "FILE_NOT_FOUND", FAC_EFILE, "UNABLE TO LOCATE SPECIFIED FILE"},
    {FILE_RO, "FILE_RO", FAC_EFILE, "ATTEMPT TO WRITE TO FILE OPENED IN READ ONLY MODE"},
    {MISHANDLED_ERROR, "MISHANDLED_ERROR", FAC_GENERIC, "MISHANDLED ERROR CONDITION IN PROGRAM CODE"},
    {INVALID_GTYPE, "INVALID_GTYPE", FAC_GTAB, "INTERNAL GEOMETRY TYPE NOT FOUND"},
    {NO_GTYPES, "NO_GTYPES", FAC_GTAB, "GEOMETRY FILE NOT READ YET"},
    {SMALL_DIST, "SMALL_DIST", FAC_UTL, "ANGLE DEFINED WITH NEAR ZERO LENGTH VECTOR."},
    {COLINEAR, "COLINEAR", FAC_UTL, "ATTEMPT TO COMPUTE A PLANE OR ANGLE BASED ON COLINEAR VECTORS."},
    {ZERO_LENGTH_VECTOR, "ZERO_LENGTH_VECTOR", FAC_UTL, "ATTEMPT TO NORMALIZE A VECTOR OF ZERO LENGTH."},
    {DIFF_SIZE, "DIFF_SIZE", FAC_SET, "Set sizes do not match"},
    {OUT_RANGE, "OUT_RANGE", FAC_SET, "element out of range"},
    {ILLEGAL_VALUE, "ILLEGAL_VALUE", FAC_SET, "illegal value"},
};

// Returns a pointer into the constant table, or null for an unknown number, which callers must
// test before use.
const Code* find_code(int16_t code) {
    for (const Code& c : CODES) {
        if (c.number == code) return &c;
    }
    return nullptr;
}

// "(Library FFFF)" at most: the number shows as an unsigned 16-bit value.
char library_fallback[24];
// Each buffer is overwritten by the next unknown number of the same kind, so two fallback names of
// one kind cannot be held together.
char facility_fallback[24];
char code_fallback[24];

// The format must take exactly one unsigned value. Going through uint16_t stops sign extension: -1
// prints as FFFF, not FFFFFFFF, and 300 gives "(Error 12C)" with the code format.
const char* fallback(char* buffer, size_t size, const char* format, int16_t number) {
    std::snprintf(buffer, size, format, unsigned(uint16_t(number)));
    return buffer;
}

}  // namespace

// Only library 1 has a name; library 2, for example, comes back as "(Library 2)".
const char* UTL_MSG_LIBRARY_NAME(int16_t library) {
    if (library == LIB_PC) return "PC";
    return fallback(library_fallback, sizeof library_fallback, "(Library %X)", library);
}

const char* UTL_MSG_FACILITY_NAME(int16_t facility) {
    for (const Facility& f : FACILITIES) {
        if (f.number == facility) return f.name;
    }
    return fallback(facility_fallback, sizeof facility_fallback, "(Facility %X)", facility);
}

// The name depends on the code alone, so it is found even when the library or facility does not
// match, unlike the text.
const char* UTL_MSG_CODE_NAME(int16_t code) {
    if (const Code* c = find_code(code)) return c->name;
    return fallback(code_fallback, sizeof code_fallback, "(Error %X)", code);
}

// All three numbers must agree with the row. Library 1, facility 33, code 35 gives the colinear
// text; the same code under facility 2 gives the no-message string. The result is never null, so
// it can be printed directly.
const char* UTL_MSG_TEXT(int16_t library, int16_t facility, int16_t code) {
    const Code* c = find_code(code);
    if (c != nullptr && library == LIB_PC && facility == c->facility) return c->text;
    return "<No Message Available>";
}
