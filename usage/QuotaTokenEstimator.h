#pragma once
// Estimates how many tokens an assistant would bill for a text: ordinary text is
// counted with GPT-2's byte-pair encoding, text that looks like code or is dominated by
// CJK ideographs with fixed characters-per-token ratios; every estimate gets a 20 %
// margin.
// Thread-safe: estimateTokens may be called from any thread. Only the byte-pair path
// takes encoderLock, for one encoding; classification and the ratio counts never wait.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "usage/GPT2Tokenizer.h"

namespace brinkvault {

class QuotaTokenEstimator {
public:
    enum class ContentKind {
        general, // counted with the tokenizer
        cjk,     // 1.5 tokens per character
        code,    // one token per 3.5 characters
    };

    // The process-wide estimator, created on first use. Throws GPT2VocabularyError when
    // the vocabulary is not installed; a later call tries again.
    static QuotaTokenEstimator& shared();

    // Loads the tokenizer from GPT2Tokenizer::defaultDirectory(); throws
    // GPT2VocabularyError when its files are missing or malformed.
    QuotaTokenEstimator();
    ~QuotaTokenEstimator();
    QuotaTokenEstimator(const QuotaTokenEstimator&) = delete;
    QuotaTokenEstimator& operator=(const QuotaTokenEstimator&) = delete;

    // The estimate for `text` (UTF-8; an ill-formed sequence counts as U+FFFD), 0 or more.
    std::int64_t estimateTokens(std::string_view text) const;

    // How a trimmed text is counted. Public so the rules can be checked on their own.
    static ContentKind contentKind(std::string_view text);
    static bool looksLikeCode(std::string_view text);

private:
    mutable std::mutex encoderLock;
    std::unique_ptr<GPT2Tokenizer> encoder;
};

} // namespace brinkvault
