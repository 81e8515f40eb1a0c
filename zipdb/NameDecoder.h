// Decoding of a packed place name, for readers that find a record's name in
// the stream themselves and decode it only when they need it.
#pragma once

#include <cstdint>
#include <string_view>

#include "zipdb/Database.h"
#include "zipdb/ZipRecord.h"

namespace piro {

// Room for a whole name plus the slack that lets an expansion be copied as
// one padded entry.
struct NameBuffer {
  char chars[NameCapacity + sizeof(ExpansionString)];
};

// Expands the name bytes from `bytes` up to their 0 into `buffer`; characters
// past NameCapacity are dropped. A null `bytes` is the empty name.
std::string_view DecodeName(const ExpansionString* table, const std::uint8_t* bytes,
                            NameBuffer& buffer);

}  // namespace piro
