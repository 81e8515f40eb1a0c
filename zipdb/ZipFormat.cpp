// ZIP codes as text.
#include "zipdb/ZipFormat.h"

namespace piro {

ShortText<10> FormatZip5(std::int32_t zip) {
  // The magnitude in unsigned arithmetic: negating INT32_MIN would overflow.
  std::uint32_t magnitude =
      zip < 0 ? 0u - static_cast<std::uint32_t>(zip) : static_cast<std::uint32_t>(zip);
  char digits[10];
  std::size_t count = 0;
  do {
    digits[9 - count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 || count < 5);
  ShortText<10> text;
  text.Append({digits + 10 - count, count});
  return text;
}

}  // namespace piro
