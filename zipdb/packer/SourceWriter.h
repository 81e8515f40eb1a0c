// Writes a packed database as C++: the source that defines BuiltDatabase()
// and the header of its constants. Build-time code of the packer.
#pragma once

#include <cstdint>
#include <string>

#include "zipdb/packer/Packer.h"

namespace piro::packer {

struct GeneratedSources {
  std::string Source;  // zipdb/BuiltDatabase.cpp
  std::string Header;  // zipdb/BuiltDatabaseConstants.h
};

GeneratedSources WriteSources(const PackedDatabase& database, std::int32_t chunkSize);

}  // namespace piro::packer
