// Fixed-point matrix arithmetic of the scene: Q30 numbers (1.0 = 40000000h), transforms in the
// host's record form (each element stored high word first) and in native form, composition,
// and the transformation of a point in world units. Bits are dropped at exactly the places the
// routines name, because those places decide the pixel each atom lands on.
#pragma once

#include <cstdint>

#include "foundation/records.h"  // PC_TRANSFORM

// The product of two Q30 values, formed from three 16 x 16 partial products of the ones'
// complement magnitudes (the low x low product is never formed); the two lowest bits are 0.
int32_t fx_mul(int32_t a, int32_t b);
// R := B followed by A (matrix B.m x A.m; translation B.t pushed through A). Bytes 42-47 of R
// are left as they were. R may be A or B.
void fx_compose(const rec::PC_TRANSFORM& A, const rec::PC_TRANSFORM& B, rec::PC_TRANSFORM& R);
// A point pushed through A using only the high word of each element, each term rounded down.
void fx_point_hi(const rec::PC_TRANSFORM& A, const int16_t p[3], int16_t out[3]);
// Exchanges the two words of each element: the record becomes native form.
void to_native_order(rec::PC_TRANSFORM& t);
void copy_transform(const rec::PC_TRANSFORM& from, rec::PC_TRANSFORM& to);
// A point through a native-form record: the three Q16 products summed before rounding.
void transform_point(const rec::PC_TRANSFORM& native, const int16_t p[3], int16_t out[3]);

// A matrix element as a value: from a host-form record, and from a native-form record.
int32_t stored_element(const rec::PC_TRANSFORM& t, int row, int col);
int32_t native_element(const rec::PC_TRANSFORM& t, int row, int col);
void set_stored_element(rec::PC_TRANSFORM& t, int row, int col, int32_t value);
