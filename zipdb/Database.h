// The shape of a packed database: its chunks and its expansion table. The
// built-in database is one such view; tests build tiny ones with small chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace piro {

// The block size of the format. Every chunk but the last has this size in the
// built-in database; fixtures may use smaller chunks.
inline constexpr std::int32_t FullChunkSize = 60000;

// Name bytes 127 to 254 stand for an expansion string; every other non-zero
// byte stands for itself. 255 is deliberately not a code.
inline constexpr int FirstExpansionCode = 127;
inline constexpr int LastExpansionCode = 254;
inline constexpr int ExpansionCount = LastExpansionCode - FirstExpansionCode + 1;  // 128
inline constexpr std::size_t ExpansionCapacity = 15;

// The blocks of DatabaseView::BlockZips and the tables after it.
inline constexpr std::int32_t ZipBlockSize = 64;

// DatabaseView::BlockNames: no record before has a name of its own.
inline constexpr std::uint32_t NoNameRecord = 0xFFFFFFFF;

// DatabaseView::NamePairs: the key of two consecutive characters of a
// decoded place name.
constexpr std::uint16_t NamePairKey(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::uint16_t>(first << 8 | second);
}

// The characters that part the words of a place name; a name search takes
// any of them for any other, or for none.
constexpr bool IsNameSeparator(char c) {
  return c == ' ' || c == '-' || c == '\'' || c == ',';
}

// The name pair index pairs the characters of a name as if these were not
// there, and a query's pairs are taken the same way: a name that holds a
// query with its words joined, split or parted otherwise still holds every
// pair of the query's other characters. (Periods as well: a name search
// drops those of a query, so those of a name must not count either.)
constexpr bool LeftOutOfNamePairs(char c) {
  return c == '.' || IsNameSeparator(c);
}

// The words of one bitmap of DatabaseView::NamePairBlocks: a bit for each
// block of a stream of `total` bytes.
constexpr std::ptrdiff_t NamePairWords(std::int32_t total) {
  const std::ptrdiff_t blocks = (total + ZipBlockSize - 1) / ZipBlockSize;
  return (blocks + 63) / 64;
}

// DatabaseView::SpelledNames: bytes after the last name that may be read,
// so that a name can be copied in one step of 32 bytes.
inline constexpr std::size_t SpelledNamePadding = 12;

// Readers of a checked stream may look this far past its end (see
// DatabaseView::CheckedStream): a whole 64-byte block from the last byte on,
// and a little more.
inline constexpr std::size_t CheckedStreamPadding = 128;

struct DataChunk {
  const std::uint8_t* Bytes;
  std::int32_t Size;
};

// DatabaseView::FullNames: a place name as the list gives it, which the
// packer shortened or cut to fit NameCapacity (folded, upper case, periods
// dropped, single blanks), and the record that holds its name bytes.
struct FullName {
  std::uint32_t Record;  // the record's offset in DatabaseView::CheckedStream
  std::string_view Text;
};

// Padded to 16 bytes so that a reader may copy the whole entry in one step and
// then advance by `Length`.
struct ExpansionString {
  char Text[ExpansionCapacity];
  std::uint8_t Length;
};
static_assert(sizeof(ExpansionString) == 16);

// The words of DatabaseView::HeldZips: one bit for each ZIP of five digits.
inline constexpr std::size_t HeldZipWords = (100000 + 63) / 64;

// DatabaseView::ZipWords: what a word of HeldZips holds besides its bits.
struct ZipWord {
  // The ZIPs of the word whose record has a name of its own, in the form
  // of HeldZips.
  std::uint64_t Named;
  // The records whose ZIPs lie before the word, and those of them with a
  // name of their own.
  std::uint32_t RecordsBefore;
  std::uint32_t NamesBefore;
};

