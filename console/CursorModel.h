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

struct CursorModel {
  CursorModel(int screenColumns, int screenRows)
      : columns(std::max(screenColumns, 1)), rows(std::max(screenRows, 1)), row(rows) {}

  int columns;
  int rows;
  int column = 1;
  // A run starts on the row of the shell prompt; that is taken to be the
  // bottom row, so that every later row above it exists.
  int row;

  // After a cell has been written at the cursor. Writing into the last column
  // moves to column 1 of the next row at once.
  RowChange Advance() {
    if (++column <= columns) return RowChange::None;
    return NextRow();
  }

  // The same as `cells` calls of Advance, in one step; for consoles that do
  // not care where the rows broke.
  void AdvanceBy(std::size_t cells) {
    const std::size_t from = static_cast<std::size_t>(column - 1) + cells;
    const auto width = static_cast<std::size_t>(columns);
    const std::size_t down = std::min(from / width, static_cast<std::size_t>(rows - row));
    column = static_cast<int>(from % width) + 1;
    row += static_cast<int>(down);
  }
  // Column 1 of the next row; on the bottom row the screen scrolls instead.
  RowChange NextRow() {
    column = 1;
    if (row < rows) {
      ++row;
      return RowChange::Down;
    }
    return RowChange::Scroll;
  }

  bool Contains(int atColumn, int atRow) const {
    return atColumn >= 1 && atColumn <= columns && atRow >= 1 && atRow <= rows;
  }

  // A terminal keeps its bottom rows when its height changes, so the cursor
  // keeps its distance from the bottom; a column past a narrower edge is
  // pulled back to it.
  void Resize(int screenColumns, int screenRows) {
    const int fromBottom = rows - row;
    columns = std::max(screenColumns, 1);
    rows = std::max(screenRows, 1);
    row = std::max(rows - fromBottom, 1);
    column = std::min(column, columns);
  }
};

}  // namespace piro
