// The message catalogue: names of libraries, facilities and codes, and the message text of a
// condition, each a string in static storage.
#pragma once

#include <cstdint>

// Condition numbers (library 1 throughout).
constexpr int16_t LIB_PC = 1;
constexpr int16_t FAC_GENERIC = 2, FAC_EFILE = 4, FAC_MOL = 5, FAC_GTAB = 30, FAC_UTL = 33, FAC_SET = 37;
constexpr int16_t SEV_SUCCESS = 1, SEV_INFO = 2, SEV_WARNING = 3, SEV_FATAL = 4;
constexpr int16_t NO_MEMORY = 3, NULL_PTR = 9, NO_CURRMOL = 10, NO_MOLTABLE = 11, NOT_MLX_ATYPE = 12,
                  NOT_MLX_BTYPE = 13, BAD_COLOR = 14, BAD_ATYPE = 15, BAD_BTYPE = 16, INP_ERROR = 17,
                  NO_ATYPES = 18, CANT_FREE = 19, NO_COMMPTR = 20, NOT_IMPLEM = 21, FILE_OPEN_ERROR = 22,
                  FILE_CLOSE_ERROR = 23, FILE_EOF = 24, FILE_READ_ERROR = 25, FILE_WRITE_ERROR = 26,
                  FILE_NOT_FOUND = 27, FILE_RO = 28, MISHANDLED_ERROR = 29, INVALID_GTYPE = 31,
                  NO_GTYPES = 32, SMALL_DIST = 34, COLINEAR = 35, ZERO_LENGTH_VECTOR = 36, DIFF_SIZE = 38,
                  OUT_RANGE = 39, ILLEGAL_VALUE = 40;

const char* UTL_MSG_LIBRARY_NAME(int16_t library);
const char* UTL_MSG_FACILITY_NAME(int16_t facility);
const char* UTL_MSG_CODE_NAME(int16_t code);
const char* UTL_MSG_TEXT(int16_t library, int16_t facility, int16_t code);
