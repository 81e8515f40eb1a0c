// The postal abbreviations of place-name words: the one table of them in the
// project. The packer shortens names over NameCapacity characters with it,
// and a name search takes either form of a word for the other.
#pragma once

#include <string_view>

namespace piro {

struct Abbreviation {
  std::string_view Words;  // one or more words, single blanks
  std::string_view ShortForm;
};

inline constexpr Abbreviation AbbreviationTable[] = {
    {"AIR FORCE BASE", "AFB"},
    {"AIR RESERVE BASE", "ARB"},
    {"ARMY AIRFIELD", "AAF"},
    {"COURT HOUSE", "CH"},
    {"BEACH", "BCH"},
    {"BRIDGE", "BRG"},
    {"CENTER", "CTR"},
    {"CORNERS", "CORS"},
    {"CREEK", "CRK"},
    {"EAST", "E"},
    {"FALLS", "FLS"},
    {"FORT", "FT"},
    {"GARDENS", "GDNS"},
    {"GROUND", "GRD"},
    {"HARBOR", "HBR"},
    {"HEIGHTS", "HTS"},
    {"INTERNATIONAL", "INTL"},
    {"ISLAND", "IS"},
    {"JUNCTION", "JCT"},
    {"LAKE", "LK"},
    {"MEDICAL", "MED"},
    {"MISSILE", "MSL"},
    {"MOUNT", "MT"},
    {"MOUNTAIN", "MTN"},
    {"NATIONAL", "NATL"},
    {"NORTH", "N"},
    {"PARK", "PK"},
    {"PENINSULA", "PEN"},
    {"POINT", "PT"},
    {"PORT", "PRT"},
    {"RANGE", "RNG"},
    {"SAINT", "ST"},
    {"SAINTE", "STE"},
    {"SANTA", "STA"},
    {"SOUTH", "S"},
    {"SPRINGS", "SPGS"},
    {"STATION", "STA"},
    {"TOWNSHIP", "TWP"},
    {"UNIVERSITY", "UNIV"},
    {"VALLEY", "VLY"},
    {"VILLAGE", "VLG"},
    {"WEST", "W"},
};

}  // namespace piro
