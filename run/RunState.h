// The state of one run, shared by the driver, the searches, the report and
// the export. It lives for one run and is never stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/Console.h"
#include "zipdb/Database.h"
#include "zipdb/ShortText.h"

namespace piro {

inline constexpr std::size_t QueryCapacity = 255;

// The kind of lookup a query asks for: a run's QueryMode.
enum class QueryKind { ZipSearch, ExportAll, StateSearch, NameSearch };

// Whether the run goes on after a step. A step that must end the run returns
// Quit and its callers pass that up to the driver, which ends the run in one
// place.
enum class Flow : bool { Continue, Quit };

// Upper-cased query text; characters past the capacity are dropped.
struct QueryBuffer {
  char Chars[QueryCapacity] = {};
  std::size_t Length = 0;

  std::string_view View() const { return {Chars, Length}; }
  void Append(char c) {
    if (Length < QueryCapacity) Chars[Length++] = c;
  }
};

struct RunState {
  RunState(Console& console, const DatabaseView& database)
      : Con(console), Database(database), PromptsPages(console.HasKeyboard()) {}

  Console& Con;
  const DatabaseView& Database;

  QueryBuffer QueryText;
  QueryKind QueryMode = QueryKind::NameSearch;
  bool FoundAny = false;
  KeyCode LastKey = 0;
  std::uint8_t PageRows = 25;
  std::uint32_t PageLineCount = 0;
  // With a keyboard the pager counts screen rows: those the page has taken,
  // and the last result line as the screen got it, for a prompt after it.
  bool PromptsPages;
  std::uint32_t PageRowsUsed = 0;
  ShortText<128> LastLine;
  std::size_t LastLineFrom = 0;
  std::size_t LastLineCount = 0;
  std::optional<ConsoleAttribute> SavedAttribute;
};

}  // namespace piro
