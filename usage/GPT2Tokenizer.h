#pragma once
// GPT-2's byte-level byte-pair encoding: its pre-tokenisation pattern, its vocabulary
// ("encoder.json") and its merge rules ("vocab.bpe"), installed in resources/gpt2/ by
// scripts/fetch-gpt2-vocab.
// Not thread-safe: encoding fills a cache of pre-tokens, so callers serialize every use
// of one instance (the token estimator holds its lock around each encoding).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace brinkvault {

// The vocabulary files are missing, unreadable or inconsistent.
class GPT2VocabularyError : public Error {
public:
    using Error::Error;
};

class GPT2Tokenizer {
public:
    // Pre-tokens remembered with their token identifiers before the cache starts over.
    static constexpr std::size_t defaultCacheCapacity = 65536;

    // Where the vocabulary lives: $BRINKVAULT_RESOURCES_DIR/gpt2 when that variable is
    // set and not empty, else the repository's resources/gpt2.
    static std::filesystem::path defaultDirectory();

    // Loads "encoder.json" and "vocab.bpe" from `directory`; throws GPT2VocabularyError
    // naming the file when one is missing or malformed. A cache capacity of 0 turns the
    // pre-token cache off (every pre-token then runs the merges).
    explicit GPT2Tokenizer(const std::filesystem::path& directory,
                           std::size_t cacheCapacity = defaultCacheCapacity);
    ~GPT2Tokenizer();
    GPT2Tokenizer(const GPT2Tokenizer&) = delete;
    GPT2Tokenizer& operator=(const GPT2Tokenizer&) = delete;

    // The token identifiers of `text`. Any bytes are accepted: an ill-formed UTF-8
    // sequence is classified like U+FFFD by the pattern and encoded as its own bytes.
    std::vector<std::int32_t> encode(std::string_view text);

    // The number of identifiers encode(text) returns, without building them.
    std::int64_t countTokens(std::string_view text);

    // The bytes of a sequence of identifiers; throws GPT2VocabularyError for an
    // identifier outside the vocabulary.
    std::string decode(const std::vector<std::int32_t>& tokens) const;

    // The pieces GPT-2's pattern cuts `text` into, in order; they concatenate to `text`.
    static std::vector<std::string_view> preTokens(std::string_view text);

    std::size_t vocabularySize() const;
    void clearCache();

private:
    struct Vocabulary;
    struct Cache;

    template <typename Sink>
    void encodeInto(std::string_view text, Sink&& sink);
    void mergePiece(std::string_view piece, std::vector<std::int32_t>& output) const;

    std::unique_ptr<const Vocabulary> vocabulary;
    std::unique_ptr<Cache> cache;
    std::vector<std::int32_t> scratch;
};

} // namespace brinkvault
