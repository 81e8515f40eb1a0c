// Reading back what piro sent to a terminal: the text with the control
// sequences and line ends taken out, and the intensity its SGR sequences
// leave in force.
#pragma once

#include <string>
#include <string_view>

namespace piro::faults {

// The printable text: CSI sequences, the CAN and SUB that cancel one,
// carriage returns and line feeds are dropped, so that text wrapped at the right edge reads as one
// piece.
std::string VisibleText(std::string_view raw);

int CountOf(std::string_view text, std::string_view piece);

struct Intensity {
  bool EverBright = false;   // some SGR turned bold on
  bool BrightAtEnd = false;  // after the last SGR, bold is still on
};
// A sequence cut off by CAN or SUB, or by an ESC, has no effect, as on a
// terminal.
Intensity IntensityOf(std::string_view raw);

// True when the bytes end inside an escape sequence: a terminal would take
// what comes next (the shell's prompt) as part of it.
bool EndsInsideSequence(std::string_view raw);

}  // namespace piro::faults
