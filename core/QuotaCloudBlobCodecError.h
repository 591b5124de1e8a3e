#pragma once
// Failures of the cloud blob codec.

#include <exception>
#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaCloudBlobCodecError : public Error {
public:
    enum class Kind { decompressionFailed, compressionFailed };

    // Carries the decompressor's error; its description follows ours.
    static QuotaCloudBlobCodecError decompressionFailed(const std::exception& underlying,
                                                        std::exception_ptr underlyingError);
    static QuotaCloudBlobCodecError compressionFailed();

    Kind kind() const { return kind_; }
    // The decompressor's error (decompressionFailed only), for callers that inspect it.
    std::exception_ptr underlyingError() const { return underlyingError_; }

private:
    QuotaCloudBlobCodecError(Kind kind, const std::string& description, std::exception_ptr underlyingError);

    Kind kind_;
    std::exception_ptr underlyingError_;
};

} // namespace brinkvault
