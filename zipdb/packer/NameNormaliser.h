// Turns a place name as the source spells it into the name the database
// stores: upper-case ASCII, at most NameCapacity characters, shortened with
// the postal abbreviations of one table. Build-time code of the packer.
#pragma once

#include <string>
#include <string_view>

namespace piro::packer {

struct NormalisedName {
  std::string Text;
  std::string Full;        // when Shortened: the name before shortening, else empty
  bool Folded = false;     // an accented letter or a period was folded (zipdb/LetterFold.h)
  bool Shortened = false;  // longer than NameCapacity before shortening
  bool Cut = false;        // no abbreviation made it fit: cut at NameCapacity
};

// On success fills `name` and returns an empty string; otherwise returns the
// reason (without a line number) and `name` is unspecified.
std::string NormaliseName(std::string_view raw, NormalisedName& name);

// The abbreviation step alone: `name` is already upper-case with single blanks.
// Returns the shortened name; sets `cut` when it had to cut at NameCapacity.
std::string ShortenName(std::string_view name, bool& cut);

}  // namespace piro::packer
