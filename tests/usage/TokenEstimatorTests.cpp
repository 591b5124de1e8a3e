/*
 * Tests the GPT-2 byte-pair tokenizer and the quota token estimator built on it. Reference cases
 * from a JSON fixture are checked against a cached and an uncached tokenizer. Small vocabularies
 * written into temporary directories check merge order and load errors. contentKind is checked
 * with the locale pinned, and estimates are checked as token counts plus a margin. The
 * process-wide sharedTokenizer and QuotaTokenEstimator::shared() instances are reused across tests
 * and called from several threads at once.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/FailingFileReads.h"
#include "usage/GPT2Tokenizer.h"
#include "usage/QuotaTokenEstimator.h"

namespace token_estimator_tests {

using namespace brinkvault;
using ContentKind = QuotaTokenEstimator::ContentKind;

struct TokenCase {
    std::string text;
    std::vector<std::int32_t> tokens;
};

// Reads BV_FIXTURES_DIR/gpt2/token-cases.json, an array of objects with text and tokens. parse
// throws on an unreadable or malformed file and at() throws on a missing key, so a broken fixture
// fails the test instead of yielding no cases.
std::vector<TokenCase> fixtureCases() {
    std::ifstream stream(std::filesystem::path(BV_FIXTURES_DIR) / "gpt2" / "token-cases.json");
    const nlohmann::json document = nlohmann::json::parse(stream);
    std::vector<TokenCase> cases;
    for (const auto& entry : document) {
        cases.push_back({entry.at("text").get<std::string>(), entry.at("tokens").get<std::vector<std::int32_t>>()});
    }
    return cases;
}

GPT2Tokenizer& sharedTokenizer() {
    // A function-local static is built on first use, with initialisation that is thread-safe since
    // C++11, and lives for the whole run. Its cache therefore carries over between tests; the
    // uncached tokenizer below passes 0 as the second argument instead.
    static GPT2Tokenizer tokenizer(GPT2Tokenizer::defaultDirectory());
    return tokenizer;
}

// A fresh, empty directory below the system's temporary folder, removed on destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        // mkdtemp rewrites the trailing XXXXXX in place to a unique name and creates the
        // directory, which is why the pattern is a mutable std::string.
        std::string pattern = (std::filesystem::temp_directory_path() / "bv-gpt2-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // remove_all deletes recursively, so the files the tests write go with the directory.
    ~TemporaryDirectory() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    // Binary mode writes the bytes with no newline translation; the temporary stream flushes and
    // closes at the end of the statement.
    std::ofstream(path, std::ios::binary) << contents;
}

// Sets an environment variable for the life of the guard and restores it afterwards.
class EnvironmentOverride {
public:
    // The previous value is captured before setenv so the destructor can restore it. Only the
    // pointer to the name is kept, so it must outlive the guard; every caller here passes a string
    // literal.
    EnvironmentOverride(const char* name, const std::string& value) : name(name) {
        if (const char* previous = std::getenv(name)) {
            saved = previous;
        }
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentOverride() {
        // A variable that was unset before is removed again rather than left set to an empty
        // string.
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int index = 0; index < times; ++index) {
        text += piece;
    }
    return text;
}

// A deterministic stream of characters drawn from `alphabet`.
std::string pseudoRandomText(std::string_view alphabet, std::size_t length) {
    std::string text;
    text.reserve(length);
    // A fixed seed makes every run produce the same text.
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    while (text.size() < length) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Only the high bits of the state are used, because the low bits of a power-of-two linear
        // congruential generator cycle with short periods.
        text.push_back(alphabet[(state >> 33) % alphabet.size()]);
    }
    return text;
}

TEST(TokenEstimatorTests, TokenizerMatchesEveryReferenceCase) {
    GPT2Tokenizer uncached(GPT2Tokenizer::defaultDirectory(), 0);
    for (const TokenCase& reference : fixtureCases()) {
        SCOPED_TRACE(reference.text);
        // Twice through the cached tokenizer: the second pass is served from its cache.
        EXPECT_EQ(sharedTokenizer().encode(reference.text), reference.tokens);
        EXPECT_EQ(sharedTokenizer().encode(reference.text), reference.tokens);
        // countTokens must agree with the length of what encode returns.
        EXPECT_EQ(sharedTokenizer().countTokens(reference.text), static_cast<std::int64_t>(reference.tokens.size()));
        EXPECT_EQ(uncached.encode(reference.text), reference.tokens);
        // Decoding must reproduce the exact bytes of the text.
        EXPECT_EQ(sharedTokenizer().decode(reference.tokens), reference.text);
    }
}

TEST(TokenEstimatorTests, PreTokensFollowThePatternOverUnicodeScalars) {
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"don't", {"don", "'t"}},
        {"'ll'd're've'm's", {"'ll", "'d", "'re", "'ve", "'m", "'s"}},
        {"'L 'S", {"'", "L", " '", "S"}}, // contractions are lower-case only
        {"?'s", {"?'", "s"}},             // inside a run of others the apostrophe stays
        {"x  y", {"x", " ", " y"}},
        {"x   \n", {"x", "   \n"}},
        {"x\n\ny", {"x", "\n", "\n", "y"}},
        {"x\t y", {"x", "\t", " y"}},
        {" ", {" "}},
        {"abc123 456", {"abc", "123", " 456"}},
        {"a\u216B", {"a", "\u216B"}},              // a letter number is a number
        {"e\u0301t\u00E9", {"e", "\u0301", "t\u00E9"}}, // a combining mark is neither letter nor number
        {"a\u00A0b", {"a", "\u00A0", "b"}},         // no-break space is white space
        {"a \u0085b", {"a", " \u0085", "b"}},       // NEL is not white space here
        {"a\uFEFF\uFEFFb", {"a", "\uFEFF", "\uFEFF", "b"}}, // the byte-order mark is
        {"\u4F60\u597D\u3002", {"\u4F60\u597D", "\u3002"}},
        {"a\xFF\xFE b", {"a", "\xFF\xFE", " b"}},   // ill-formed bytes are others
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        // preTokens returns views into testCase.text, so the text must outlive them; they are
        // copied into strings for comparison.
        const std::vector<std::string_view> pieces = GPT2Tokenizer::preTokens(testCase.text);
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), testCase.pieces);
    }
}

TEST(TokenEstimatorTests, MergesTakeTheLowestRankThenTheLeftmostPair) {
    // A vocabulary of the 256 byte tokens of the real one plus a few rules of our own.
    nlohmann::json realEncoder;
    // Only ids below 256 are kept from the real encoder, giving the single-byte tokens that every
    // piece can fall back to.
    std::ifstream(GPT2Tokenizer::defaultDirectory() / "encoder.json") >> realEncoder;
    nlohmann::json encoder = nlohmann::json::object();
    for (const auto& [text, token] : realEncoder.items()) {
        if (token.get<int>() < 256) {
            encoder[text] = token;
        }
    }
    encoder["aa"] = 256;
    encoder["bc"] = 257;
    encoder["ab"] = 258;
    encoder["abc"] = 259;
    TemporaryDirectory directory;
    writeFile(directory.path / "encoder.json", encoder.dump());
    // The first line is a version header, and rules rank by line order: "b c" 0, "a b" 1, "a a" 2,
    // "ab c" 3. For "abc" the pair b,c (rank 0) merges before a,b (rank 1), leaving a + bc. No
    // rule joins those, so "ab c" never applies.
    writeFile(directory.path / "vocab.bpe", "#version: 0.2\nb c\na b\na a\nab c\n");
    // Passes the same 0 as the uncached tokenizer above, so each case goes through merging rather
    // than a stored result.
    GPT2Tokenizer tokenizer(directory.path, 0);
    const std::int32_t a = encoder["a"].get<std::int32_t>();

    // `count` copies of `unit`, then `tail`.
    const auto times = [](std::vector<std::int32_t> unit, int count, std::vector<std::int32_t> tail = {}) {
        std::vector<std::int32_t> tokens;
        for (int index = 0; index < count; ++index) {
            tokens.insert(tokens.end(), unit.begin(), unit.end());
        }
        tokens.insert(tokens.end(), tail.begin(), tail.end());
        return tokens;
    };
    const struct {
        std::string text;
        std::vector<std::int32_t> tokens;
    } cases[] = {
        // "b c" outranks "a b", so "abc" never becomes "ab" + "c" (nor "abc").
        {"abc", {a, 257}},
        // Equal ranks merge from the left: "aaa" is "aa" + "a".
        {"aaa", {256, a}},
        // Past the short-piece path, the heap must give the same answers.
        {repeated("abc", 40), times({a, 257}, 40)},
        {repeated("a", 201), times({256}, 100, {a})},
    };
    for (const auto& testCase : cases) {
        // The trace shows the first 12 characters and the length, because two of the texts run to
        // hundreds of characters.
        SCOPED_TRACE(testCase.text.substr(0, 12) + "... " + std::to_string(testCase.text.size()));
        EXPECT_EQ(tokenizer.encode(testCase.text), testCase.tokens);
    }
}

TEST(TokenEstimatorTests, MissingOrBrokenVocabularyFailsWithAClearError) {
    nlohmann::json realEncoder;
    std::ifstream(GPT2Tokenizer::defaultDirectory() / "encoder.json") >> realEncoder;
    // The real encoder, serialized, supplies a valid encoder.json for the cases that test only
    // vocab.bpe.
    const std::string encoderText = realEncoder.dump();

    const struct {
        const char* name;
        std::optional<std::string> encoder; // no value: the file is absent
        std::optional<std::string> merges;
        const char* message;                // part of the error text
    } cases[] = {
        {"both missing", std::nullopt, std::nullopt, "encoder.json is missing"},
        {"merges missing", encoderText, std::nullopt, "vocab.bpe is missing"},
        {"encoder not JSON", std::string("{\"a\": "), std::string("#version: 0.2\n"), "not valid JSON"},
        {"encoder not an object", std::string("[1, 2]"), std::string("#version: 0.2\n"), "not an object"},
        {"identifier out of range", std::string("{\"a\": 7}"), std::string("#version: 0.2\n"), "out of range"},
        {"byte tokens missing", std::string("{\"a\": 0}"), std::string("#version: 0.2\n"), "lacks the token of byte"},
        {"rule without separator", encoderText, std::string("#version: 0.2\nab\n"), "invalid rule on line 2"},
        {"rule joins unknown text", encoderText, std::string("#version: 0.2\nq z\n"), "does not have"},
        {"no rules", encoderText, std::string("#version: 0.2\n"), "holds no merge rules"},
        {"token made twice", encoderText, std::string("#version: 0.2\nh e\nh e\n"), "line 3 makes a token"},
        {"rule before its parts", encoderText, std::string("#version: 0.2\nhe l\nh e\n"), "line 2 uses a token"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryDirectory directory;
        if (testCase.encoder) {
            writeFile(directory.path / "encoder.json", *testCase.encoder);
        }
        if (testCase.merges) {
            writeFile(directory.path / "vocab.bpe", *testCase.merges);
        }
        try {
            // Any exception other than GPT2VocabularyError escapes the loop and fails the test.
            // Plain success is reported by ADD_FAILURE.
            GPT2Tokenizer tokenizer(directory.path);
            ADD_FAILURE() << "loading succeeded";
        } catch (const GPT2VocabularyError& error) {
            EXPECT_NE(error.description().find(testCase.message), std::string::npos) << error.description();
        }
    }
}

TEST(TokenEstimatorTests, AVocabularyWhoseReadFailedIsNoVocabulary) {
    // Whatever was read before the failure is no rule list: the load throws, and the next
    // one, once the failure has passed, has the whole vocabulary.
    const auto merges = GPT2Tokenizer::defaultDirectory() / "vocab.bpe";
    {
        testsupport::FailingFileReads failingRead(merges, 0, 1);
        try {
            GPT2Tokenizer tokenizer(GPT2Tokenizer::defaultDirectory());
            ADD_FAILURE() << "loading succeeded";
        } catch (const GPT2VocabularyError& error) {
            EXPECT_NE(error.description().find("vocab.bpe cannot be read"), std::string::npos) << error.description();
        }
        EXPECT_EQ(failingRead.pending(), 0);
    }
    GPT2Tokenizer tokenizer(GPT2Tokenizer::defaultDirectory());
    // The fresh load must match the shared tokenizer in vocabulary size and in encoding.
    EXPECT_EQ(tokenizer.vocabularySize(), sharedTokenizer().vocabularySize());
    EXPECT_EQ(tokenizer.encode("Hello world"), sharedTokenizer().encode("Hello world"));
}

TEST(TokenEstimatorTests, EstimatorWithoutVocabularyThrows) {
    TemporaryDirectory emptyResources;
    // The estimator's default construction must throw when the resources directory it is pointed
    // at holds no vocabulary. The guard restores the variable when the test ends.
    EnvironmentOverride resources("BRINKVAULT_RESOURCES_DIR", emptyResources.path.string());
    EXPECT_THROW(QuotaTokenEstimator estimator, GPT2VocabularyError);
}

TEST(TokenEstimatorTests, DecodeRejectsUnknownIdentifiers) {
    // A known id followed by one the vocabulary lacks, and a negative id: decode must throw on
    // both rather than skip them.
    EXPECT_THROW(sharedTokenizer().decode({15496, 50257}), GPT2VocabularyError);
    EXPECT_THROW(sharedTokenizer().decode({-1}), GPT2VocabularyError);
}

TEST(TokenEstimatorTests, ClassifiesCodeCJKAndGeneralText) {
    const std::string cjk10 = "\u4E00\u4E8C\u4E09\u56DB\u4E94\u516D\u4E03\u516B\u4E5D\u5341";
    // Each of these ideographs is three bytes in UTF-8, so substr(0, 7 * 3) keeps exactly the
    // first seven.
    const std::string cjk7 = cjk10.substr(0, 7 * 3);
    const std::string cjk8 = cjk10.substr(0, 8 * 3);
    const std::string cjk20 = cjk10 + cjk10;
    const std::string cjk19 = cjk20.substr(0, 19 * 3);
    const std::string latin40 = repeated("abcdefghij", 4);
    // Keywords are matched in the current locale's case (see KeywordCaseFollowsTheCurrentLocale):
    // the table is written for English, whatever the environment says.
    const EnvironmentOverride english("LC_ALL", "en_US.UTF-8");

    const struct {
        std::string text;
        ContentKind kind;
    } cases[] = {
        {"Hello, world!", ContentKind::general},
        {"Tell me if it works for you, please", ContentKind::code},
        {"TELL ME IF IT WORKS FOR YOU", ContentKind::code},     // keywords ignore case
        {"if if if and if again", ContentKind::general},        // one keyword counts once
        {"elsewhere, for sure", ContentKind::code},             // "else" needs no blank after it
        {"Plain words ``` and nothing else", ContentKind::code},
        {"Nothing at all ``", ContentKind::general},
        {"one line\n{}{}{}{}{}{}{}{}", ContentKind::general},    // one line feed is not enough
        {"a = b;\nc = d;\ne = f;", ContentKind::code},           // symbol ratio with two line feeds
        {"a\\b\nc\\d\ne\\f", ContentKind::code},                 // the backslash is a symbol
        {"a`b\nc`d\ne`f", ContentKind::code},                    // and so is the grave accent
        {"a = b;\r\nc = d;\r\ne = f;", ContentKind::general},    // CR LF is no line feed
        {"Notes\n    first\n    second", ContentKind::code},
        {"Notes\n\tfirst\n\tsecond", ContentKind::code},
        {"Notes\n    first\nsecond", ContentKind::general},
        {"Notes\r\n    first\r\n    second", ContentKind::general},
        {"Notes\n    \u0301first\n    \u0301second", ContentKind::general}, // the mark joins the fourth space
        {cjk10, ContentKind::cjk},
        {cjk8, ContentKind::cjk},
        {cjk7, ContentKind::general},
        {cjk7 + "abcdefghij", ContentKind::general},
        {cjk20 + latin40, ContentKind::cjk},
        {cjk19 + latin40, ContentKind::general},
        // Marks count as letters: 16 letters and 2 marks need 9 ideographs, not 8.
        {cjk8 + "abcdefghijklmnop\u0301\u0301", ContentKind::general},
        {cjk8 + "abcdefghijklmnop", ContentKind::cjk},
        {"\u3072\u3089\u304C\u306A\u3072\u3089\u304C\u306A\u3072\u3089", ContentKind::general}, // kana are no ideographs
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        // contentKind is static, so it is checked without loading any vocabulary.
        EXPECT_EQ(QuotaTokenEstimator::contentKind(testCase.text), testCase.kind);
    }
}

TEST(TokenEstimatorTests, KeywordCaseFollowsTheCurrentLocale) {
    const EnvironmentOverride allCategories("LC_ALL", "tr_TR.UTF-8");
    // In Turkish the capital of "i" is the dotted capital, and "I" lowers to a dotless i.
    EXPECT_EQ(QuotaTokenEstimator::contentKind("IF it rains FOR days"), ContentKind::general);
    EXPECT_EQ(QuotaTokenEstimator::contentKind("\u0130F it rains FOR days"), ContentKind::code);
    // This guard is destroyed before allCategories, so the Turkish setting is restored first and
    // then the original.
    const EnvironmentOverride english("LC_ALL", "en_US.UTF-8");
    EXPECT_EQ(QuotaTokenEstimator::contentKind("IF it rains FOR days"), ContentKind::code);
}

TEST(TokenEstimatorTests, EstimatesAddTheMarginToEachWayOfCounting) {
    const QuotaTokenEstimator& estimator = QuotaTokenEstimator::shared();
    const struct {
        std::string text;
        std::int64_t estimate;
    } cases[] = {
        {"", 0},
        {" \t\n\r\n ", 0},
        {"\u3000\u2028\u2029\u0085\u00A0\u000B", 0},
        {"Hello, world!", 5},                             // 4 tokens
        {"\n\n  Hello, world!  \n\n", 5},                  // blank lines and spaces trimmed first
        {"Tell me if it works for you, please", 12},      // code: ceil(35 / 3.5) = 10
        {"\u4E00\u4E8C\u4E09\u56DB\u4E94\u516D\u4E03\u516B\u4E5D\u5341", 18}, // cjk: 15
        {"``` \U0001F1FA\U0001F1F8\U0001F1FA\U0001F1F8", 3}, // two flags are two characters
        {"```\r\nx\r\ny", 3},                             // CR LF is one character
        {"x", 2},                                         // one token still gets its margin
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(estimator.estimateTokens(testCase.text), testCase.estimate);
    }
}

TEST(TokenEstimatorTests, GeneralEstimatesAreTheReferenceCountsWithTheMargin) {
    const QuotaTokenEstimator& estimator = QuotaTokenEstimator::shared();
    for (const TokenCase& reference : fixtureCases()) {
        SCOPED_TRACE(reference.text);
        // Texts with leading or trailing white space are skipped, since trimming would change
        // their count. An empty text is also skipped: find_last_of returns npos, which equals
        // size() - 1 after wrap-around.
        const bool untouchedByTrimming =
            reference.text.find_first_of(" \t\n\r") != 0 && reference.text.find_last_of(" \t\n\r") != reference.text.size() - 1;
        if (!untouchedByTrimming || QuotaTokenEstimator::contentKind(reference.text) != ContentKind::general) {
            continue;
        }
        const auto count = static_cast<std::int64_t>(reference.tokens.size());
        // (count * 6 + 4) / 5 is the integer ceiling of count × 1.2; for example 4 tokens give 5,
        // and 5 tokens give 6.
        EXPECT_EQ(estimator.estimateTokens(reference.text), (count * 6 + 4) / 5);
    }
}

TEST(TokenEstimatorTests, IllFormedUTF8IsEstimatedAsReplacementCharacters) {
    const QuotaTokenEstimator& estimator = QuotaTokenEstimator::shared();
    // The lone lead byte \xC3 and the stray \xFF each count as one U+FFFD.
    EXPECT_EQ(estimator.estimateTokens("Caf\xC3 au lait\xFF"), estimator.estimateTokens("Caf\uFFFD au lait\uFFFD"));
    // The truncated sequence \xE2\x80 counts as a single replacement character, not two.
    EXPECT_EQ(estimator.estimateTokens("\xE2\x80"), estimator.estimateTokens("\uFFFD"));
}

TEST(TokenEstimatorTests, AMegabyteWithoutBreaksIsEncoded) {
    constexpr std::size_t megabyte = 1 << 20;
    // Each text is a single run of one character class, so the whole megabyte is merged as one
    // pre-token, far beyond any short-piece path.
    const std::string cases[] = {
        std::string(megabyte, 'a'),
        pseudoRandomText("abcdefghijklmnopqrstuvwxyz", megabyte),
        pseudoRandomText("0123456789", megabyte),
        pseudoRandomText("!?.,'\"~^", megabyte),
    };
    const QuotaTokenEstimator& estimator = QuotaTokenEstimator::shared();
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 16));
        const std::vector<std::int32_t> tokens = sharedTokenizer().encode(text);
        EXPECT_GT(tokens.size(), 0u);
        // Fewer tokens than bytes shows merges actually happened across the long piece.
        EXPECT_LT(tokens.size(), text.size());
        EXPECT_EQ(sharedTokenizer().decode(tokens), text);
        ASSERT_EQ(QuotaTokenEstimator::contentKind(text), ContentKind::general);
        const auto count = static_cast<std::int64_t>(tokens.size());
        EXPECT_EQ(estimator.estimateTokens(text), (count * 6 + 4) / 5);
    }
}

TEST(TokenEstimatorTests, SharedEstimatorServesConcurrentCallers) {
    QuotaTokenEstimator& first = QuotaTokenEstimator::shared();
    // shared() must hand back the same instance on every call.
    EXPECT_EQ(&first, &QuotaTokenEstimator::shared());

    const std::vector<TokenCase> references = fixtureCases();
    std::vector<std::string> texts;
    for (const TokenCase& reference : references) {
        texts.push_back(reference.text);
    }
    // Adds a code-like snippet and ten ideographs to the fixture texts, so concurrent callers also
    // reach the non-general estimates.
    texts.push_back("func main() {\n    return 0;\n}");
    texts.push_back("\u4E00\u4E8C\u4E09\u56DB\u4E94\u516D\u4E03\u516B\u4E5D\u5341");
    std::vector<std::int64_t> expected;
    for (const std::string& text : texts) {
        // The expected results are computed on this thread before any worker starts.
        expected.push_back(first.estimateTokens(text));
    }

    std::vector<std::vector<std::int64_t>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < results.size(); ++worker) {
        // worker is captured by value because the loop variable changes. Each thread writes only
        // its own results vector, so the workers need no locking.
        threads.emplace_back([&, worker] {
            for (int round = 0; round < 20; ++round) {
                results[worker].clear();
                for (const std::string& text : texts) {
                    results[worker].push_back(QuotaTokenEstimator::shared().estimateTokens(text));
                }
            }
        });
    }
    // Joining every thread before comparing makes their results visible here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::vector<std::int64_t>& result : results) {
        EXPECT_EQ(result, expected);
    }
}

}  // namespace token_estimator_tests
