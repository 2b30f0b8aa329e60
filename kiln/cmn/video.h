// Movie frame decoding and display.
//
// A movie frame is coded in 16 x 16 macroblocks (four 8 x 8 luma blocks, one
// Cb and one Cr block) and decoded into a frame buffer of packed 7-bit YUV
// pixel pairs: width / 2 words a row, one word per horizontal pair (bits
// 24-31 luma of the left pixel, 16-23 luma of the right one, 8-15 Cb, 0-7 Cr;
// each component a signed sample s in -64..63 stored as s + 64).  Chroma is
// shared by the two pixels of a pair and by two rows.
//
// Per frame: VIDEO_setquant with the frame's coded bits, then
// VIDEO_decodemacroblock for every macroblock in rows from the top, left to
// right.  The bit reader never reads past the data it was given (missing
// bits read as 0), damaged codes end their block, and motion that points
// outside the previous frame reads its nearest edge pixel, so any input
// decodes to some picture without leaving the buffers.
//
// Frames are shown by converting the pairs to RGB in software (our drivers
// offer no overlay surface): VIDEO_openoverlay places the picture,
// VIDEO_present draws a frame on the visible page.
//
// Drawing thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Frame sizes the decoder takes: multiples of 16 up to these.
constexpr int32_t VIDEO_MAXWIDTH = 2048;
constexpr int32_t VIDEO_MAXHEIGHT = 2048;

// Starts the bit reader on `bytes` bytes of coded data (16-bit little-endian
// words, each read from its top bit), notes whether the frame is predicted
// and builds the 64 dequantisation factors for the quantiser scale.
void VIDEO_setquant(const void* data, size_t bytes, int32_t inter, int32_t scale);
// Decodes the next macroblock, at macroblock column mbx and row mby, into
// `output` (the current frame buffer) predicting from `previous` (the
// reference frame buffer; unused for key frames).  width and height are the
// frame's, in pixels.  0 on success; -1 (reported) for a size or position
// outside the frame.
int32_t VIDEO_decodemacroblock(const uint32_t* previous, uint32_t* output, int32_t width, int32_t height,
                               int32_t mbx, int32_t mby);
// True once a read went past the end of the data given to VIDEO_setquant.
bool VIDEO_overrun();
// The dequantisation factor of stored coefficient position p (0..63).
int32_t VIDEO_quantfactor(int32_t p);
// The stored position of coefficient number n (0 the DC).
int32_t VIDEO_scanposition(int32_t n);
// The inverse transform of a stored block (column by column, 16 fraction
// bits) into 64 values in raster order (16 fraction bits).
void VIDEO_idct(const int32_t* block, int32_t* out);

// The run/level code table: code bits (without the sign bit), their
// count, run and level; the end-of-block and escape codes are not in it.
struct VideoCode {
  uint32_t bits;
  int32_t length;
  int32_t run;
  int32_t level;
};
const VideoCode* VIDEO_codetable(int32_t* count);

// Converts a frame to the current window at (x, y): output type 0 one
// pixel per frame pixel; 1 doubled, odd rows left as they are; 2 doubled,
// odd rows the average of their neighbours; 3 as 2 with the pairs between
// pairs interpolated too.  15/16-bit windows take every type, 32-bit ones
// type 0 only.  0 on success or nothing to draw, -1 for a type outside 0-3,
// -2 for a window depth the type does not support.
int32_t VIDEO_blityuv(int32_t x, int32_t y, const uint32_t* frame, int32_t width, int32_t height, int32_t type);

// Placement of the movie picture; always software output here.
void VIDEO_openoverlay(int32_t x, int32_t y, int32_t width, int32_t height, int32_t type, int32_t softwareonly);
void VIDEO_closeoverlay();
// Draws a frame on the visible page at the placement.
void VIDEO_present(const uint32_t* frame);
// The same onto the hidden page, for a display that shows a page only at
// its flip (the caller flips); false when nothing was drawn.
bool VIDEO_presenthidden(const uint32_t* frame);
// 1 overlay, 2 software (after VIDEO_openoverlay), 0 when closed.
int32_t VIDEO_getmode();
// Milliseconds of sound still queued for the movie's sound, through the
// hook the sound library installs; 0 without one.
int32_t VIDEO_soundlag();
void VIDEO_setsoundlaghook(int32_t (*hook)());
