// Exactly sized chunk blocks and the fuzz expansion table.
#include "tests/fuzz/FuzzDatabase.h"
#include "tests/support/ExpansionCodes.h"

#include <algorithm>

namespace piro::fuzz {

const std::vector<ExpansionString>& FuzzExpansionTable() {
  // Built on the first call and kept until the program ends, so the pointer each FuzzDatabase puts
  // in its view stays valid.
  static const std::vector<ExpansionString> table = [] {
    std::vector<ExpansionString> entries(ExpansionCount);
    for (int i = 0; i < ExpansionCount; ++i) {
      ExpansionString& entry = entries[static_cast<std::size_t>(i)];
      entry.Length = static_cast<std::uint8_t>(i % ExpansionCapacity + 1);
      for (std::size_t c = 0; c < entry.Length; ++c)
        entry.Text[c] = static_cast<char>('A' + i % 26);
    }
    return entries;
  }();
  return table;
}

namespace {

// Counts characters after expansion: a code counts as its table entry's length, any other byte as
// one.
std::size_t DecodedLength(const std::vector<std::uint8_t>& name) {
  std::size_t length = 0;
  for (const std::uint8_t byte : name) {
    length += IsExpansionCode(byte) ? FuzzExpansionTable()[byte - FirstExpansionCode].Length : 1;
  }
  return length;
}

}  // namespace

std::vector<std::uint8_t> WellFormedStream(const std::uint8_t* data, std::size_t size,
                                           std::uint8_t (*nameByte)(std::uint8_t)) {
  constexpr std::uint32_t MaxZip = 99999;
  std::vector<std::uint8_t> stream;
  std::uint32_t zip = 0;
  std::size_t at = 0;
  // `at` never passes `size`, so the subtraction cannot wrap; fewer than three bytes left end the
  // stream.
  while (size - at >= 3) {
    const std::uint32_t delta = 1 + data[at] % 200;
    // The first record that would pass the limit ends the stream; later input is not tried.
    if (zip + delta > MaxZip) break;
    zip += delta;
    const auto state = static_cast<std::uint8_t>(1 + data[at + 1] % StateCount);
    const std::size_t wanted = data[at + 2] % (NameCapacity + 1);
    at += 3;
    std::vector<std::uint8_t> name;
    // `wanted` bounds the bytes only. Expansions can still make the text too long, so whole codes
    // are then dropped from the end. Input that runs out here just leaves a shorter name.
    while (name.size() < wanted && at < size) {
      const std::uint8_t byte = nameByte != nullptr ? nameByte(data[at]) : data[at];
      // A 0 inside the name would close the record early.
      name.push_back(byte == 0 ? 1 : byte);
      ++at;
    }
    while (DecodedLength(name) > NameCapacity) name.pop_back();
    stream.push_back(static_cast<std::uint8_t>(delta & 0xFF));
    stream.push_back(static_cast<std::uint8_t>(delta >> 8));
    stream.push_back(state);
    stream.insert(stream.end(), name.begin(), name.end());
    stream.push_back(0);
  }
  return stream;
}

FuzzDatabase::FuzzDatabase(const std::vector<std::size_t>& sizes,
                           const std::vector<std::uint8_t>& stream, bool checked) {
  if (checked) {
    // A checked stream promises that much readable padding behind it, and
    // not a byte more.
    Whole.reset(new std::uint8_t[stream.size() + CheckedStreamPadding]());
    std::copy(stream.begin(), stream.end(), Whole.get());
  }
  std::size_t offset = 0;
  // One pass more than there are sizes, so Chunks is never empty. Sizes 5 and 10 over 8 bytes give
  // chunks of 5, 3 and 0.
  for (std::size_t k = 0; k <= sizes.size(); ++k) {
    const std::size_t left = stream.size() - offset;
    const std::size_t n = k < sizes.size() ? std::min(sizes[k], left) : left;
    const std::uint8_t* bytes;
    if (checked) {
      bytes = Whole.get() + offset;
    } else {
      // Growing Blocks moves the owning pointers, not the arrays, so `bytes` stays valid.
      Blocks.emplace_back(new std::uint8_t[n]);
      std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), n, Blocks.back().get());
      bytes = Blocks.back().get();
    }
    Chunks.push_back({bytes, static_cast<std::int32_t>(n)});
    Starts.push_back(offset);
    offset += n;
  }
  // Filled in after the loop, once Chunks has stopped growing and its elements no longer move.
  BuiltView.Chunks = Chunks;
  BuiltView.ExpansionTable = FuzzExpansionTable().data();
  BuiltView.ChunkSize = Chunks.front().Size;
  BuiltView.TotalDataSize = static_cast<std::int32_t>(stream.size());
  BuiltView.CheckedStream = checked ? Whole.get() : nullptr;
}

// With chunks of 5, 0 and 3 bytes, offset 5 is in chunk 3, and offset 8, past the end, gives 0.
int FuzzDatabase::ChunkOf(std::size_t byte) const {
  for (std::size_t i = 0; i < Chunks.size(); ++i) {
    if (Starts[i] <= byte && byte < Starts[i] + static_cast<std::size_t>(Chunks[i].Size)) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

void LogChunkEntry(void* context, int chunk) {
  auto& log = *static_cast<HandlerLog*>(context);
  // Calls holds the last chunk number, which equals the call count only while OutOfOrder is false.
  // The flag is never cleared here.
  if (chunk != log.Calls + 1) log.OutOfOrder = true;
  log.Calls = chunk;
}

// Needs at least one byte of input. Bytes 2, 70, 5 mean three chunks: sizes 6 and 5, then the
// rest, with `at` at 3. Input that ends early yields fewer sizes.
std::vector<std::size_t> ReadChunkSizes(const std::uint8_t* data, std::size_t size,
                                        std::size_t& at) {
  constexpr std::size_t MaxChunks = 8;
  constexpr std::size_t MaxChunkSize = 63;
  const std::size_t chunkCount = data[0] % MaxChunks + 1;
  at = 1;
  std::vector<std::size_t> sizes;
  for (std::size_t k = 0; k + 1 < chunkCount && at < size; ++k) {
    sizes.push_back(data[at++] % (MaxChunkSize + 1));
  }
  return sizes;
}

}  // namespace piro::fuzz
