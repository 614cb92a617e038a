// The error stack: up to six pending conditions (library, facility, severity, code), each with
// the trace names of the routines it passed through, printed line by line in the host's
// message area by UTL_ERROR_REPORT.
#pragma once

#include <cstdint>

constexpr int ERROR_ENTRIES = 6;
constexpr int TRACE_SLOTS = 24;
constexpr int TRACE_NAME_SIZE = 38;  // 37 characters and the NUL
constexpr int TRACE_LIMIT = 23;      // only the first 23 slots are ever filled

struct error_entry {
    int16_t library;
    int16_t facility;
    int16_t severity;  // 1 "S" (free), 2 "I", 3 "W", 4 "F"
    int16_t code;
    int16_t trace_count;
    int16_t trace_start;
};

// The stack itself, read by the tests.
extern error_entry error_stack[ERROR_ENTRIES];
extern int16_t error_level;
extern char trace_table[TRACE_SLOTS][TRACE_NAME_SIZE];
extern int16_t trace_total;

void UTL_ERROR_RAISE(int16_t library, int16_t facility, int16_t severity, int16_t code, const char* name);
void UTL_ERROR_ADD_TRACE(const char* name);
void UTL_ERROR_REPORT();
int16_t UTL_ERROR_PENDING();
void UTL_ERROR_CLEAR();
const char* UTL_ERROR_SEVERITY_NAME(int16_t severity);
void UTL_ERROR_PRINT_ENTRY(int16_t i);
void UTL_ERROR_PRINT_TRACE(int16_t i);

// Puts the stack back to its state at program start.
void utl_error_reset();
