// Fuzz target for the searches over packed records: a whole run (driver,
// matchers, result lines, pager) on a checked stream, over the block scan
// with the block tables where the processor has it and over the portable
// scan (with the tables and without), must look exactly like the same run
// with the reference search, which reads the same records the careful way
// with the record cursor: the same text, the same bright cells, the same
// keys taken; and to a pipe or a file, whose lines the plain console's
// sink takes in place (a batch at a time, names from their spellings),
// the text the reference writes without a screen. Queries and names are
// drawn mostly from a few letters, digits and blanks, so that matches,
// partial matches and state codes (AL, CA) are common.
//
// Input: byte 0 gives the number of chunks (1 to 8), the next bytes the
// sizes of all chunks but the last (0 to 63); then a query length (0 to 23)
// and that many query bytes; the rest makes the records (WellFormedStream).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/Run.h"
#include "tests/fuzz/FuzzDatabase.h"
#include "tests/support/AttachTables.h"
#include "tests/support/ReferenceSearch.h"
#include "tests/support/RunOutput.h"
#include "tests/support/VirtualConsole.h"
#include "zipdb/BlockTables.h"

namespace {

constexpr std::size_t MaxQuery = 23;  // past the name automaton's 20
constexpr int Rows = 8;

constexpr char Alphabet[] = "ABCL 012";

// Most bytes become one of the alphabet; the top few stay as they are, 255
// among them, the one high byte that a name spells out literally.
std::uint8_t QueryByte(std::uint8_t byte) {
  return byte >= 248 ? byte : static_cast<std::uint8_t>(Alphabet[byte % (sizeof Alphabet - 1)]);
}

// Names keep their expansion codes (127 to 254) and 255; the rest become
// letters of the alphabet.
std::uint8_t NameByte(std::uint8_t byte) {
  return byte >= 127 ? byte : static_cast<std::uint8_t>(Alphabet[byte % (sizeof Alphabet - 1)]);
}

struct Outcome {
  std::string Transcript;
  std::vector<std::string> Lines;
  std::vector<std::string> Bright;
  int KeysLeft;
};

// A small screen whose keys come at fixed lines: a Space for most pages, a
// key the prompt ignores, and in the end an Escape, so that prompts, key
// draining and the early end all take part.
Outcome RunOn(const piro::DatabaseView& view, const std::string& query, bool screen,
              piro::SearchEntry search) {
  piro::VirtualConsole con(80, Rows, screen, screen);
  if (screen) {
    con.QueueKeysAfterLine(Rows + 1, {' '});
    con.QueueKeysAfterLine(2 * Rows, {'x', ' '});
    con.QueueKeysAfterLine(3 * Rows + 3, {0, 72, ' '});
    con.QueueKeysAfterLine(5 * Rows, {27});
  }
  const std::vector<const char*> arguments{query.c_str()};
  piro::Run(arguments, con, view, search);
  return {con.Transcript(), con.Lines(), con.BrightLines(), con.KeysLeft()};
}

[[noreturn]] void Fail(const char* what, const std::string& query, bool screen, const char* scan) {
  std::fprintf(stderr, "%s scan and reference differ (%s) for query \"%s\" on a %s\n", scan, what,
               query.c_str(), screen ? "screen" : "pipe");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t at = 0;
  const std::vector<std::size_t> sizes = piro::fuzz::ReadChunkSizes(data, size, at);
  if (at >= size) return 0;
  const std::size_t queryLength = data[at++] % (MaxQuery + 1);
  std::string query;
  while (query.size() < queryLength && at < size) query += static_cast<char>(QueryByte(data[at++]));
  // No words would show the usage screen and read nothing.
  if (query.find_first_not_of(' ') == std::string::npos) return 0;

  const std::vector<std::uint8_t> stream =
      piro::fuzz::WellFormedStream(data + at, size - at, &NameByte);
  if (stream.empty()) return 0;
  const piro::fuzz::FuzzDatabase checked(sizes, stream, true);
  // Without the tables, only the portable scan reads the stream, record by
  // record.
  piro::DatabaseView portable = checked.View();
  portable.PortableScanOnly = true;
  // With the tables the packer writes for the built database, the block
  // scan passes blocks over without looking at them.
  const piro::BlockTables tables =
      piro::WorkOutBlockTables(stream.data(), stream.size(), checked.View().ExpansionTable);
  piro::DatabaseView skipping = checked.View();
  AttachBlockTables(tables, skipping);
  // And the portable scan jumps over them.
  piro::DatabaseView portableSkipping = skipping;
  portableSkipping.PortableScanOnly = true;

  for (const bool screen : {true, false}) {
    const Outcome reference = RunOn(checked.View(), query, screen, piro::testing::ReferenceSearch);
    for (const piro::DatabaseView* view : {&skipping, &portable, &portableSkipping}) {
      const Outcome fast = RunOn(*view, query, screen, piro::RunSearch);
      const char* const scan = view == &portable           ? "portable"
                               : view == &portableSkipping ? "portable, skipping"
                                                           : "block";
      if (fast.Transcript != reference.Transcript) Fail("text", query, screen, scan);
      if (fast.Lines != reference.Lines) Fail("screen", query, screen, scan);
      if (fast.Bright != reference.Bright) Fail("bright cells", query, screen, scan);
      if (fast.KeysLeft != reference.KeysLeft) Fail("keys taken", query, screen, scan);
      if (!screen && piro::testing::PlainOutput(*view, {query.c_str()}) != reference.Transcript)
        Fail("text through the line sink", query, screen, scan);
    }
  }
  return 0;
}
