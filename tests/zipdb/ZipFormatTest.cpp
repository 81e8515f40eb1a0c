// The ZIP formatter against a plain reference: every five-digit magnitude,
// and the longer numbers and signs of a damaged stream.
#include "zipdb/ZipFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace piro {
namespace {

// Digits by division, zeros in front up to five, no sign.
std::string Reference(std::int64_t zip) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(zip < 0 ? -zip : zip);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;
}

TEST(FormatZip5, EveryFiveDigitMagnitudeAndItsNegative) {
  for (std::int32_t zip = 0; zip <= 99999; ++zip) {
    ASSERT_EQ(FormatZip5(zip).View(), Reference(zip)) << zip;
    ASSERT_EQ(FormatZip5(-zip).View(), Reference(zip)) << -zip;
  }
}

TEST(FormatZip5, LongerNumbersAndTheExtremes) {
  const struct {
    std::int32_t Zip;
    const char* Text;
  } cases[] = {
      {100000, "100000"},         {-100000, "100000"},         {123456, "123456"},
      {999999, "999999"},         {1000000, "1000000"},        {429496729, "429496729"},
      {2147483647, "2147483647"}, {-2147483647, "2147483647"}, {-2147483647 - 1, "2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatZip5(c.Zip).View(), c.Text) << c.Zip;
  }
}

}  // namespace
}  // namespace piro