struct DatabaseView {
  std::span<const DataChunk> Chunks;  // in reading order
  // ExpansionCount entries; entry i is the string of code FirstExpansionCode + i.
  const ExpansionString* ExpansionTable;
  // The size of every chunk but the last, and the sum of all chunk sizes: the
  // progress percentage is computed from these.
  std::int32_t ChunkSize;
  std::int32_t TotalDataSize;
  // The whole stream as one run of TotalDataSize bytes, when the chunks lie
  // back to back in it and every record is known to be well formed: a state
  // index of 1 to StateCount, a name of at most NameCapacity bytes and
  // characters, ZIP deltas of at least 1 and ZIPs of at most five digits, the
  // last record ending on the last byte. CheckedStreamPadding more bytes
  // after the stream may be read (their values do not matter), so that a
  // reader can look ahead in whole words. The packer vouches for all this on
  // the database it generates; the scans that skip the per-record checks,
  // and so the searches, read only this (the record cursor reads the
  // chunks). Null for any other view.
  const std::uint8_t* CheckedStream = nullptr;
  // Keeps the searches to the portable scan of a checked stream even where
  // the wide one could run (so that tests can compare the two).
  bool PortableScanOnly = false;
  // With a checked stream, or null: for each ZipBlockSize bytes of the
  // stream (the block scan's blocks), the sum of the ZIP deltas of every
  // record that starts in that block or before it, so that a scan passes
  // blocks over without summing their deltas. The packer writes it for the
  // built database; the block scan runs only on a view that has it (and
  // the tables below).
  const std::uint32_t* BlockZips = nullptr;
  // With BlockZips, or all null: what lets the block scan go on at any
  // block without looking at the ones before it (see ScanBlocks), all from
  // zipdb/BlockTables.h. For each block, the offset within it of its last
  // byte that ends a record (every block holds one: a record is shorter than
  // a block); the offset in the stream of the record whose name is in force
  // for the first record with a byte in the block (the last record before
  // it with a name of its own; NoNameRecord when none); and for state index
  // i (0 to StateCount), the runs of blocks where its records start:
  // StateRuns[2k] to StateRuns[2k + 1], both included, for k from
  // StateRunStarts[i] up to StateRunStarts[i + 1], in ascending order.
  const std::uint8_t* BlockLastEnds = nullptr;
  const std::uint32_t* BlockNames = nullptr;
  const std::uint32_t* StateRunStarts = nullptr;
  const std::uint32_t* StateRuns = nullptr;
  // With BlockLastEnds, or both null: the name pair index. The pairs of a
  // name are those of consecutive characters once the characters
  // LeftOutOfNamePairs are taken out of it (expansions spelled out): the
  // pairs of WEST-END and of WEST END are those of WESTEND. NamePairs holds,
  // ascending, the NamePairKey of each pair that some decoded place name or
  // full name (FullNames) holds, NamePairCount of them. For the pair of key
  // NamePairs[k], the NamePairWords bitmap from NamePairBlocks + k *
  // NamePairWords(TotalDataSize) has bit (b mod 64) of word (b / 64) set for
  // each block b where a record whose own name, or its full name, holds the
  // pair has a byte; the bits past the last block are clear. A name search
  // skips the blocks where some pair of its query is not set.
  const std::uint16_t* NamePairs = nullptr;
  const std::uint64_t* NamePairBlocks = nullptr;
  std::int32_t NamePairCount = 0;
  // With a checked stream, or all null: what a scan that reads the rest of
  // the stream a block at a time for a query of one character takes instead
  // of decoding names and finding record ends. SpelledNames holds, for each
  // record with a name of its own, in stream order, its decoded name padded
  // with blanks to NameCapacity characters (SpelledNamePadding bytes more
  // after the last), so that a line takes its name in one copy; for each block,
  // NamesBefore counts those records that start before it, which tells a
  // scan that goes on at a block the number of the next one's spelling;
  // and in BlockEndBits, bit i is set when byte i of the block ends a
  // record. SpelledLengths holds the length of each spelling's name without
  // its blanks: the blanks cannot tell it, since a name may end in one.
  const char* SpelledNames = nullptr;
  const std::uint32_t* NamesBefore = nullptr;
  const std::uint64_t* BlockEndBits = nullptr;
  const std::uint8_t* SpelledLengths = nullptr;
  // With a checked stream, or empty: the full name of each record whose
  // name bytes spell a name the packer shortened or cut, FullNameCount of
  // them in ascending order of Record. A record that carries such a name
  // carries its full name too: the packer writes a name's bytes again
  // wherever the full name changes.
  const FullName* FullNames = nullptr;
  std::size_t FullNameCount = 0;
  // With BlockZips, or null: the ZIPs the records have, HeldZipWords words,
  // bit (z mod 64) of word z / 64 set for ZIP z, so that a search for a set
  // of ZIPs finds its matches among them a word at a time.
  const std::uint64_t* HeldZips = nullptr;
  // With HeldZips, or both null: a ZipWord for each of its words, and the
  // offset in the stream of each record, in stream order. ZIPs ascend from
  // record to record, so the record of the n-th ZIP held is the n-th, and
  // the number of the spelling in force for it one less than the ZIPs up
  // to its own whose records have a name of their own: a search for a set
  // of ZIPs finds its records, and their names, without reading a block.
  const ZipWord* ZipWords = nullptr;
  const std::uint32_t* RecordStarts = nullptr;

  int ChunkCount() const { return static_cast<int>(Chunks.size()); }
};

// The database built into the program from the committed ZIP list.
const DatabaseView& BuiltDatabase();

}  // namespace piro
