// The query text built from the command line, and the mode it selects.
#include "driver/Query.h"

#include "search/ZipQuery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace piro {
namespace {

std::string Build(const std::vector<std::string>& words) {
  std::vector<const char*> arguments;
  for (const std::string& w : words) arguments.push_back(w.c_str());
  return std::string(BuildQuery(arguments).View());
}

TEST(BuildQuery, JoinsWordsUpperCasedWithSingleBlanks) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Query;
  };
  const Case cases[] = {
      {{"crater", "lake"}, "CRATER LAKE"},
      {{"crater     lake"}, "CRATER LAKE"},
      {{"  crater", "", " lake  "}, "CRATER LAKE"},
      {{"Crater\t\nLake"}, "CRATER LAKE"},
      {{"\"crater", "lake\""}, "\"CRATER LAKE\""},
      {{"12", "34"}, "12 34"},
      {{"a{z}`~"}, "A{Z}`~"},
      {{"   "}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(c.Arguments), c.Query) << c.Arguments.size();
}

// The letters the packer folds in place names fold in the query too, in
// either case; every other byte above 32 stays as it came.
TEST(BuildQuery, FoldsAccentedLettersToPlainOnes) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Query;
  };
  const Case cases[] = {
      {{"a\xC3\xB1"
        "asco"},
       "ANASCO"},                                          // añasco
      {{"PE\xC3\x91UELAS"}, "PENUELAS"},                   // PEÑUELAS
      {{"caf\xC3\xA9", "\xC3\x89T\xC3\xA9"}, "CAFE ETE"},  // café ÉTÉ
      {{"Mayag\xC3\xBC"
        "ez"},
       "MAYAGUEZ"},  // Mayagüez
      // Letters with no fold keep their bytes: ß, ł, and a three-byte €.
      {{"stra\xC3\x9F"
        "e"},
       "STRA\xC3\x9F"
       "E"},
      {{"\xC5\x82\xE2\x82\xAC"}, "\xC5\x82\xE2\x82\xAC"},
      // Broken UTF-8: a lead byte at the end of a word, before a plain letter
      // or before a whole letter; a lone continuation byte; a letter split
      // between two arguments, which is two words.
      {{"a\xC3", "b"}, "A\xC3 B"},
      {{"\xC3"
        "a"},
       "\xC3"
       "A"},
      {{"\xC3\xC3\xB1"}, "\xC3N"},
      {{"\xB1"
        "a"},
       "\xB1"
       "A"},
      {{"a\xC3", "\xB1"}, "A\xC3 \xB1"},
      // Latin-1 é is one byte, not a letter of UTF-8.
      {{"caf\xE9"}, "CAF\xE9"},
  };
  for (const Case& c : cases) EXPECT_EQ(Build(c.Arguments), c.Query) << c.Query;
}

// The cut counts the folded letters: a letter that fits as its plain letter
// is kept whole, one that does not fit is dropped whole. A letter with no
// fold is bytes like any other, so the cut may leave its first byte.
TEST(BuildQuery, CutsAfterFolding) {
  const std::string a254(254, 'a');
  const std::string upper254(254, 'A');
  EXPECT_EQ(Build({a254 + "\xC3\xB1\xC3\xB1"}), upper254 + "N");
  EXPECT_EQ(Build({a254 + "a\xC3\xB1"}), upper254 + "A");
  EXPECT_EQ(Build({a254, "\xC3\x91"}), upper254);  // the blank takes the last place
  EXPECT_EQ(Build({a254 + "\xC5\x82"}), upper254 + "\xC5");
}

TEST(BuildQuery, EveryCodeUpTo32Separates) {
  for (int code = 1; code <= 32; ++code) {
    const std::string word = std::string("a") + static_cast<char>(code) + "b";
    EXPECT_EQ(Build({word}), "A B") << "code " << code;
  }
  EXPECT_EQ(Build({"a\x21"
                   "b"}),
            "A!B");
  EXPECT_EQ(Build({"a\x7f\xff"
                   "b"}),
            "A\x7f\xff"
            "B");
}

TEST(BuildQuery, CutsAt255Characters) {
  EXPECT_EQ(Build({std::string(300, 'a')}), std::string(255, 'A'));
  // A blank that lands on the last place is the separator after a word, and is removed.
  EXPECT_EQ(Build({std::string(254, 'a'), "bcd"}), std::string(254, 'A'));
  EXPECT_EQ(Build({std::string(253, 'a'), "bcd"}), std::string(253, 'A') + " B");
  EXPECT_EQ(Build({std::string(1 << 20, 'x')}).size(), 255u);
}

