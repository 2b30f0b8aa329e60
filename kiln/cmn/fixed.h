// 16.16 fixed-point arithmetic with 64-bit intermediates built from 32-bit
// words, a fixed-point sine table and a table-driven square root.
//
// 64-bit arguments are passed as a low and a high word (the high word signed
// where the operation is signed).  Fixed angles have 1024 steps a turn; only
// the low 10 bits count.
#pragma once

#include <cstdint>

// Unsigned and signed 64-bit products of two 32-bit values.
uint64_t FIXED_umul64(uint32_t a, uint32_t b);
int64_t FIXED_mul64(int32_t a, int32_t b);
// Quotient of hi:lo by d, by 32 steps of shift-and-subtract with a 32-bit
// remainder.  Exact when hi < d and d <= 2^31; d == 0 gives 0xFFFFFFFF.
uint32_t FIXED_udiv64(uint32_t lo, uint32_t hi, uint32_t d);
// Signed form: the magnitudes divided, negated when the signs differ.
int32_t FIXED_div64(uint32_t lo, int32_t hi, int32_t d);
// Dividend minus quotient * d.
uint64_t FIXED_umod64(uint32_t lo, uint32_t hi, uint32_t d);
int64_t FIXED_mod64(uint32_t lo, int32_t hi, int32_t d);
int64_t FIXED_add64(uint32_t alo, int32_t ahi, uint32_t blo, int32_t bhi);
int64_t FIXED_neg64(uint32_t lo, int32_t hi);
// a sign-extended to 64 bits and shifted left by n (0..63).
int64_t FIXED_shl64(int32_t a, int n);
// 64-bit shifts by n = 0..63 (larger n are taken modulo 64).
uint64_t FIXED_lsl64(uint32_t lo, uint32_t hi, int n);
uint64_t FIXED_lsr64(uint32_t lo, uint32_t hi, int n);
int64_t FIXED_asr64(uint32_t lo, int32_t hi, int n);
// 16.16 quotient a / b with its remainder.
int32_t FIXED_divmod(int32_t a, int32_t b, int32_t* remainder);

// 16.16 sine and cosine of a fixed angle (1024 steps a turn).
int32_t FIXED_sin(int32_t angle);
int32_t FIXED_cos(int32_t angle);
// About sqrt(a) * 256: the 16.16 square root of a 16.16 value, a straight
// line just above the curve within each power-of-two range.
int32_t FIXED_sqrt(int32_t a);
