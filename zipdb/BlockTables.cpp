// The block tables, from one walk over the records.
#include "zipdb/BlockTables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#include "zipdb/Database.h"
#include "zipdb/NameDecoder.h"
#include "zipdb/StateTable.h"

namespace piro {

namespace {

// Blocks of a state at most this far apart go in one run: a jump costs
// about as much as looking at a few blocks.
constexpr std::size_t RunGap = 4;

// The name pair index: the bitmaps, in the order the pairs were first met,
// then sorted by key.
void WorkOutNamePairs(const std::uint8_t* stream, std::size_t total, const ExpansionString* table,
                      std::span<const FullName> fullNames, BlockTables& tables) {
  constexpr auto Block = static_cast<std::size_t>(ZipBlockSize);
  const auto words = static_cast<std::size_t>(NamePairWords(static_cast<std::int32_t>(total)));
  constexpr std::int32_t Unseen = -1;
  std::vector<std::int32_t> bitmapOf(1 << 16, Unseen);
  std::vector<std::uint16_t> keys;
  std::vector<std::uint64_t> bitmaps;
  // Sets the pairs of `text` in the blocks from `first` to `last`.
  const auto mark = [&](std::string_view text, std::size_t first, std::size_t last) {
    char previous = 0;
    bool started = false;
    for (const char c : text) {
      if (LeftOutOfNamePairs(c)) continue;
      if (started) {
        const std::uint16_t key =
            NamePairKey(static_cast<std::uint8_t>(previous), static_cast<std::uint8_t>(c));
        if (bitmapOf[key] == Unseen) {
          bitmapOf[key] = static_cast<std::int32_t>(keys.size());
          keys.push_back(key);
          bitmaps.resize(bitmaps.size() + words, 0);
        }
        std::uint64_t* const bits =
            bitmaps.data() + static_cast<std::size_t>(bitmapOf[key]) * words;
        for (std::size_t block = first; block <= last; ++block)
          bits[block / 64] |= std::uint64_t{1} << (block % 64);
      }
      previous = c;
      started = true;
    }
  };
  const NameTexts texts(table);
  const FullName* full = fullNames.data();
  const FullName* const fullEnd = full + fullNames.size();
  for (std::size_t record = 0; record < total;) {
    std::size_t end = record + 3;
    while (stream[end] != 0) ++end;
    // The name spelled out; a pair may span an expansion's edge.
    NameBuffer name;
    std::size_t length = 0;
    for (std::size_t i = record + 3; i < end; ++i)
      AppendNameByte(texts, stream[i], name.Chars, length);
    mark(std::string_view(name.Chars, length), record / Block, end / Block);
    for (; full != fullEnd && full->Record <= record; ++full) {
      if (full->Record == record) mark(full->Text, record / Block, end / Block);
    }
    record = end + 1;
  }
  std::sort(keys.begin(), keys.end());
  for (const std::uint16_t key : keys) {
    const auto from = bitmaps.begin() +
                      static_cast<std::ptrdiff_t>(static_cast<std::size_t>(bitmapOf[key]) * words);
    tables.NamePairs.push_back(key);
    tables.NamePairBlocks.insert(tables.NamePairBlocks.end(), from,
                                 from + static_cast<std::ptrdiff_t>(words));
  }
}

// Each name of its own spelled out, where the records that have one start,
// and where every record ends.
void WorkOutSpellings(const std::uint8_t* stream, std::size_t total, const ExpansionString* table,
                      BlockTables& tables) {
  constexpr auto Block = static_cast<std::size_t>(ZipBlockSize);
  const std::size_t blocks = (total + Block - 1) / Block;
  tables.NamesBefore.assign(blocks, 0);
  tables.EndBits.assign(blocks, 0);
  const NameTexts texts(table);
  std::uint32_t names = 0;
  std::size_t countedTo = 0;  // blocks before it have their count
  for (std::size_t record = 0; record < total;) {
    std::size_t end = record + 3;
    while (stream[end] != 0) ++end;
    tables.EndBits[end / Block] |= std::uint64_t{1} << (end % Block);
    if (end > record + 3) {
      for (; countedTo <= record / Block; ++countedTo) tables.NamesBefore[countedTo] = names;
      NameBuffer name;
      std::size_t length = 0;
      for (std::size_t i = record + 3; i < end; ++i)
        AppendNameByte(texts, stream[i], name.Chars, length);
      tables.SpelledNames.insert(tables.SpelledNames.end(), name.Chars, name.Chars + length);
      tables.SpelledNames.insert(tables.SpelledNames.end(), NameCapacity - length, ' ');
      tables.SpelledLengths.push_back(static_cast<std::uint8_t>(length));
      ++names;
    }
    record = end + 1;
  }
  for (; countedTo < blocks; ++countedTo) tables.NamesBefore[countedTo] = names;
  tables.SpelledNames.insert(tables.SpelledNames.end(), SpelledNamePadding, ' ');
}

}  // namespace

BlockTables WorkOutBlockTables(const std::uint8_t* stream, std::size_t total,
                               const ExpansionString* table, std::span<const FullName> fullNames) {
  constexpr auto Block = static_cast<std::size_t>(ZipBlockSize);
  const std::size_t blocks = (total + Block - 1) / Block;
  BlockTables tables;
  tables.Zips.assign(blocks, 0);
  tables.LastEnds.assign(blocks, 0);
  tables.Names.assign(blocks, NoNameRecord);
  tables.HeldZips.assign(HeldZipWords, 0);
  tables.ZipWords.assign(HeldZipWords, {});
  // The blocks where a record of each state starts, in order.
  std::array<std::vector<std::uint32_t>, StateCount + 1> stateBlocks;

  std::uint32_t zip = 0;
  std::uint32_t named = NoNameRecord;  // the last record so far with a name of its own
  std::size_t zipsFilled = 0;          // blocks before it have their ZIP
  std::size_t namesFilled = 1;         // blocks from 1 to before it have their name
  for (std::size_t record = 0; record < total;) {
    const std::size_t block = record / Block;
    // The blocks before this record's have the ZIP before it.
    for (; zipsFilled < block; ++zipsFilled) tables.Zips[zipsFilled] = zip;
    zip += static_cast<std::uint32_t>(stream[record] | stream[record + 1] << 8);
    // A well-formed stream's ZIPs have at most five digits.
    if (zip / 64 < HeldZipWords) tables.HeldZips[zip / 64] |= std::uint64_t{1} << (zip % 64);
    std::vector<std::uint32_t>& ofState = stateBlocks[stream[record + 2]];
    if (ofState.empty() || ofState.back() != block)
      ofState.push_back(static_cast<std::uint32_t>(block));
    std::size_t end = record + 3;
    while (stream[end] != 0) ++end;
    tables.RecordStarts.push_back(static_cast<std::uint32_t>(record));
    if (end > record + 3 && zip / 64 < HeldZipWords)
      tables.ZipWords[zip / 64].Named |= std::uint64_t{1} << (zip % 64);
    // This record is the first with a byte in the blocks that begin within
    // it; the name in force there is the one before it.
    for (; namesFilled <= end / Block && namesFilled < blocks; ++namesFilled)
      tables.Names[namesFilled] = named;
    if (end > record + 3) named = static_cast<std::uint32_t>(record);
    tables.LastEnds[end / Block] = static_cast<std::uint8_t>(end % Block);
    record = end + 1;
  }
  for (; zipsFilled < blocks; ++zipsFilled) tables.Zips[zipsFilled] = zip;
  std::uint32_t records = 0;
  std::uint32_t names = 0;
  for (std::size_t word = 0; word < HeldZipWords; ++word) {
    ZipWord& counted = tables.ZipWords[word];
    counted.RecordsBefore = records;
    counted.NamesBefore = names;
    records += static_cast<std::uint32_t>(std::popcount(tables.HeldZips[word]));
    names += static_cast<std::uint32_t>(std::popcount(counted.Named));
  }
  for (const std::vector<std::uint32_t>& ofState : stateBlocks) {
    tables.StateRunStarts.push_back(static_cast<std::uint32_t>(tables.StateRuns.size() / 2));
    for (std::size_t i = 0; i < ofState.size(); ++i) {
      if (i == 0 || ofState[i] > tables.StateRuns.back() + RunGap) {
        tables.StateRuns.push_back(ofState[i]);
        tables.StateRuns.push_back(ofState[i]);
      } else {
        tables.StateRuns.back() = ofState[i];
      }
    }
  }
  tables.StateRunStarts.push_back(static_cast<std::uint32_t>(tables.StateRuns.size() / 2));
  WorkOutNamePairs(stream, total, table, fullNames, tables);
  WorkOutSpellings(stream, total, table, tables);
  return tables;
}

}  // namespace piro
