// The byte texts of a view's expansion table.
#include "zipdb/NameDecoder.h"

#include <cstring>

namespace piro {

NameTexts::NameTexts(const ExpansionString* table) {
  // Made at the start of every run that reads names: the codes' strings in
  // one copy, no test per byte, and of a plain byte's entry only what is
  // read (the rest of an entry is copied along but always overwritten or
  // past the name's length).
  for (int byte = 0; byte < FirstExpansionCode; ++byte) {
    Texts[byte].Text[0] = static_cast<char>(byte);
    Texts[byte].Length = 1;
  }
  std::memcpy(&Texts[FirstExpansionCode], table, ExpansionCount * sizeof *table);
  for (int byte = LastExpansionCode + 1; byte < 256; ++byte) {
    Texts[byte].Text[0] = static_cast<char>(byte);
    Texts[byte].Length = 1;
  }
}

}  // namespace piro
