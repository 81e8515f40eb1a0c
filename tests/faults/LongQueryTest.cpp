// Command lines that no user types: a megabyte of words, and every byte value
// from 1 to 255. The run must survive them and cut the query at 255
// characters, which the not-found line shows.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/Spawn.h"

namespace piro::faults {
namespace {

std::string EveryByte() {
  std::string bytes;
  for (int code = 1; code <= 255; ++code) bytes += static_cast<char>(code);
  return bytes;
}

// Bytes 33 to 255 with a to z upper-cased: the one word that EveryByte holds.
std::string EveryByteWord() {
  std::string word;
  for (int code = 33; code <= 255; ++code) {
    word += static_cast<char>(code >= 'a' && code <= 'z' ? code - 32 : code);
  }
  return word;
}

// 1 MiB over 16 arguments (one argument may hold at most 128 KiB), each a
// run of "xyzzy " words with tabs and newlines among the blanks.
std::vector<std::string> MebibyteOfWords() {
  std::vector<std::string> arguments;
  for (int i = 0; i < 16; ++i) {
    std::string argument;
    while (argument.size() < 65536) argument += i % 2 == 0 ? "xyzzy " : "xyzzy\t\n ";
    argument.resize(65536);
    arguments.push_back(argument);
  }
  return arguments;
}

std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

struct LongQueryCase {
  const char* Name;
  std::vector<std::string> Arguments;
  std::string Query;  // the 255 characters the not-found line must show
};

void PrintTo(const LongQueryCase& c, std::ostream* out) {
  *out << c.Name;
}

class LongQuery : public testing::TestWithParam<LongQueryCase> {};

TEST_P(LongQuery, IsCutAt255Characters) {
  const LongQueryCase& c = GetParam();
  ASSERT_EQ(c.Query.size(), 255u);
  TempFolder folder;
  const std::string out = folder / "out.txt";
  const std::string err = folder / "err.txt";
  const pid_t pid = Spawn(PiroBinary(), c.Arguments, [&] {
    RedirectInChild(STDIN_FILENO, "/dev/null", O_RDONLY);
    RedirectInChild(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC);
    RedirectInChild(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
  });
  ASSERT_GT(pid, 0);
  const auto ending = WaitForEnd(pid, std::chrono::seconds(10));
  ASSERT_TRUE(ending.has_value()) << "still running after 10 s";
  EXPECT_TRUE(WIFEXITED(ending->Status) && WEXITSTATUS(ending->Status) == 0)
      << DescribeStatus(ending->Status);
  EXPECT_EQ(ReadFile(out), c.Query + " not found\n");
  EXPECT_EQ(ReadFile(err), "");
}

INSTANTIATE_TEST_SUITE_P(
    FaultArguments, LongQuery,
    testing::Values(
        // 42 words and a blank make 252 characters; three of the 43rd fit.
        LongQueryCase{"MebibyteOfWords", MebibyteOfWords(), Repeat("XYZZY ", 42) + "XYZ"},
        // Bytes 1 to 32 are separators, so each copy is one word of 223
        // characters: the first whole, then a blank and 31 of the second.
        LongQueryCase{"EveryByteTwice",
                      {EveryByte() + EveryByte()},
                      EveryByteWord() + " " + EveryByteWord().substr(0, 31)},
        // The same split over two arguments, so the gap between arguments
        // is the separator.
        LongQueryCase{"EveryByteInTwoArguments",
                      {EveryByte(), EveryByte()},
                      EveryByteWord() + " " + EveryByteWord().substr(0, 31)}),
    [](const testing::TestParamInfo<LongQueryCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace piro::faults
