// The searches held to the reference over queries made from the real
// names (tests/search/GeneratedQueries.h): what a pipe gets, line for line,
// through the block scan and the portable one by turns. The records are
// decoded once; each query then costs the reference its rules alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/search/GeneratedQueries.h"
#include "tests/support/ReferenceSearch.h"
#include "tests/support/RunOutput.h"
#include "zipdb/Database.h"

namespace piro::testing {
namespace {

TEST(GeneratedQueries, PipesGetTheLinesOfTheReference) {
  const std::vector<DecodedRecord> records = DecodeRecords(BuiltDatabase());
  DatabaseView portable = BuiltDatabase();
  portable.PortableScanOnly = true;
  const std::vector<std::string> queries = GeneratedQueries(records, 150, 1);
  ASSERT_FALSE(queries.empty());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const std::string& query = queries[i];
    if (query.size() < 3) continue;
    const DatabaseView& view = i % 2 == 0 ? BuiltDatabase() : portable;
    EXPECT_EQ(FirstDifference(PlainOutput(view, {query.c_str()}),
                              ReferencePipeOutput(records, QueryTextOf(query))),
              "")
        << "piro " << query << (i % 2 == 0 ? "" : " (portable scan)");
  }
}

}  // namespace
}  // namespace piro::testing
