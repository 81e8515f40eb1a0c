// What a tmux pane shows, read back from `capture-pane -p -e`: the text of
// each row and, per character, whether it is in high intensity.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace piro::e2e {

struct PaneRow {
  std::string Text;          // as tmux gives it: trailing blanks dropped
  std::vector<bool> Bright;  // one flag per byte of text
};

class PaneScreen {
 public:
  // Reads the output of `capture-pane -p -e`: rows end in a line feed, and SGR
  // sequences carry the intensity. Only bold (1) and its ends (0, 22, a bare
  // reset) change what a cell records; colours are skipped.
  static PaneScreen Parse(std::string_view captured);

  const std::vector<PaneRow>& Rows() const { return PaneRows; }
  std::size_t Size() const { return PaneRows.size(); }
  const PaneRow& Row(std::size_t index) const { return PaneRows.at(index); }
  std::string_view Text(std::size_t index) const {
    return index < PaneRows.size() ? std::string_view(PaneRows[index].Text) : std::string_view();
  }

  // The first row whose text contains `part`, or NoRow.
  std::size_t Find(std::string_view part) const;

  // The screen as text, one row per line, for failure messages.
  std::string Dump() const;

  static constexpr std::size_t NoRow = static_cast<std::size_t>(-1);

 private:
  std::vector<PaneRow> PaneRows;
};

// A row's intensity as a string of the text's length: '#' for a bright
// character, '.' for a normal one. Compared as text so that a failure shows
// where the highlight went.
std::string BrightMask(const PaneRow& row);

// The mask a row of `length` characters has when exactly [from, from + count)
// is bright.
std::string MaskWithSpan(std::size_t length, std::size_t from, std::size_t count);

}  // namespace piro::e2e
