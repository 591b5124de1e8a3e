/*
 * Reads a whole fixture file in binary mode from BV_FIXTURES_DIR joined with the relative path.
 */
#include "support/Fixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace brinkvault::testsupport {

platform::Data readFixture(const std::string& relativePath) {
    const std::string path = std::string(BV_FIXTURES_DIR) + "/" + relativePath;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + path);
    // istreambuf_iterator skips no whitespace, so every byte is kept, and an empty file gives
    // empty Data.
    return platform::Data(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace brinkvault::testsupport
