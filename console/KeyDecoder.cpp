// The key tables and the small state machine that walks them. Sequences come
// as ESC [ (CSI) or ESC O (SS3) with optional numbers and one final byte; the
// numbers after the first (xterm's Shift/Ctrl/Alt modifiers) are ignored, so a
// modified arrow is still the arrow.
#include "console/KeyDecoder.h"

#include <span>

namespace piro {
namespace {

struct FinalKey {
  char Final;
  KeyCode Scan;
};

struct NumberKey {
  int Number;
  KeyCode Scan;
};

// CSI or SS3 with a letter as final byte: xterm, vt100 cursor keys in either
// cursor mode, vt220 and xterm F1-F4.
constexpr FinalKey LetterKeys[] = {
    {'A', ScanUp},  {'B', ScanDown}, {'C', ScanRight},  {'D', ScanLeft},   {'H', ScanHome},
    {'F', ScanEnd}, {'P', ScanF1},   {'Q', ScanF1 + 1}, {'R', ScanF1 + 2}, {'S', ScanF1 + 3},
};

// CSI number ~ (vt220, xterm, linux console); rxvt ends modified keys with
// $, ^ or @ instead of ~. 1/4 are Find/Select on a vt220 and Home/End on the
// linux console; rxvt sends 7/8 for Home/End.
constexpr NumberKey NumberedKeys[] = {
    {1, ScanHome},     {2, ScanInsert},  {3, ScanDelete},  {4, ScanEnd},     {5, ScanPageUp},
    {6, ScanPageDown}, {7, ScanHome},    {8, ScanEnd},     {11, ScanF1},     {12, ScanF1 + 1},
    {13, ScanF1 + 2},  {14, ScanF1 + 3}, {15, ScanF1 + 4}, {17, ScanF1 + 5}, {18, ScanF1 + 6},
    {19, ScanF1 + 7},  {20, ScanF1 + 8}, {21, ScanF1 + 9}, {23, ScanF11},    {24, ScanF12},
};
constexpr char NumberedFinals[] = {'~', '$', '^', '@'};

// The linux console's F1-F5: CSI [ letter.
constexpr FinalKey LinuxFunctionKeys[] = {
    {'A', ScanF1}, {'B', ScanF1 + 1}, {'C', ScanF1 + 2}, {'D', ScanF1 + 3}, {'E', ScanF1 + 4},
};

// Alt+letter: the scan code of the letter's key, A to Z.
constexpr KeyCode LetterScanCodes[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};

constexpr std::uint8_t Esc = 27;
// Numbers beyond every table entry are only tracked up to this cap.
constexpr int NumberCap = 1000;

const FinalKey* FindFinal(std::span<const FinalKey> table, std::uint8_t final) {
  for (const FinalKey& key : table) {
    if (static_cast<std::uint8_t>(key.Final) == final) return &key;
  }
  return nullptr;
}

const NumberKey* FindNumber(int number) {
  for (const NumberKey& key : NumberedKeys) {
    if (key.Number == number) return &key;
  }
  return nullptr;
}

bool IsNumberedFinal(std::uint8_t final) {
  for (char c : NumberedFinals) {
    if (static_cast<std::uint8_t>(c) == final) return true;
  }
  return false;
}

bool IsLetter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

KeyCode LetterScanCode(std::uint8_t letter) {
  const int index = (letter >= 'a') ? letter - 'a' : letter - 'A';
  return LetterScanCodes[index];
}

// ECMA-48 byte classes inside a control sequence.
bool IsParameterByte(std::uint8_t byte) {
  return byte >= 0x30 && byte <= 0x3f;
}
bool IsIntermediateByte(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x2f;
}
bool IsFinalByte(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7e;
}

}  // namespace

void KeyDecoder::StartSequence(State state) {
  CurrentState = state;
  FirstNumber = 0;
  SecondNumber = 0;
  Separators = 0;
  InFirstNumber = true;
  ParametersSeen = false;
  Unknown = false;
}

void KeyDecoder::Parameter(std::uint8_t byte) {
  ParametersSeen = true;
  if (byte == ';') {
    InFirstNumber = false;
    ++Separators;
  } else if (byte >= '0' && byte <= '9') {
    if (InFirstNumber && FirstNumber < NumberCap) FirstNumber = FirstNumber * 10 + (byte - '0');
    if (Separators == 1 && SecondNumber < NumberCap)
      SecondNumber = SecondNumber * 10 + (byte - '0');
  } else {
    Unknown = true;  // a private marker such as '?' or '<': a report, not a key
  }
}

DecodedKeys KeyDecoder::Final(std::uint8_t byte) {
  DecodedKeys keys;
  const State state = CurrentState;
  CurrentState = State::Ground;
  if (Unknown) return keys;
  if (Awaited && state == State::Csi && byte == 'R' && Separators == 1) {
    Report = CursorReport{FirstNumber, SecondNumber};
    Awaited = false;
    return keys;
  }
  if (state == State::CsiBracket) {
    if (const FinalKey* key = FindFinal(LinuxFunctionKeys, byte)) keys.Extended(key->Scan);
    return keys;
  }
  if (state == State::Csi && IsNumberedFinal(byte)) {
    if (const NumberKey* key = FindNumber(FirstNumber)) keys.Extended(key->Scan);
    return keys;
  }
  if (const FinalKey* key = FindFinal(LetterKeys, byte)) keys.Extended(key->Scan);
  return keys;
}

DecodedKeys KeyDecoder::Feed(std::uint8_t byte) {
  DecodedKeys keys;
  switch (CurrentState) {
    case State::Ground:
      if (byte == Esc) {
        CurrentState = State::Escape;
      } else if (byte == 0) {
        keys.Extended(ScanNul);
      } else {
        keys.Plain(byte);
      }
      return keys;

    case State::Escape:
      if (byte == '[') {
        StartSequence(State::Csi);
      } else if (byte == 'O') {
        StartSequence(State::Ss3);
      } else if (byte == Esc) {
        // Escape pressed twice: the first is a key of its own, never lost.
        keys.Plain(KeyEscape);
      } else {
        CurrentState = State::Ground;
        // Alt with any other key has no code in the model and is dropped.
        if (IsLetter(byte)) keys.Extended(LetterScanCode(byte));
      }
      return keys;

    case State::Csi:
      if (byte == '[' && !ParametersSeen) {
        CurrentState = State::CsiBracket;
        return keys;
      }
      [[fallthrough]];
    case State::Ss3:
      if (IsParameterByte(byte)) {
        Parameter(byte);
        return keys;
      }
      // rxvt ends a Shift-modified key with '$', which ECMA-48 counts as an
      // intermediate byte; the reports that use it as one carry a marker.
      if (byte == '$' && CurrentState == State::Csi && !Unknown) return Final(byte);
      if (IsIntermediateByte(byte)) {
        Unknown = true;
        return keys;
      }
      if (IsFinalByte(byte)) return Final(byte);
      break;

    case State::CsiBracket:
      if (IsFinalByte(byte)) return Final(byte);
      break;
  }
  // A byte that cannot continue the sequence: the broken sequence gives
  // nothing and the byte starts afresh.
  CurrentState = State::Ground;
  return Feed(byte);
}

DecodedKeys KeyDecoder::Expire() {
  DecodedKeys keys;
  if (CurrentState == State::Escape) {
    keys.Plain(KeyEscape);
  } else if (CurrentState == State::Ss3 && !ParametersSeen) {
    keys.Extended(LetterScanCode('O'));
  }
  CurrentState = State::Ground;
  return keys;
}

}  // namespace piro
