// Model resolution: the candidate spellings of a raw model identifier and display name,
// and their lookup in a catalog store.

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "platform/Regex.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"

namespace brinkvault::QuotaMetadataCatalog {
namespace {

using platform::Regex;
using platform::RegexOptions;

// This is the option set for patterns that must match letters in any case. The parenthetical and
// dashed-version patterns are built without it.
constexpr RegexOptions caseInsensitive() {
    RegexOptions options;
    options.caseInsensitive = true;
    return options;
}

// Each pattern is compiled once per process; Regex makes a matcher per call, so the
// shared objects are safe on every thread.
const Regex& parentheticalRegex() {
    // Removes a bracketed span along with the whitespace before it, so "GPT 5 (preview)" becomes
    // "GPT 5". An opening bracket with no closing one is not matched.
    static const Regex regex(R"re(\s*\([^)]*\))re");
    return regex;
}

const Regex& dashedVersionRegex() {
    // Matches two digit runs joined by "-" that are bounded by the start, the end, "/" or "-".
    // With the "$1.$2" template, "claude-3-5-sonnet" becomes "claude-3.5-sonnet". "gpt-4o-2024" is
    // left as it is, because "4o" is not all digits.
    static const Regex regex(R"re((?<=^|[/-])(\d+)-(\d+)(?=$|[-/]))re");
    return regex;
}

const Regex& claudeVersionFirstRegex() {
    // With the template "claude-$2-$1$3", "claude-3-5-sonnet-latest" becomes
    // "claude-sonnet-3-5-latest". Only haiku, sonnet and opus count as families.
    static const Regex regex(R"re(^claude-(\d+(?:[.-]\d+)?)-((?:haiku|sonnet|opus))(.*)$)re", caseInsensitive());
    return regex;
}

const Regex& claudeFamilyFirstRegex() {
    // This is the opposite swap. It uses the same template because here $2 is the version, so
    // "claude-opus-4-1" becomes "claude-4-1-opus".
    static const Regex regex(R"re(^claude-((?:haiku|sonnet|opus))-(\d+(?:[.-]\d+)?)(.*)$)re", caseInsensitive());
    return regex;
}

const std::array<Regex, 4>& reasoningSuffixRegexes() {
    // strippingReasoningSuffixes applies these in order, each to the previous result.
    // "model-high-thinking" loses "-high-thinking" in the first pass, and "model-high" loses
    // "-high" in the fourth.
    static const std::array<Regex, 4> regexes{
        Regex(R"re((?:[- ](?:low|medium|high|max|auto))?[- ]thinking$)re", caseInsensitive()),
        Regex(R"re([- ]thinking$)re", caseInsensitive()),
        Regex(R"re([- ]reasoning$)re", caseInsensitive()),
        Regex(R"re([- ](?:low|medium|high|max|auto)$)re", caseInsensitive()),
    };
    return regexes;
}

const std::array<Regex, 3>& contextSuffixRegexes() {
    // Context-size tags: a separator, a tag, digits and then k or m, as in "-ctx200k" or " s1m".
    static const std::array<Regex, 3> regexes{
        Regex(R"re([- ]s\d+(?:[km])$)re", caseInsensitive()),
        Regex(R"re([- ]ctx\d+(?:[km])$)re", caseInsensitive()),
        Regex(R"re([- ]context\d+(?:[km])$)re", caseInsensitive()),
    };
    return regexes;
}

const Regex& codexSparkSuffixRegex() {
    // Drops "-spark" or " spark" only when it directly follows "codex", so "gpt-5-codex-spark"
    // becomes "gpt-5-codex".
    static const Regex regex(R"re((?<=codex)[- ]spark$)re", caseInsensitive());
    return regex;
}

// Each separator is tried on its own. The text before its first occurrence becomes a head, so
// "Claude Sonnet 4 | Team" yields "Claude Sonnet 4".
constexpr std::array<std::string_view, 6> displayNameSeparators{
    " \u00B7 ", " | ", " @ ", " (", " [", " <",
};

// A pattern that runs past its step limit (only a hostile, very long name can) leaves
// the text as it was: resolution never fails.
std::string replacing(const Regex& regex, std::string_view text, std::string_view replacementTemplate) {
    try {
        return regex.replacingMatches(text, replacementTemplate);
    } catch (const platform::RegexError&) {
        return std::string(text);
    }
}

// The part after the last "/", when there is one and it is not the last character.
std::optional<std::string_view> tailAfterLastSlash(std::string_view text) {
    const auto slash = text.rfind('/');
    // "x/a/b" gives "b"; both "abc" and "a/b/" give nothing.
    if (slash == std::string_view::npos || slash + 1 == text.size()) return std::nullopt;
    return text.substr(slash + 1);
}

// A candidate is the trimmed text (never its key); it is admitted when its key is
// non-empty and new to the list, so the list holds the first spelling of each key.
bool admitCandidate(std::optional<std::string_view> value, std::unordered_set<std::string>& seenKeys,
                    std::string& candidate, std::string& key) {
    if (!value) return false;
    // Both out-parameters are filled before the checks, so after a false return they may hold a
    // rejected value. Callers read them only after a true return.
    candidate = platform::trimmed(*value);
    key = normalizeLookupKey(candidate);
    if (candidate.empty() || key.empty() || seenKeys.contains(key)) return false;
    seenKeys.insert(key);
    return true;
}

// The candidate list together with the lookup key of each candidate.
struct CandidateList {
    // texts and keys run in parallel, because append pushes to both or to neither.
    std::vector<std::string> texts;
    std::vector<std::string> keys;
    std::unordered_set<std::string> seenKeys;

