#pragma once
// The plain textual form of the same-account sync errors: case name and arguments as a
// developer reads them, texts quoted and escaped (`missingField("payloadBlob")`).

#include <exception>
#include <string>
#include <string_view>

namespace brinkvault {

// `text` in double quotes; quotes, backslashes and control characters escaped
// (\", \\, \n, \r, \t, \0, others as \u{XX}), everything else as it is.
std::string quotedErrorArgument(std::string_view text);

// The message a ledger stores for a failed push: the error's description, else its
// textual description (both trimmed of white space and line breaks), else `fallback`.
std::string pushFailureText(const std::exception& error, std::string_view fallback);

} // namespace brinkvault
