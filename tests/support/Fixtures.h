#pragma once
// Reads the reference fixtures under tests/data (bytes made by other programs).

#include <string>

#include "platform/Data.h"

namespace brinkvault::testsupport {

// The bytes of BV_FIXTURES_DIR/<relativePath>; throws std::runtime_error naming the
// path when the file is missing, so a missing fixture fails loudly.
platform::Data readFixture(const std::string& relativePath);

} // namespace brinkvault::testsupport
