// Name normalisation: folding, upper case, blanks, refused characters, and
// the shortening rule (abbreviations from the last word back, cut at 20 only
// when none makes it fit).
#include <gtest/gtest.h>

#include "zipdb/packer/NameNormaliser.h"

namespace piro::packer {
namespace {

struct Good {
  const char* Raw;
  const char* Expected;
  bool Shortened;
  bool Cut;
  bool Folded;
};

TEST(NormaliseName, TurnsSourceSpellingsIntoStoredNames) {
  const Good cases[] = {
      {"Holtsville", "HOLTSVILLE", false, false, false},
      {"Winston-Salem", "WINSTON-SALEM", false, false, false},
      {"Coeur D'Alene", "COEUR D'ALENE", false, false, false},
      {"Adger, West", "ADGER, WEST", false, false, false},
      {"  Salt   Lake  City ", "SALT LAKE CITY", false, false, false},
      {"A\xC3\xB1"
       "asco",
       "ANASCO", false, false, true},  // Añasco
      {"Mayag\xC3\xBC"
       "ez",
       "MAYAGUEZ", false, false, true},  // Mayagüez
      {"St. Louis", "ST LOUIS", false, false, true},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", false, false, false},  // exactly 20
      // Shortening starts at the last word and stops as soon as it fits.
      {"Yosemite National Park", "YOSEMITE NATIONAL PK", true, false, false},
      {"Yellowstone National Park", "YELLOWSTONE NATL PK", true, false, false},
      {"South International Falls", "SOUTH INTL FLS", true, false, false},
      {"Saint Mary Of The Woods", "ST MARY OF THE WOODS", true, false, false},
      // A phrase beats its last word; single words go from the last one back.
      {"Little Rock Air Force Base", "LITTLE ROCK AFB", true, false, false},
      {"King And Queen Court House", "KING AND QUEEN CH", true, false, false},
      {"North South East West Fort", "NORTH SOUTH E W FT", true, false, false},
      // No abbreviation makes it fit: cut at 20, no trailing blank.
      {"Truth Or Consequences", "TRUTH OR CONSEQUENCE", true, true, false},
      {"Petrified Forest Natl Pk", "PETRIFIED FOREST NAT", true, true, false},
      {"Abcdefghijklmnopqrs Tuvw", "ABCDEFGHIJKLMNOPQRS", true, true, false},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.Raw);
    NormalisedName name;
    ASSERT_EQ(NormaliseName(c.Raw, name), "");
    EXPECT_EQ(name.Text, c.Expected);
    EXPECT_EQ(name.Shortened, c.Shortened);
    EXPECT_EQ(name.Cut, c.Cut);
    EXPECT_EQ(name.Folded, c.Folded);
  }
}

// The whole name is kept only for a name that did not fit, as it was
// before shortening: folded, upper case, periods dropped, single blanks.
TEST(NormaliseName, KeepsTheWholeNameOfOneShortened) {
  const std::pair<const char*, const char*> cases[] = {
      {"Holtsville", ""},
      {"ABCDEFGHIJKLMNOPQRST", ""},
      {"Truth  Or Consequences ", "TRUTH OR CONSEQUENCES"},
      {"Yellowstone National Park", "YELLOWSTONE NATIONAL PARK"},
      {"Mt. A\xC3\xB1"
       "asco Heights  Valley",
       "MT ANASCO HEIGHTS VALLEY"},
  };
  for (const auto& [raw, full] : cases) {
    SCOPED_TRACE(raw);
    NormalisedName name;
    ASSERT_EQ(NormaliseName(raw, name), "");
    EXPECT_EQ(name.Full, full);
    EXPECT_EQ(name.Shortened, *full != '\0');
  }
}

TEST(NormaliseName, RefusesWhatItCannotStore) {
  const std::pair<const char*, const char*> cases[] = {
      {"115 Firms", "character '1' is not allowed"},
      {"At&t", "character '&' is not allowed"},
      {"Naval Air Station/ Jrb", "character '/' is not allowed"},
      {"Caf\xE9", "byte 0xE9 is not allowed"},  // Latin-1, not UTF-8
      {"Stra\xC3\x9F"
       "e",
       "byte 0xC3 is not allowed"},  // ß: not in the folds
      {"Tab\x01", "byte 0x01 is not allowed"},
      {"", "the place name is empty"},
      {"   ", "the place name is empty"},
      {"...", "the place name is empty"},
  };
  for (const auto& [raw, reason] : cases) {
    SCOPED_TRACE(raw);
    NormalisedName name;
    EXPECT_EQ(NormaliseName(raw, name), reason);
  }
}

}  // namespace
}  // namespace piro::packer
