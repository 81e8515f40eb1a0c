// ZIP codes as text: the long numbers that the inline formatter hands on.
#include "zipdb/ZipFormat.h"

namespace piro::zip_format_detail {

ShortText<10> FormatLongZip(std::uint32_t magnitude) {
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

}  // namespace piro::zip_format_detail
