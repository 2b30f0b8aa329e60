/*
 * Lays out and draws a grid of short texts under a header row. The constructor fixes the size and
 * centres the grid in the given box. After that, callers write straight into the buffers GetCell
 * returns and set swatches or a highlighted row, and Draw shows whatever is there at that moment.
 * Drawing, hit tests and cell rectangles share one geometry: the left and top edges, the column
 * widths and a fixed row height.
 */
#include "game/common/hud/hud_table.h"

#include <algorithm>
#include <cstring>

#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_panel.h"
#include "game/common/hud/hud_util.h"
#include "game/common/hud/hud_visual.h"

namespace {

void Fill(float x, float y, float w, float h, uint32_t colour) {
  float q[16];
  HudDraw_RectQuad(x, y, w, h, q);
  HudBatch_AddRect(q, colour);
}

void Line(float x0, float y0, float x1, float y1) {
  const float v[8] = {x0, y0, 0.0f, 1.0f, x1, y1, 0.0f, 1.0f};
  const uint32_t c[2] = {0xFF000000u, 0xFF000000u};
  HudBatch_AddLine(v, c);
}

}  // namespace

HTable::HTable(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t columns, int32_t rows,
               const int32_t* widths, const char* const* titles)
    : text_(std::make_unique<HTextVisual>(HudLayout_GetFontName(2), 0xFF000000u, HudLayout_GetColour(), 0, 0, 0, 0,
                                          0, false)),
      columns_(std::clamp(columns, 0, kHTableColumns)),
      rows_(std::clamp(rows, 0, kHTableRows)),
      widths_(widths),
      titles_(titles) {
  // Summed in 64 bits so that large widths cannot overflow, then held to 0..1048576.
  int64_t width = 0;
  for (int32_t c = 0; c < columns_; ++c) width += widths_ ? widths_[c] : 0;
  width_ = static_cast<int32_t>(std::clamp<int64_t>(width, 0, 1 << 20));
  left_ = left + (right - left - width_) / 2;
  // The header counts as one more row: 8 data rows take 180 pixels, so in a box 325 high the table
  // starts 72 below the box's top.
  top_ = top + (bottom - top - (rows_ + 1) * kHTableRowHeight) / 2;
  float l, t, w;
  text_->Measure("x", &l, &t, &w, &lineHeight_);
  lineTop_ = t;
  for (auto& row : cells_)
    for (auto& cell : row) std::strcpy(cell, " ");
}

HTable::~HTable() = default;

char* HTable::GetCell(int32_t row, int32_t column) {
  // The bounds are those of the full grid, not of the rows and columns in use, so a text written
  // beyond the latter is kept but not drawn. The scratch buffer is blanked on each request so that
  // an earlier caller's text does not come back.
  if (row < 0 || row >= kHTableRows || column < 0 || column >= kHTableColumns) {
    std::strcpy(scratch_, " ");
    return scratch_;
  }
  return cells_[row][column];
}

void HTable::SetSwatch(int32_t row, int32_t column, uint32_t colour) {
  if (row < 0 || row >= kHTableRows || column < 0 || column >= kHTableColumns) return;
  swatches_[row][column] = {true, colour};
}

int32_t HTable::ColumnX(int32_t column) const {
  int32_t x = left_;
  for (int32_t c = 0; c < column && c < columns_; ++c) x += widths_[c];
  return x;
}

void HTable::GetCellRect(int32_t row, int32_t column, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1) const {
  // Only the column is clamped; the row is taken as given. Row 2 spans 60 to 80 below the table's
  // top, since the header takes the first 20.
  const int32_t c = std::clamp(column, 0, std::max(columns_ - 1, 0));
  *x0 = ColumnX(c);
  *x1 = *x0 + (columns_ > 0 ? widths_[c] : 0);
  *y0 = top_ + kHTableRowHeight * row + kHTableRowHeight;
  *y1 = top_ + kHTableRowHeight * row + 2 * kHTableRowHeight;
}

bool HTable::IsPointerInCell(int32_t row, int32_t column) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return false;
  int32_t x0, x1, y0, y1;
  GetCellRect(row, column, &x0, &x1, &y0, &y1);
  int32_t mx, my;
  bool down;
  HudPanel_Mouse(&mx, &my, &down);
  // Strict on all four sides: a pointer exactly on the border between two cells is in neither.
  return x0 < mx && mx < x1 && y0 < my && my < y0 + kHTableRowHeight;
}

void HTable::DrawSwatch(float x, float y, uint32_t colour) {
  Fill(x, y, 18.0f, 6.0f, (colour >> 24) == 0 ? 0xFF000000u : colour);
  Line(x, y, x + 18, y);
  Line(x + 18, y, x + 18, y + 6);
  Line(x + 18, y + 6, x, y + 6);
  Line(x, y + 6, x, y);
}

void HTable::Draw() {
  const float x = static_cast<float>(left_), y = static_cast<float>(top_), w = static_cast<float>(width_);
  const float rh = static_cast<float>(kHTableRowHeight), bodyH = static_cast<float>(rows_ * kHTableRowHeight);
  Fill(x, y, w, rh, 0xFFFAB400u);
  HudDraw_RaisedEdge(x, y, w, rh, 4.0f);
  Fill(x, y + rh, w, bodyH, 0x40FFFFFFu);
  // The header is row 0 of this product, so highlight 1 covers the first data row. Filled before
  // the lines and texts so that they stay on top.
  if (highlight_ >= 1 && highlight_ <= rows_) Fill(x, y + rh * static_cast<float>(highlight_), w, rh, 0x80FAB400u);
  const float bottom = y + rh + bodyH;
  Line(x, y, x, bottom);
  Line(x + w, y, x + w, bottom);
  for (int32_t c = 0; c + 1 < columns_; ++c) {
    const float sx = static_cast<float>(ColumnX(c + 1));
    Line(sx, y + rh, sx, bottom);
  }
  Line(x, y, x + w, y);
  Line(x, y + rh, x + w, y + rh);
  Line(x, bottom, x + w, bottom);

  for (int32_t c = 0; c < columns_; ++c) {
    const char* title = titles_ && titles_[c] ? titles_[c] : "";
    float l, t, tw, lh;
    text_->Measure(title, &l, &t, &tw, &lh);
    text_->SetPos(static_cast<int32_t>(x + 4.0f) + ColumnX(c) - left_, static_cast<int32_t>(y + (rh - lh) / 2.0f));
    text_->DrawText(title);
  }
  for (int32_t r = 0; r < rows_; ++r) {
    const float rowTop = y + rh + rh * static_cast<float>(r);
    for (int32_t c = 0; c < columns_; ++c) {
      const int32_t cx = static_cast<int32_t>(x + 4.0f) + ColumnX(c) - left_;
      const int32_t cy = static_cast<int32_t>(rowTop + (rh - lineHeight_) / 2.0f);
      int32_t tx = cx;
      if (swatches_[r][c].on) {
        // Seven pixels down centres the 6-pixel swatch in the 20-pixel row; the text then moves 22
        // right, the swatch's 18 plus a gap of 4.
        DrawSwatch(static_cast<float>(cx), rowTop + 7.0f, swatches_[r][c].colour);
        tx += 22;
      }
      // Callers write through a raw pointer, so the last byte is forced to 0 to end the text
      // inside its own cell.
      cells_[r][c][kHTableCellChars - 1] = 0;
      text_->SetPos(tx, cy);
      text_->DrawText(cells_[r][c]);
    }
  }
}