    void append(std::optional<std::string_view> value) {
        std::string candidate;
        std::string key;
        if (!admitCandidate(value, seenKeys, candidate, key)) return;
        keys.push_back(std::move(key));
        texts.push_back(std::move(candidate));
    }

    void appendAll(std::optional<std::string_view> value) {
        if (!value) return;
        const std::string whole = platform::trimmed(*value);
        if (whole.empty()) return;
        // The parenthesis-free form is added as a second base only when removal changed the text.
        // "Claude Opus 4 (Preview)" gives both the full text and "Claude Opus 4".
        const std::string withoutParentheses = platform::trimmed(replacing(parentheticalRegex(), whole, ""));

        std::vector<std::string_view> bases{whole};
        if (withoutParentheses != whole) bases.push_back(withoutParentheses);

        // For each base the order is: the base, its variants, each head with its variants and
        // slash tail, the base's slash tail, and then the ":"-to-"-" form. The first spelling of a
        // key wins, so this order sets the lookup priority in resolveModel.
        for (const std::string_view base : bases) {
            append(base);
            for (const auto& variant : modelIdentifierVariants(base)) append(variant);

            for (const std::string_view separator : displayNameSeparators) {
                const auto at = base.find(separator);
                if (at == std::string_view::npos) continue;
                const std::string_view head = base.substr(0, at);
                append(head);
                for (const auto& variant : modelIdentifierVariants(head)) append(variant);
                append(tailAfterLastSlash(head));
            }

            // Tails and the ":" form are offered as they are: no variants of them.
            append(tailAfterLastSlash(base));
            if (base.find(':') != std::string_view::npos) {
                std::string dashed(base);
                std::replace(dashed.begin(), dashed.end(), ':', '-');
                append(dashed);
            }
        }
    }
};

CandidateList candidateList(std::optional<std::string_view> rawID, std::optional<std::string_view> displayName) {
    CandidateList list;
    // The raw identifier is expanded first, so its spellings come before the display name's and
    // win on shared keys.
    list.appendAll(rawID);
    list.appendAll(displayName);
    return list;
}

// The variant list of one text, with its own set of seen keys.
class VariantList {
public:
    void offer(const std::string& value) {
        std::string key = normalizeLookupKey(value);
        // Removes repeats only within one text's variants; CandidateList removes repeats again
        // across texts.
        if (key.empty() || seenKeys_.contains(key)) return;
        seenKeys_.insert(std::move(key));
        variants_.push_back(value);
    }

    // Skips a rewrite that left its input unchanged, so the list never carries the input text
    // itself.
    void offerIfDiffers(const std::string& value, const std::string& original) {
        if (value != original) offer(value);
    }

