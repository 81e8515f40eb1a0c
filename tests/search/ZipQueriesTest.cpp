// Every ZIP query of one to three digits, and a sample of the four-digit
// ones, over the built database, against the reference's lines: the ZIP
// searches skip runs of blocks by their ZIPs, and a fault at the edge of a
// run loses a few records to a few queries only.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ReferenceSearch.h"
#include "tests/support/RunOutput.h"
#include "zipdb/Database.h"

namespace piro::testing {
namespace {

// What a pipe must get for each query, from the records decoded once: each
// record's line goes to every query its five digits hold (the records in
// ZIP order, so each query's lines are too). A query of no record gets its
// closing line.
class ZipLinesOfEveryQuery {
 public:
  explicit ZipLinesOfEveryQuery(const std::vector<std::size_t>& lengths) {
    for (const DecodedRecord& r : DecodeRecords(BuiltDatabase())) {
      const ZipDigits digits = ZipDigitsOf(r.Zip);
      ReferenceLine line = ZipLine(r.Zip, r.StateIndex, r.Name);
      const std::string text = std::string(line.View()) + "\n";
      std::set<std::string> held;
      for (std::size_t length : lengths) {
        for (std::size_t at = 0; at + length <= digits.Length; ++at)
          held.insert(std::string(digits.View().substr(at, length)));
      }
      for (const std::string& query : held) Lines[query] += text;
    }
  }

  std::string Of(const std::string& query) const {
    const auto found = Lines.find(query);
    return found != Lines.end() ? found->second : query + " not found\n";
  }

 private:
  std::map<std::string, std::string> Lines;
};

std::string Digits(int value, int length) {
  std::string text(static_cast<std::size_t>(length), '0');
  for (int i = length; i-- > 0; value /= 10) text[static_cast<std::size_t>(i)] += value % 10;
  return text;
}

TEST(ZipQueries, EveryQueryOfOneToThreeDigitsGivesTheReferenceLines) {
  const ZipLinesOfEveryQuery expected({1, 2, 3});
  for (int length = 1; length <= 3; ++length) {
    int limit = 1;
    for (int i = 0; i < length; ++i) limit *= 10;
    for (int value = 0; value < limit; ++value) {
      const std::string query = Digits(value, length);
      const std::string output = PlainOutput(BuiltDatabase(), {query.c_str()});
      ASSERT_EQ(FirstDifference(output, expected.Of(query)), "") << "piro " << query;
    }
  }
}

// Every 37th query of four digits, and those at the ends of the ZIPs'
// range, through both scans.
TEST(ZipQueries, ASampleOfFourDigitQueriesGivesTheReferenceLines) {
  const ZipLinesOfEveryQuery expected({4});
  DatabaseView portable = BuiltDatabase();
  portable.PortableScanOnly = true;
  std::vector<int> values = {1, 5, 50, 501, 9950, 9999};
  for (int value = 0; value < 10000; value += 37) values.push_back(value);
  for (int value : values) {
    const std::string query = Digits(value, 4);
    for (const DatabaseView* view : {&BuiltDatabase(), static_cast<const DatabaseView*>(&portable)})
      ASSERT_EQ(FirstDifference(PlainOutput(*view, {query.c_str()}), expected.Of(query)), "")
          << "piro " << query << (view == &portable ? " (portable scan)" : "");
  }
}

}  // namespace
}  // namespace piro::testing
