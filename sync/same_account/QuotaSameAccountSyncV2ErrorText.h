#pragma once
// The plain textual form of the same-account sync errors: case name and arguments as a
// developer reads them, texts quoted and escaped (`missingField("payloadBlob")`).

#include <string>
#include <string_view>

namespace brinkvault {

// `text` in double quotes; quotes, backslashes and control characters escaped
// (\", \\, \n, \r, \t, \0, others as \u{XX}), everything else as it is.
std::string quotedErrorArgument(std::string_view text);

} // namespace brinkvault
