// Processor-tuned copy, fill and CRC routines.
//
// Copy variants take (destination, source, byte count), copy forward only
// (the destination must not overlap the source from above) and return the
// address after the last byte written.  Every variant reproduces the source
// bytes exactly, whatever their bit patterns: the 64-bit variants move
// integers, never floating-point values.
//
// Fill variants take (destination, 32-bit pattern, byte count) and return the
// address after the last byte written.  Aligned stores of 4 bytes or more
// write the whole pattern; the leading and trailing pieces write its low byte
// or its low 16 bits.  Callers pass a byte repeated four times, or a 16-bit
// value repeated twice with an even destination.
//
// MEM_copy and MEM_fill (kiln/cmn/mem.h) pick a variant by the processor
// flags of CPU_detect.
#pragma once

#include <cstddef>
#include <cstdint>

using MemCopyFn = void* (*)(void* dst, const void* src, size_t n);
using MemFillFn = void* (*)(void* dst, uint32_t pattern, size_t n);

// Aligns the destination with 1-, 2- and 4-byte moves, then 32-byte blocks of
// 32-bit moves, then 8-byte steps, then 4, 2 and 1 bytes.
void* memcopy_x86(void* dst, const void* src, size_t n);
// Aligns the destination to 8, then 128-byte blocks of 64-bit moves, then 32-
// and 8-byte steps, then 4, 2, 1.  (The two forms of the older x87 paths; both
// move 64-bit integers here.)
void* memcopy_fild(void* dst, const void* src, size_t n);
void* memcopy_fld(void* dst, const void* src, size_t n);
// As memcopy_fild, in 64-bit general registers (the MMX width).  Callers may
// call MEM_emms afterwards; no MMX state is left behind.
void* memcopy_mmx(void* dst, const void* src, size_t n);
// Aligns the destination to 32, then 32-byte blocks of unaligned 16-byte loads
// and non-temporal 16-byte stores, then 8-byte steps, then 4, 2, 1.
void* memcopy_sse(void* dst, const void* src, size_t n);
// As memcopy_x86 but aligns the source address instead of the destination.
void* MEM_copyaligned(void* dst, const void* src, size_t n);

// Aligns with 1-, 2- and 4-byte stores, then 32-byte blocks of 32-bit stores,
// then 8-byte steps, then 4, 2, 1.
void* memfill_x86(void* dst, uint32_t pattern, size_t n);
// The same with 64-bit stores of the pattern doubled.
void* memfill_mmx(void* dst, uint32_t pattern, size_t n);
// Aligns to 32, then 32-byte blocks of non-temporal 16-byte stores of the
// pattern four times over, then 8-byte steps, then 4, 2, 1.
void* memfill_sse(void* dst, uint32_t pattern, size_t n);

// Leaves the MMX state.  The 64-bit variants above use general registers, so
// this is a no-op kept for callers that follow the MMX calling rule.
inline void MEM_emms() {}

// CRC-16 with the reflected polynomial 0xA001, start value 0xFBEA and no final
// XOR.  A length of 0 or less gives 0xFBEA; "abc" gives 0x535A.
uint16_t crc16(const void* data, int64_t length);
