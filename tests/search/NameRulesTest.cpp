// The rules of a lookup, case by case, over the built database: each query
// with ZIPs it must find and ZIPs it must not (looked up in the committed
// list), or the closing line of a run that finds nothing. The reference
// search is held to the same table as the product's search, so that the
// comparisons with it rest on cases checked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver/Run.h"
#include "tests/support/ReferenceSearch.h"
#include "tests/support/RunOutput.h"
#include "zipdb/Database.h"

namespace piro::testing {
namespace {

struct RuleCase {
  const char* Query;
  std::vector<std::string> Finds;
  std::vector<std::string> Misses;
  // A run that finds nothing: its one line.
  const char* Closing = nullptr;
};

// The ZIPs of the lines a pipe got: in a ZIP line first, in a name or
// state line after the name and the code.
std::set<std::string> ZipsOf(const std::string& output) {
  std::set<std::string> zips;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = std::min(output.find('\n', at), output.size());
    const std::string line = output.substr(at, end - at);
    if (line.size() > 5 && line[5] == ':') {
      zips.insert(line.substr(0, 5));
    } else if (line.size() >= 30) {
      zips.insert(line.substr(25, 5));
    }
    at = end + 1;
  }
  return zips;
}

const std::vector<RuleCase>& Cases() {
  static const std::vector<RuleCase> cases = {
      // The query text in the name, as it always was.
      {"crater lake", {"97604"}, {}},
      // Blanks, hyphens, apostrophes and commas alike, from anywhere in a
      // name; a period dropped.
      {"winston salem", {"27101"}, {}},
      {"ston salem", {"27101"}, {}},
      {"wilkes-barre", {"18701"}, {}},
      {"o'fallon", {"62269", "63366"}, {}},
      {"o fallon", {"62269", "63366"}, {}},
      {"coeur d alene", {"83814"}, {}},
      // A separator left out or added, only where the match begins at the
      // start of a word.
      {"mckeesport", {"15035", "15131"}, {}},
      {"mc keesport", {"15035", "15131"}, {}},
      {"ckeesport", {"15131"}, {"15035"}},
      {"dekalb", {"39328", "64440", "13630", "60115"}, {}},
      {"de kalb", {"39328", "60115"}, {}},
      {"ofallon", {"62269", "63366"}, {}},
      {"ark", {"94025"}, {"07927"}},
      {"nce", {"08540"}, {"02459"}},
      // Whole words and their abbreviations, either way; a word inside
      // another word is not one.
      {"st louis", {"63101", "62201", "48880", "42377"}, {}},
      {"st. louis", {"63101", "62201", "42377"}, {}},
      {"saint louis", {"63101", "62201"}, {"42377"}},
      {"saint john", {"67576", "46373"}, {}},
      {"saint", {"67576", "46373"}, {"01085"}},
      {"mt baldy", {"91759"}, {}},
      {"mt pleasant", {"15666"}, {}},
      {"ft myers", {"33901", "33903"}, {}},
      {"ft. myers", {"33901"}, {}},
      {"fort mitchell", {"41017"}, {}},
      {"mount zion", {"62549"}, {}},
      {"cook station", {"65449"}, {}},
      {"hanscom air force base", {"01731"}, {}},
      // A city with its state: a code with or without a comma, or a comma
      // and the state's name; the place's words alone elsewhere.
      {"portland or", {"97201"}, {"04101"}},
      {"portland, or", {"97201"}, {"04101"}},
      {"portland,or", {"97201"}, {"04101"}},
      {"portland, oregon", {"97201"}, {"04101"}},
      {"portland oregon", {}, {"97201"}, "PORTLAND OREGON not found"},
      {"springfield il", {"62701"}, {"01101"}},
      {"crater lake, or", {"97604"}, {}},
      {"crater lake, ga", {}, {"97604"}, "CRATER LAKE, GA not found"},
      {"washington, district of columbia city", {"20001"}, {}},
      {"st louis mo", {"63101"}, {"62201", "48880"}},
      // Full names of the places shortened or cut to fit the name column.
      {"truth or consequences", {"87901"}, {}},
      {"truth or consequences nm", {"87901"}, {}},
      {"yellowstone national park", {"82190"}, {}},
      {"rancho santa margarita", {"92688"}, {}},
      {"norwood young america", {"55368"}, {}},
      {"hot springs national park", {"71901"}, {}},
      // ZIP+4: a ZIP search for its first five digits.
      {"97604-1234", {"97604"}, {"97601", "39760"}},
      {"97604 1234", {"97604"}, {"97601"}},
      {"976041234", {"97604"}, {"97601"}},
      {"00000-1234", {}, {}, "00000-1234 not found"},
      {"97604-123", {}, {"97604"}, "97604-123 not found"},
      {"9760412345", {}, {"97604"}, "9760412345 not found"},
      // Two characters, not two bytes, make a state code.
      {"\xC3\xB8", {}, {}, "\xC3\xB8 not found"},
      {"a\xC3\xB8", {}, {}, "Two letter state code (A\xC3\xB8) not found"},
      {"ga", {"30301"}, {"97604"}},
  };
  return cases;
}

void ExpectCasesOn(SearchEntry search, const char* which) {
  for (const RuleCase& test : Cases()) {
    SCOPED_TRACE(std::string(which) + ": piro " + test.Query);
    const std::string output = PlainOutput(BuiltDatabase(), {test.Query}, search);
    const std::set<std::string> zips = ZipsOf(output);
    for (const std::string& zip : test.Finds) {
      if (zips.count(zip) == 0) ADD_FAILURE() << "misses " << zip;
    }
    for (const std::string& zip : test.Misses) {
      if (zips.count(zip) != 0) ADD_FAILURE() << "finds " << zip;
    }
    if (test.Closing != nullptr) {
      EXPECT_EQ(output, std::string(test.Closing) + "\n");
    }
  }
}

// The full names the reference reads from the list belong to records of
// the built database whose shown names are made from them, each word kept,
// shortened or cut off: then they are found, and their highlight shown.
TEST(NameRules, EveryFullNameOfTheListLinesUpWithItsRecord) {
  const std::vector<ListedFullName>& names = ListedFullNames();
  ASSERT_FALSE(names.empty()) << "no full names read from the list";
  const std::vector<DecodedRecord> records = DecodeRecords(BuiltDatabase());
  for (const ListedFullName& name : names) {
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const DecodedRecord& r) { return r.Zip == name.Zip; });
    ASSERT_NE(record, records.end()) << name.Text;
    EXPECT_TRUE(FullName::Of(record->Zip, record->StateIndex, record->Name))
        << name.Text << " is not what " << record->Name << " is made from";
  }
}

TEST(NameRules, TheReferenceFindsWhatEachRuleMust) {
  ExpectCasesOn(ReferenceSearch, "reference");
}

TEST(NameRules, TheSearchFindsWhatEachRuleMust) {
  ExpectCasesOn(RunSearch, "search");
}

}  // namespace
}  // namespace piro::testing
