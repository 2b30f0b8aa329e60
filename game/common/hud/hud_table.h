// The grid table the result panels show: a raised header row of column
// titles over up to 8 data rows of up to 6 columns, centred in a box, with
// an optional highlighted row and a colour swatch per cell.  Each cell
// holds a text of at most 31 characters (" " until written).  The column
// widths and titles are the caller's arrays and must outlive the table.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class HTextVisual;

constexpr int32_t kHTableRows = 8;
constexpr int32_t kHTableColumns = 6;
constexpr int32_t kHTableCellChars = 32;
constexpr int32_t kHTableRowHeight = 20;

class HTable {
 public:
  // Counts are held to 0..6 columns and 0..8 rows.
  HTable(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t columns, int32_t rows,
         const int32_t* widths, const char* const* titles);
  virtual ~HTable();
  HTable(const HTable&) = delete;
  HTable& operator=(const HTable&) = delete;
  virtual void Draw();
  // 1 is the first data row; -1 (or any row outside the data) none.
  virtual void SetHighlightRow(int32_t row) { highlight_ = row; }
  int32_t HighlightRow() const { return highlight_; }
  virtual void SetSwatch(int32_t row, int32_t column, uint32_t colour);
  // The cell's 32-character buffer (rows and columns from 0); a position
  // outside the 8 x 6 grid gives a scratch buffer that is never drawn.
  char* GetCell(int32_t row, int32_t column);
  bool IsPointerInCell(int32_t row, int32_t column);
  void GetCellRect(int32_t row, int32_t column, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1) const;
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }

 private:
  int32_t ColumnX(int32_t column) const;
  void DrawSwatch(float x, float y, uint32_t colour);

  char cells_[kHTableRows][kHTableColumns][kHTableCellChars];
  struct Swatch {
    bool on = false;
    uint32_t colour = 0;
  } swatches_[kHTableRows][kHTableColumns];
  std::unique_ptr<HTextVisual> text_;
  int32_t left_ = 0, top_ = 0, width_ = 0;
  float lineHeight_ = 0.0f, lineTop_ = 0.0f;
  int32_t columns_, rows_;
  const int32_t* widths_;
  const char* const* titles_;
  int32_t highlight_ = -1;
  char scratch_[kHTableCellChars] = {};
};
