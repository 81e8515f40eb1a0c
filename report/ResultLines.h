// The three kinds of result line: the match test of each search mode, the
// columns of its line and the part shown in high intensity.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/RunState.h"
#include "report/ShortText.h"
#include "zipdb/StateTable.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// A 32-bit ZIP needs ten digits at the most.
ShortText<10> FormatZip5(std::int32_t zip);
ShortText<NameCapacity> PadName20(std::string_view name);
ShortText<3 + StateNameCapacity> StateColumn(int stateIndex);

// Each tests one record against the query and, on a match, writes its line.
Flow EmitNameLine(RunState& state, const ZipRecord& record);
Flow EmitStateLine(RunState& state, const ZipRecord& record);
Flow EmitZipLine(RunState& state, const ZipRecord& record);

}  // namespace piro