TEST(ClassifyQuery, TakesTheFirstRuleThatHolds) {
  struct Case {
    const char* Text;
    QueryMode Mode;
  };
  const Case cases[] = {
      {"12", QueryMode::ZipSearch},  // numeric beats the two-character rule
      {"79783", QueryMode::ZipSearch},
      {"0", QueryMode::ZipSearch},
      {"-5", QueryMode::ZipSearch},
      {"+5", QueryMode::ZipSearch},
      {"$1A", QueryMode::ZipSearch},
      {"$1a", QueryMode::ZipSearch},
      {"  12", QueryMode::ZipSearch},
      {"2147483647", QueryMode::ZipSearch},
      {"-2147483648", QueryMode::ZipSearch},
      {"000000000000002147483647", QueryMode::ZipSearch},
      {"$FFFFFFFF", QueryMode::ZipSearch},
      {"-$80000000", QueryMode::ZipSearch},
      {"-$FFFFFFFF", QueryMode::ZipSearch},
      {"2147483648", QueryMode::NameSearch},
      {"-2147483649", QueryMode::NameSearch},
      {"99999999999999999999", QueryMode::NameSearch},
      {"$100000000", QueryMode::NameSearch},
      {"$G", QueryMode::StateSearch},
      {"1A", QueryMode::StateSearch},
      {"*", QueryMode::ExportAll},
      {"**", QueryMode::StateSearch},
      {"GA", QueryMode::StateSearch},
      {"+", QueryMode::NameSearch},
      {"-", QueryMode::NameSearch},
      {"$", QueryMode::NameSearch},
      {"+$", QueryMode::StateSearch},
      {"-+1", QueryMode::NameSearch},
      {"12 ", QueryMode::NameSearch},
      {"12 34", QueryMode::NameSearch},
      {"1 2", QueryMode::NameSearch},
      {"C", QueryMode::NameSearch},
      {"CRATE", QueryMode::NameSearch},
      {"", QueryMode::NameSearch},
      // ZIP+4, as printed on letters: a ZIP search for its first five digits.
      {"97604-1234", QueryMode::ZipSearch},
      {"97604 1234", QueryMode::ZipSearch},
      {"976041234", QueryMode::ZipSearch},
      {"97604-123", QueryMode::NameSearch},
      {"9760-41234", QueryMode::NameSearch},
      {"97604--1234", QueryMode::NameSearch},
      {"97604_1234", QueryMode::NameSearch},
      {"97604-12345", QueryMode::NameSearch},
      {"-97604-1234", QueryMode::NameSearch},
      {"9760A-1234", QueryMode::NameSearch},
      // Two characters, not two bytes: a letter that is not folded is one.
      {"\xC3\xB8", QueryMode::NameSearch},               // ø
      {"\xC3\xB8X", QueryMode::StateSearch},             // øX
      {"\xE2\x82\xAC\xC3\xB8", QueryMode::StateSearch},  // €ø
      {"\xF0\x9F\x98\x80", QueryMode::NameSearch},       // one letter of four bytes
      // Bytes that begin no whole letter count one each.
      {"\xC3", QueryMode::NameSearch},
      {"\xC3X", QueryMode::StateSearch},
      {"\xB8\xB8", QueryMode::StateSearch},
      {"\xC3\xB8\xB8", QueryMode::StateSearch},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyQuery(c.Text), c.Mode) << '"' << c.Text << '"';
}

// The ZIP search of a ZIP+4 looks for its first five digits; the others
// keep their text.
TEST(ZipQueryDigits, TakesTheFirstFiveOfAZipPlusFour) {
  EXPECT_EQ(ZipQueryDigits("97604-1234"), "97604");
  EXPECT_EQ(ZipQueryDigits("97604 1234"), "97604");
  EXPECT_EQ(ZipQueryDigits("976041234"), "97604");
  EXPECT_EQ(ZipQueryDigits("797"), "797");
  EXPECT_EQ(ZipQueryDigits("9760412345"), "9760412345");
  EXPECT_EQ(ZipQueryDigits("$17D44"), "$17D44");
}

}  // namespace
}  // namespace piro