    std::vector<std::string> take() { return std::move(variants_); }

private:
    std::vector<std::string> variants_;
    std::unordered_set<std::string> seenKeys_;
};

} // namespace

std::string dottingDashedVersions(std::string_view value) { return replacing(dashedVersionRegex(), value, "$1.$2"); }

std::string reorderingClaudeVersionFirst(std::string_view value) {
    return replacing(claudeVersionFirstRegex(), value, "claude-$2-$1$3");
}

std::string reorderingClaudeFamilyFirst(std::string_view value) {
    return replacing(claudeFamilyFirstRegex(), value, "claude-$2-$1$3");
}

std::string strippingCodexSparkSuffix(std::string_view value) {
    return platform::trimmed(replacing(codexSparkSuffixRegex(), value, ""));
}

std::string strippingReasoningSuffixes(std::string_view value) {
    std::string result(value);
    // Each pass works on the trimmed result of the one before, so "model-high-reasoning" loses
    // "-reasoning" in the third pass and "-high" in the fourth.
    for (const Regex& regex : reasoningSuffixRegexes()) result = platform::trimmed(replacing(regex, result, ""));
    return result;
}

std::string strippingContextSuffix(std::string_view value) {
    const std::string original(value);
    // Each pattern runs on the untouched input, and the first one that changes it wins, so at most
    // one context tag is removed.
    for (const Regex& regex : contextSuffixRegexes()) {
        std::string stripped = platform::trimmed(replacing(regex, original, ""));
        if (stripped != original) return stripped;
    }
    return original;
}

std::vector<std::string> modelIdentifierVariants(std::string_view value) {
    const std::string t = platform::trimmed(value);
    if (t.empty()) return {};

    // Every rewrite is computed for both the trimmed text t and its key n, so a pattern that fails
    // on one spelling can still match the other.
    const std::string n = normalizeLookupKey(t);
    const std::string dottedT = dottingDashedVersions(t);
    const std::string versionFirstT = reorderingClaudeVersionFirst(t);
    const std::string familyFirstT = reorderingClaudeFamilyFirst(t);
    const std::string dottedN = dottingDashedVersions(n);
    const std::string versionFirstN = reorderingClaudeVersionFirst(n);
    const std::string familyFirstN = reorderingClaudeFamilyFirst(n);
    const std::string withoutReasoning = strippingReasoningSuffixes(t);
    const std::string withoutContext = strippingContextSuffix(t);
    const std::string withoutSpark = strippingCodexSparkSuffix(t);

    VariantList list;
    list.offerIfDiffers(dottedT, t);
    list.offerIfDiffers(versionFirstT, t);
    list.offerIfDiffers(familyFirstT, t);
    list.offerIfDiffers(n, t);
    list.offerIfDiffers(dottedN, n);
    list.offerIfDiffers(versionFirstN, n);
    list.offerIfDiffers(familyFirstN, n);
    list.offerIfDiffers(withoutReasoning, t);
    list.offerIfDiffers(withoutContext, t);
    list.offerIfDiffers(withoutSpark, t);
    // The dotted forms are only reordered version-first: the family-first rewrite is
    // never applied to them.
    if (dottedT != t) list.offerIfDiffers(reorderingClaudeVersionFirst(dottedT), dottedT);
    if (dottedN != n) list.offerIfDiffers(reorderingClaudeVersionFirst(dottedN), dottedN);
    if (versionFirstT != t) list.offerIfDiffers(dottingDashedVersions(versionFirstT), versionFirstT);
    if (familyFirstT != t) list.offerIfDiffers(dottingDashedVersions(familyFirstT), familyFirstT);
    if (versionFirstN != n) list.offerIfDiffers(dottingDashedVersions(versionFirstN), versionFirstN);
    if (familyFirstN != n) list.offerIfDiffers(dottingDashedVersions(familyFirstN), familyFirstN);
    // After a suffix is stripped, the stripped text's key is offered directly, followed by its
    // rewrites. "claude-3-5-sonnet-thinking" therefore also yields "claude-3.5-sonnet" and
    // "claude-sonnet-3-5".
    if (withoutReasoning != t) {
        list.offer(normalizeLookupKey(withoutReasoning));
        list.offerIfDiffers(dottingDashedVersions(withoutReasoning), withoutReasoning);
        list.offerIfDiffers(reorderingClaudeVersionFirst(withoutReasoning), withoutReasoning);
    }
    // Context and spark removals get the key form and the dotted form, but no Claude reordering.
    if (withoutContext != t) {
        list.offer(normalizeLookupKey(withoutContext));
        list.offerIfDiffers(dottingDashedVersions(withoutContext), withoutContext);
    }
    if (withoutSpark != t) {
        list.offer(normalizeLookupKey(withoutSpark));
        list.offerIfDiffers(dottingDashedVersions(withoutSpark), withoutSpark);
    }
    return list.take();
}

// Appends one trimmed text without variants. It shares the key set with appendCandidates, so calls
// to both can build one list.
void appendCandidate(std::optional<std::string_view> value, std::vector<std::string>& candidates,
                     std::unordered_set<std::string>& seenKeys) {
    std::string candidate;
    std::string key;
    if (admitCandidate(value, seenKeys, candidate, key)) candidates.push_back(std::move(candidate));
}

void appendCandidates(std::optional<std::string_view> value, std::vector<std::string>& candidates,
                      std::unordered_set<std::string>& seenKeys) {
    // Moves the caller's list and key set in, expands into them, and moves both back. Keys already
    // in seenKeys block new spellings with the same key, and the per-candidate keys are dropped.
    CandidateList list;
    list.texts = std::move(candidates);
    list.seenKeys = std::move(seenKeys);
    list.appendAll(value);
    candidates = std::move(list.texts);
    seenKeys = std::move(list.seenKeys);
}

std::vector<std::string> modelCandidates(std::optional<std::string_view> rawID,
                                         std::optional<std::string_view> displayName) {
    return candidateList(rawID, displayName).texts;
}

std::optional<QuotaModelMetadata> resolveModel(const QuotaMetadataCatalogStore& store,
                                               std::optional<std::string_view> rawID,
                                               std::optional<std::string_view> displayName) {
    // Tries the keys in candidate order and returns a copy of the first model found. When nothing
    // matches, or both inputs are absent, it returns nullopt.
    const CandidateList list = candidateList(rawID, displayName);
    for (const auto& key : list.keys) {
        if (const QuotaModelMetadata* found = store.modelLookup(key)) return *found;
    }
    return std::nullopt;
}

} // namespace brinkvault::QuotaMetadataCatalog
