// The key drain, and paging by screen rows: where each page ends, the
// prompt after it, and the screen put right after a resize or a resume.
#include "report/Pager.h"

#include <algorithm>
#include <cstdint>

#include "console/CursorModel.h"

namespace piro {

void DrainKeys(RunState& state) {
  while (state.Con.KeyWaiting()) state.LastKey = state.Con.TakeKey();
}

int PageHeight(const Console& con) {
  return std::clamp(con.ScreenRows(), 1, 255);
}

namespace {

int PromptedRows(std::size_t lineCells, int columns) {
  return RowsFor(lineCells + PagePrompt.size(), columns);
}

void StartPage(RunState& state) {
  state.PageLineCount = 0;
  state.PageRowsUsed = 0;
}

}  // namespace

namespace {

// Where a prompt stands: its first row and column, the screen width it was
// written at, and whether it follows the last result line directly (it does
// not once a resume has shown it again on a row of its own).
struct PromptPlace {
  int FirstRow = 1;
  int StartColumn = 1;
  int Columns = 1;
  bool AfterLine = true;
};

// Writes the prompt at the cursor, `offset` cells into a line that started
// at column 1, and says where it went. The cursor ends on its last row.
PromptPlace WritePrompt(Console& con, std::size_t offset, bool afterLine) {
  const int width = con.ScreenColumns();
  const auto w = static_cast<std::size_t>(width);
  // On a screen too low for the line and its prompt (one row), a prompt
  // that would wrap would push the line out of sight: it is cut at the
  // right edge instead.
  std::string_view prompt = PagePrompt;
  const std::size_t used = offset % w;
  if (RowsFor(offset + prompt.size(), width) > con.ScreenRows() && used > 0 &&
      used + prompt.size() > w) {
    prompt = prompt.substr(0, w - used);
  }
  // Taken away by a signal that ends or stops the run, as by an answer.
  con.BeginTransient();
  con.ConWrite(prompt);
  const int rowsBelow =
      static_cast<int>((offset + prompt.size() - 1) / w) - static_cast<int>(offset / w);
  return {con.CursorRow() - rowsBelow, static_cast<int>(offset % w) + 1, width, afterLine};
}

// Column the cursor is left at after `cells` written from column 1.
int EndColumn(std::size_t cells, int columns) {
  const auto w = static_cast<std::size_t>(columns);
  return cells % w == 0 ? columns : static_cast<int>(cells % w) + 1;
}

// After a resize the terminal may have reflowed the line and its prompt, or
// kept its rows and cut them, and the console has asked where the cursor
// now is: at the prompt's end. The rows the line can take now are worked out
// both ways, the cursor's column tells which, and from the line's first row
// down everything is cleared and the line written again at the new width.
void RewriteLastLine(RunState& state, const PromptPlace& place) {
  Console& con = state.Con;
  const int width = con.ScreenColumns();
  const std::size_t cells = state.LastLine.Length;
  int rows = RowsFor(PagePrompt.size(), width);
  if (place.AfterLine) {
    const std::size_t total = cells + PagePrompt.size();
    const int hardRows = RowsFor(total, place.Columns);
    const std::size_t lastLength = total - static_cast<std::size_t>(hardRows - 1) * place.Columns;
    const int splitRows =
        (hardRows - 1) * RowsFor(place.Columns, width) + RowsFor(lastLength, width);
    const int keptColumn = std::min(EndColumn(lastLength, place.Columns), width);
    if (!con.CursorReported()) {
      // The terminal never said where its cursor went, so which way it
      // moved its rows is not known: enough rows are cleared for either,
      // as a row too many costs less than a prompt left on the screen.
      rows = std::max(hardRows, splitRows);
    } else {
      rows = con.CursorColumn() == keptColumn && EndColumn(lastLength, width) != keptColumn
                 ? hardRows
                 : splitRows;
    }
  }
  const int top = std::max(con.CursorRow() - rows + 1, 1);
  for (int row = con.ScreenRows(); row >= top; --row) {
    con.MoveCursor(1, row);
    con.ClearLineTail();
  }
  if (!place.AfterLine) {
    if (top > 1) con.MoveCursor(1, top - 1);
    return;
  }
  con.WriteHighlighted(TextForScreen(state.LastLine.View(), width), state.LastLineFrom,
                       state.LastLineCount);
}

// Wipes the prompt so that the screen looks as if it had never been there:
// every row it wrapped onto (the screen may have scrolled for them) is
// cleared, and its first blank stays after the line. The cursor is left
// where the line end after the last result line belongs.
void WipePrompt(Console& con, const PromptPlace& place) {
  for (int row = con.CursorRow(); row > place.FirstRow; --row) {
    con.MoveCursor(1, row);
    con.ClearLineTail();
  }
  if (place.StartColumn == 1) {
    // A row of its own: cleared whole, and the line end comes from the row
    // above, so that no empty row is left.
    con.MoveCursor(1, place.FirstRow);
    con.ClearLineTail();
    if (place.FirstRow > 1) con.MoveCursor(1, place.FirstRow - 1);
    return;
  }
  con.MoveCursor(std::min(place.StartColumn + 1, place.Columns), place.FirstRow);
  con.ClearLineTail();
}

// Shows the prompt after the last result line, whose text ends at the
// cursor, waits for Space or Escape and takes the prompt away again.
void PromptForMore(RunState& state) {
  Console& con = state.Con;
  PromptPlace place = WritePrompt(con, state.LastLine.Length, true);
  const int screenChanges = con.ScreenChanges();
  do {
    // After a suspend the shell has written over the screen: the prompt is
    // shown again on a row of its own, so that the user sees piro waits.
    while (con.AwaitKeyOrResume()) {
      if (con.CursorColumn() != 1) con.ConWriteLine();
      place = WritePrompt(con, 0, false);
    }
    state.LastKey = con.WaitKey();
  } while (state.LastKey != KeyEscape && state.LastKey != KeySpace);

  // A dumb terminal keeps the prompt; the line end goes on from a fresh line.
  if (!con.MovesCursor()) return;
  if (con.ScreenChanges() != screenChanges) {
    RewriteLastLine(state, place);
  } else {
    WipePrompt(con, place);
  }
}

// The page ends on a line already ended: the prompt goes back after it.
Flow PauseAfterEndedLine(RunState& state) {
  Console& con = state.Con;
  // The cursor is at the start of the row below the line, where a progress
  // line may wait.
  con.ClearLineTail();
  const int width = con.ScreenColumns();
  const std::size_t cells = state.LastLine.Length;
  const int lastColumn = cells == 0 ? 0 : static_cast<int>((cells - 1) % width) + 1;
  // A line that filled its last row has its prompt start on this row, as
  // does every prompt on a dumb terminal.
  if (lastColumn < width && con.MovesCursor()) con.MoveCursor(lastColumn + 1, con.CursorRow() - 1);
  PromptForMore(state);
  StartPage(state);
  con.ConWriteLine();
  if (state.LastKey == KeyEscape || con.Lost()) return Flow::Quit;
  return Flow::Continue;
}

}  // namespace

Flow EndResultLine(RunState& state) {
  Console& con = state.Con;
  const int height = PageHeight(con);
  const int width = con.ScreenColumns();
  state.PageRowsUsed += static_cast<std::uint32_t>(RowsFor(state.LastLine.Length, width));
  ++state.PageLineCount;
  // The page is full when a next line like this one, with its prompt, would
  // not fit below it: the prompt comes now, on this line.
  if (static_cast<int>(state.PageRowsUsed) + PromptedRows(state.LastLine.Length, width) > height) {
    PromptForMore(state);
    StartPage(state);
  }
  con.ConWriteLine();
  if (state.LastKey == KeyEscape || con.Lost()) return Flow::Quit;
  return Flow::Continue;
}

Flow WritePagedLine(RunState& state, std::string_view text, std::size_t from, std::size_t count) {
  Console& con = state.Con;
  const int height = PageHeight(con);
  const int width = con.ScreenColumns();
  state.PageRows = static_cast<std::uint8_t>(height);
  const std::string_view shown = con.HasScreen() ? TextForScreen(text, width) : text;

  // This line with a prompt after it would push the page's first line off
  // the top: the page ends on the line before.
  if (state.PageLineCount > 0 &&
      static_cast<int>(state.PageRowsUsed) + PromptedRows(shown.size(), width) > height) {
    if (PauseAfterEndedLine(state) == Flow::Quit) return Flow::Quit;
  }

  con.ClearLineTail();
  con.WriteHighlighted(shown, from, count);
  state.LastLine.Length = 0;
  state.LastLine.Append(shown);
  state.LastLineFrom = from;
  state.LastLineCount = count;
  return EndResultLine(state);
}

}  // namespace piro
