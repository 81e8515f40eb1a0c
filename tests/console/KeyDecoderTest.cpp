// Terminal key bytes to key codes, as a table of what the usual terminals send.
#include "console/KeyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace piro {
namespace {

using Codes = std::vector<int>;

// Feeds every byte, then lets the escape timeout pass when asked to.
Codes Decode(std::string_view bytes, bool thenTimeout) {
  // A fresh decoder for each call, so bytes left pending by one table row cannot leak into the
  // next.
  KeyDecoder decoder;
  Codes codes;
  for (char c : bytes) {
    // One byte may release no code, one or several, so the codes are gathered in a loop. The cast
    // matters where char is signed: "\xe9" would otherwise not arrive as 0xe9.
    for (KeyCode code : decoder.Feed(static_cast<std::uint8_t>(c))) codes.push_back(code);
  }
  if (thenTimeout) {
    for (KeyCode code : decoder.Expire()) codes.push_back(code);
  }
  return codes;
}

// One row: the bytes fed and the whole list of codes they must give, in order. Bytes is a
// std::string so that a row can hold a NUL.
struct Case {
  const char* What;
  std::string Bytes;
  Codes ExpectedCodes;
};

// A key without a character of its own is two codes, 0 and then a scan code. Modifiers are
// dropped: "\x1b[1;5A" gives {0, 72} just as "\x1b[A" does. A complete but unknown sequence is
// swallowed whole, so "\x1b[99~a" leaves only 'a', while a control byte inside a sequence abandons
// it and still counts itself: "\x1b[1\r" gives 13.
const Case KeyTable[] = {
    {"plain letters", "aZ", {'a', 'Z'}},
    {"space and enter", " \r", {32, 13}},
    {"high byte", "\xe9", {0xe9}},
    {"NUL is Ctrl-@", std::string(1, '\0'), {0, 3}},
    {"xterm Up", "\x1b[A", {0, 72}},
    {"xterm Down", "\x1b[B", {0, 80}},
    {"xterm Right", "\x1b[C", {0, 77}},
    {"xterm Left", "\x1b[D", {0, 75}},
    {"xterm Home", "\x1b[H", {0, 71}},
    {"xterm End", "\x1b[F", {0, 79}},
    {"application Up", "\x1bOA", {0, 72}},
    {"application Left", "\x1bOD", {0, 75}},
    {"application Home", "\x1bOH", {0, 71}},
    {"application End", "\x1bOF", {0, 79}},
    {"Ctrl-Up", "\x1b[1;5A", {0, 72}},
    {"Shift-End", "\x1b[1;2F", {0, 79}},
    {"vt220 Home", "\x1b[1~", {0, 71}},
    {"Insert", "\x1b[2~", {0, 82}},
    {"Delete", "\x1b[3~", {0, 83}},
    {"vt220 End", "\x1b[4~", {0, 79}},
    {"PgUp", "\x1b[5~", {0, 73}},
    {"PgDn", "\x1b[6~", {0, 81}},
    {"rxvt Home", "\x1b[7~", {0, 71}},
    {"rxvt End", "\x1b[8~", {0, 79}},
    {"Ctrl-Delete", "\x1b[3;5~", {0, 83}},
    {"rxvt Shift-Insert", "\x1b[2$", {0, 82}},
    {"xterm F1", "\x1bOP", {0, 59}},
    {"xterm F2", "\x1bOQ", {0, 60}},
    {"xterm F3", "\x1bOR", {0, 61}},
    {"xterm F4", "\x1bOS", {0, 62}},
    {"Shift-F1", "\x1b[1;2P", {0, 59}},
    {"vt220 F1", "\x1b[11~", {0, 59}},
    {"vt220 F4", "\x1b[14~", {0, 62}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F6", "\x1b[17~", {0, 64}},
    {"F7", "\x1b[18~", {0, 65}},
    {"F8", "\x1b[19~", {0, 66}},
    {"F9", "\x1b[20~", {0, 67}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {0, 133}},
    {"F12", "\x1b[24~", {0, 134}},
    {"Ctrl-F12", "\x1b[24;5~", {0, 134}},
    {"linux F1", "\x1b[[A", {0, 59}},
    {"linux F5", "\x1b[[E", {0, 63}},
    {"Alt+q", "\x1bq", {0, 16}},
    {"Alt+P", "\x1bP", {0, 25}},
    {"Alt+a",
     "\x1b"
     "a",
     {0, 30}},
    {"Alt+L", "\x1bL", {0, 38}},
    {"Alt+z", "\x1bz", {0, 44}},
    {"Alt+M", "\x1bM", {0, 50}},
    {"Alt+g", "\x1bg", {0, 34}},
    {"Alt+o", "\x1bo", {0, 24}},
    {"keys in a row", "\x1b[Ax\x1b[6~ ", {0, 72, 'x', 0, 81, ' '}},
    {"unknown number", "\x1b[99~", {}},
    {"unknown final", "\x1b[Z", {}},
    {"focus report", "\x1b[I", {}},
    {"mouse report", "\x1b[<0;12;5M", {}},
    {"private marker", "\x1b[?1A", {}},
    {"intermediate byte", "\x1b[1 A", {}},
    {"huge number", "\x1b[99999999999~", {}},
    {"unknown SS3", "\x1bOx", {}},
    {"unknown linux", "\x1b[[Z", {}},
    {"Alt+digit",
     "\x1b"
     "1x",
     {'x'}},
    {"unknown then key", "\x1b[99~a", {'a'}},
    {"broken by a control byte", "\x1b[1\r", {13}},
    {"broken by Escape", "\x1b[1\x1b[B", {0, 80}},
    {"Escape twice", "\x1b\x1b[A", {27, 0, 72}},
};

TEST(KeyDecoder, TranslatesTheKeyTable) {
  for (const Case& c : KeyTable) {
    // No timeout here: the bytes alone must settle every row.
    EXPECT_EQ(Decode(c.Bytes, /*thenTimeout=*/false), c.ExpectedCodes) << c.What;
  }
}

TEST(KeyDecoder, EverySequenceIsPendingUntilItsLastByte) {
  for (const Case& c : KeyTable) {
    // Keeps the rows that start with ESC and end in one two-code key. Rows with no code, one code
    // or several keys are left out, because their codes do not all come with the last byte.
    if (c.Bytes.size() < 2 || c.Bytes[0] != '\x1b' || c.ExpectedCodes.size() != 2) continue;
    KeyDecoder decoder;
    // Stops one byte short of the end: for "\x1b[A", ESC and '[' must each give nothing and stay
    // pending, and 'A' then gives both codes at once.
    for (std::size_t i = 0; i + 1 < c.Bytes.size(); ++i) {
      EXPECT_EQ(decoder.Feed(static_cast<std::uint8_t>(c.Bytes[i])).Count, 0) << c.What;
      EXPECT_TRUE(decoder.Pending()) << c.What << " after " << i + 1 << " bytes";
    }
    EXPECT_EQ(decoder.Feed(static_cast<std::uint8_t>(c.Bytes.back())).Count, 2) << c.What;
    EXPECT_FALSE(decoder.Pending()) << c.What;
  }
}

// What a pause makes of an unfinished sequence. "\x1bO" could still become an SS3 key, so only the
// timeout turns it into Alt+O; an unfinished "\x1b[" is dropped without a code.
const Case TimeoutTable[] = {
    {"lone Escape", "\x1b", {27}},
    {"key then lone Escape", "a\x1b", {'a', 27}},
    {"Escape twice, alone", "\x1b\x1b", {27, 27}},
    {"ESC O alone is Alt+O", "\x1bO", {0, 24}},
    {"unfinished CSI", "\x1b[", {}},
    {"unfinished CSI number", "\x1b[2", {}},
    {"unfinished linux key", "\x1b[[", {}},
    {"unfinished SS3 number", "\x1bO2", {}},
    {"nothing pending", "x", {'x'}},
};

TEST(KeyDecoder, TheEscapeTimeoutSettlesWhatIsPending) {
  for (const Case& c : TimeoutTable) {
    EXPECT_EQ(Decode(c.Bytes, /*thenTimeout=*/true), c.ExpectedCodes) << c.What;
  }
}

TEST(KeyDecoder, AfterATimeoutTheNextBytesStartAfresh) {
  KeyDecoder decoder;
  decoder.Feed('\x1b');
  decoder.Feed('[');
  EXPECT_TRUE(decoder.Pending());
  // Expiring must also forget the "\x1b[" it drops; otherwise the 'A' below would complete it as
  // Up, {0, 72}.
  EXPECT_EQ(decoder.Expire().Count, 0);
  EXPECT_FALSE(decoder.Pending());
  const DecodedKeys keys = decoder.Feed('A');
  ASSERT_EQ(keys.Count, 1);
  EXPECT_EQ(keys.Codes[0], 'A');
}

// The answer to a position request has the bytes of a modified F3 on some
// terminals: it is a report only while one is awaited, and only once.
TEST(KeyDecoder, APositionReportIsNoKeyWhileOneIsAwaited) {
  KeyDecoder decoder;
  decoder.AwaitReport();
  int codes = 0;
  // 'a' gives the single code counted; the bytes of the report give none. Its numbers are row
  // first, then column.
  for (char c : std::string("a\x1b[12;40R"))
    codes += decoder.Feed(static_cast<std::uint8_t>(c)).Count;
  EXPECT_EQ(codes, 1) << "only the key before the report";
  const std::optional<CursorReport> report = decoder.TakeReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->Row, 12);
  EXPECT_EQ(report->Column, 40);
  EXPECT_FALSE(decoder.TakeReport().has_value());

  // Holds the result of the latest byte only, which is enough because a sequence gives its codes
  // with its final byte.
  DecodedKeys last;
  for (char c : std::string("\x1b[1;5R")) last = decoder.Feed(static_cast<std::uint8_t>(c));
  ASSERT_EQ(last.Count, 2) << "no longer awaited: the key";
  // F3 lies two scan codes past F1, as 61 follows 59 in KeyTable.
  EXPECT_EQ(last.Codes[1], ScanF1 + 2);
  EXPECT_FALSE(decoder.TakeReport().has_value());
}

}  // namespace
}  // namespace piro
