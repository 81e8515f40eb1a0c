// The cursor rules every console shares: where writing leaves the cursor, when
// it wraps to the next row, when the screen scrolls, and what a resize does to
// it. Keeping them in one place is what makes the in-memory screen agree with
// the real terminal.
#pragma once

#include <algorithm>
#include <cstddef>

namespace piro {

inline constexpr int DefaultScreenColumns = 80;
inline constexpr int DefaultScreenRows = 25;

// What a cursor step did to the row.
enum class RowChange { None, Down, Scroll };

// Rows that `cells` characters written from column 1 take on a screen
// `columns` wide; an empty line still takes its row.
inline int RowsFor(std::size_t cells, int columns) {
  const auto width = static_cast<std::size_t>(std::max(columns, 1));
  return cells == 0 ? 1 : static_cast<int>((cells + width - 1) / width);
}

struct CursorModel {
  CursorModel(int screenColumns, int screenRows)
      : Columns(std::max(screenColumns, 1)), Rows(std::max(screenRows, 1)), Row(Rows) {}

  int Columns;
  int Rows;
  int Column = 1;
  // A run starts on the row of the shell prompt; that is taken to be the
  // bottom row, so that every later row above it exists.
  int Row;
  // A terminal that has just written its last column keeps the cursor there
  // and wraps only when the next character comes; a line end in that state
  // goes to the next row once, not twice.
  bool WrapPending = false;

  // Before a cell is written at the cursor: the wrap held back from the last
  // cell, if any.
  RowChange BeforeCell() {
    if (!WrapPending) return RowChange::None;
    return NextRow();
  }
  // After a cell has been written at the cursor.
  void AfterCell() {
    if (Column < Columns) {
      ++Column;
    } else {
      WrapPending = true;
    }
  }
  // The same as `cells` cells written one by one (BeforeCell, then
  // AfterCell, for each), in one step; for consoles that do not care where
  // the rows broke.
  void AdvanceBy(std::size_t cells) {
    if (cells == 0) return;
    const auto width = static_cast<std::size_t>(Columns);
    // Index of the last cell written, counted from column 1 of this row.
    const std::size_t next = WrapPending ? width : static_cast<std::size_t>(Column - 1);
    const std::size_t last = next + cells - 1;
    const std::size_t down = std::min(last / width, static_cast<std::size_t>(Rows - Row));
    Row += static_cast<int>(down);
    Column = static_cast<int>(last % width) + 1;
    WrapPending = false;
    AfterCell();
  }
  // Column 1 of the next row; on the bottom row the screen scrolls instead.
  RowChange NextRow() {
    Column = 1;
    WrapPending = false;
    if (Row < Rows) {
      ++Row;
      return RowChange::Down;
    }
    return RowChange::Scroll;
  }

  void MoveTo(int atColumn, int atRow) {
    Column = atColumn;
    Row = atRow;
    WrapPending = false;
  }

  bool Contains(int atColumn, int atRow) const {
    return atColumn >= 1 && atColumn <= Columns && atRow >= 1 && atRow <= Rows;
  }

  // A terminal keeps its bottom rows when its height changes, so the cursor
  // keeps its distance from the bottom; a column past a narrower edge is
  // pulled back to it.
  void Resize(int screenColumns, int screenRows) {
    const int fromBottom = Rows - Row;
    Columns = std::max(screenColumns, 1);
    Rows = std::max(screenRows, 1);
    Row = std::max(Rows - fromBottom, 1);
    Column = std::min(Column, Columns);
    WrapPending = false;
  }
};

}  // namespace piro
