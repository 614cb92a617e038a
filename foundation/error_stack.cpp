// The error stack and its report. Conditions are only recorded here; control flow stays with
// the routines' own return values. The report shows one line at a time on message line 3 and
// waits for the user to acknowledge each before the next is built in the one line buffer.
#include "foundation/error_stack.h"

#include <cstdio>
#include <cstring>

#include "foundation/host_requests.h"
#include "foundation/messages.h"

// The stack at load: entry 0 free, the other entries all zero.
error_entry error_stack[ERROR_ENTRIES] = {{0, 0, 1, 0, 0, 0}};
int16_t error_level;
char trace_table[TRACE_SLOTS][TRACE_NAME_SIZE];
int16_t trace_total;

namespace {

// Long enough for the widest condition line, fallback names included, and for a trace line
// of twelve columns, a 37-character name and the line break.
char report_line[96];

constexpr error_entry FREE_ENTRY = {0, 0, SEV_SUCCESS, 0, 0, 0};

error_entry& current_entry() { return error_stack[error_level]; }

void add_name(const char* name) {
    if (trace_total >= TRACE_LIMIT) return;  // the table is full: the name is dropped
    char* slot = trace_table[trace_total];
    std::strncpy(slot, name, TRACE_NAME_SIZE - 1);
    slot[TRACE_NAME_SIZE - 1] = '\0';
    ++trace_total;
    ++current_entry().trace_count;
}

}  // namespace

void utl_error_reset() {
    std::memset(error_stack, 0, sizeof error_stack);
    error_stack[0] = FREE_ENTRY;
    error_level = 0;
    std::memset(trace_table, 0, sizeof trace_table);
    trace_total = 0;
    std::memset(report_line, 0, sizeof report_line);
}

int16_t UTL_ERROR_PENDING() { return current_entry().severity != SEV_SUCCESS ? 1 : 0; }

const char* UTL_ERROR_SEVERITY_NAME(int16_t severity) {
    switch (severity) {
    case SEV_SUCCESS: return "S";
    case SEV_INFO: return "I";
    case SEV_WARNING: return "W";
    case SEV_FATAL: return "F";
    default: return "*";
    }
}

void UTL_ERROR_RAISE(int16_t library, int16_t facility, int16_t severity, int16_t code, const char* name) {
    bool record = true;
    if (UTL_ERROR_PENDING()) {
        if (error_level < ERROR_ENTRIES - 1) {
            ++error_level;
        } else {
            record = false;  // all six entries hold errors: only the trace name goes on
        }
    }
    if (record) {
        error_entry& e = current_entry();
        e.library = library;
        e.facility = facility;
        e.severity = severity;
        e.code = code;
        e.trace_start = trace_total;
    }
    UTL_ERROR_ADD_TRACE(name);
}

void UTL_ERROR_ADD_TRACE(const char* name) {
    if (UTL_ERROR_PENDING()) {
        add_name(name);
        return;
    }
    // A trace with nothing pending means a caller passed on a failure that nobody raised.
    UTL_ERROR_RAISE(LIB_PC, FAC_GENERIC, SEV_WARNING, MISHANDLED_ERROR, "UTL_ERROR_ADD_TRACE");
    if (UTL_ERROR_PENDING()) add_name(name);
}

void UTL_ERROR_CLEAR() {
    if (!UTL_ERROR_PENDING()) return;
    for (int i = error_level; i >= 0; --i) {
        trace_total = error_stack[i].trace_start;
        error_stack[i] = FREE_ENTRY;
    }
    error_level = 0;
}

void UTL_ERROR_PRINT_ENTRY(int16_t i) {
    const error_entry& e = error_stack[i];
    // The three catalogue names each live in a buffer of their own, so all can stand together.
    const char* library = UTL_MSG_LIBRARY_NAME(e.library);
    const char* facility = UTL_MSG_FACILITY_NAME(e.facility);
    const char* severity = UTL_ERROR_SEVERITY_NAME(e.severity);
    const char* code = UTL_MSG_CODE_NAME(e.code);
    std::snprintf(report_line, sizeof report_line, "\n%s-%s-%s-%s\n", library, facility, severity, code);
    PC_SHOW_AND_WAIT(report_line);
    PC_SHOW_AND_WAIT(UTL_MSG_TEXT(e.library, e.facility, e.code));
}

void UTL_ERROR_PRINT_TRACE(int16_t i) {
    const error_entry& e = error_stack[i];
    PC_SHOW_AND_WAIT("\n");
    int first = 0;
    if (i == 0) {
        const char* name = e.trace_count > 0 ? trace_table[e.trace_start] : "";
        std::snprintf(report_line, sizeof report_line, "Traceback:  %s\n", name);
        PC_SHOW_AND_WAIT(report_line);
        first = 1;
    }
    for (int k = first; k < e.trace_count; ++k) {
        std::snprintf(report_line, sizeof report_line, "            %s\n", trace_table[e.trace_start + k]);
        PC_SHOW_AND_WAIT(report_line);
    }
}

void UTL_ERROR_REPORT() {
    if (trace_total == 0) return;  // nothing raised since the last clear
    for (int16_t i = 0; i <= error_level; ++i) {
        UTL_ERROR_PRINT_ENTRY(i);
        UTL_ERROR_PRINT_TRACE(i);
    }
    UTL_ERROR_CLEAR();
}
