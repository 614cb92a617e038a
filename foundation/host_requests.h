// Host requests: one operation per service of the host program, each filling a fresh request
// block on the program's stack and handing it through the gateway, and the four message-area
// operations built on them. Numbers are 16-bit signed unless said otherwise; every argument
// travels by address, so text and buffers live in the real memory.
#pragma once

#include <cstdint>

#include "pc/pc.h"  // FarPtr, StackFrame, host_request

void PC_HOST_REQUEST(pc::FarPtr block);

pc::FarPtr PC_ALLOC_MEMORY(uint16_t size);
int16_t PC_FREE_MEMORY(pc::FarPtr pointer);
int16_t PC_REFRESH_DISPLAY(int16_t n);
void PC_SHOW_TEXT(int16_t x, int16_t y, pc::FarPtr text);
void PC_SHOW_TEXT(int16_t x, int16_t y, const char* text);  // the text copied to the stack first
int16_t PC_GET_INPUT(pc::FarPtr r1, pc::FarPtr r2, pc::FarPtr r3, pc::FarPtr r4, pc::FarPtr r5, pc::FarPtr r6,
                     pc::FarPtr r7, int16_t mode);
int16_t PC_CREATE_HANDLE(int16_t a, int16_t b);
int16_t PC_SELECT_HANDLE(int16_t handle);
int16_t PC_DELETE_HANDLE(int16_t handle, int16_t n);
pc::FarPtr PC_GET_WINDOW(int16_t window);
pc::FarPtr PC_GET_MOL_HANDLE(int16_t mol_seg);
int32_t PC_MARK_ATOM(pc::FarPtr handle, int16_t mark, int32_t atom_index, int16_t style);
void PC_CLEAR_MESSAGES();
void PC_WAIT_CONTINUE();
int16_t PC_RESTORE_DISPLAY(int16_t n);
void PC_ERROR_NOTICE();
int16_t PC_GET_WINDOW_TRANSFORM(int16_t window, pc::FarPtr buffer);
int16_t PC_GET_MOL_TRANSFORM(int16_t mol_seg, pc::FarPtr buffer);
void PC_GET_PLOTTER_PORT(pc::FarPtr out);
void PC_GET_MOL_PATH(pc::FarPtr buffer);
pc::FarPtr PC_QUERY_COMM_AREA();
int16_t PC_GET_IMAGE_ORDER();
int16_t PC_READ_TEXT(pc::FarPtr buffer, int16_t max_length);
int16_t PC_UNMARK_MOLECULE(int16_t mol_seg);
int16_t PC_GET_DISPLAY_PAGE();
void PC_GET_PEN_SPEED(pc::FarPtr out);

// Message area: line 1..4 cleared with 51 spaces; any other value clears the whole area.
void PC_CLEAR_LINE(int16_t line);
void PC_SHOW_AND_WAIT(const char* text);
void PC_ERROR_PAUSE();
void PC_DELAY(int16_t count);
