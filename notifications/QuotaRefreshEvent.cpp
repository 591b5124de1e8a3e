/*
 * Implements the QuotaRefreshEvent value and the text helpers it needs. Texts are compared by
 * canonical equivalence and hashed by their composed form, so the constructor, operator== and
 * hashValue agree on which events are the same. The constructor puts recoveredWindowIDs and tags
 * into canonical text order. envelopeID then builds a dotted identifier from components that
 * envelopeIDComponent reduces to lower-case letters, digits and single underscores. encode and
 * decode map each field to a JSON key with the member's name, and optional fields are written only
 * when present.
 */
#include "notifications/QuotaRefreshEvent.h"

#include <algorithm>
#include <cmath>

#include "core/HashCombine.h"
#include "notifications/QuotaRefreshEventText.h"
#include "platform/Text.h"
#include "platform/UnicodeScalar.h"

namespace brinkvault {

namespace quota_refresh_event {
namespace {

// True only when lhs is strictly less in canonical code point order. It is the sort order for
// recoveredWindowIDs and tags, where texts that compare equal keep their input order.
bool textLess(const std::string& lhs, const std::string& rhs) {
    return platform::canonicalCodePointOrder(lhs, rhs) == std::strong_ordering::less;
}

// Byte equality is tried first, so identical texts skip the canonical check.
bool sameText(const std::string& lhs, const std::string& rhs) {
    return lhs == rhs || platform::isCanonicallyEquivalent(lhs, rhs);
}

// Two absent values are equal, and an absent value never equals a present one.
bool sameText(const std::optional<std::string>& lhs, const std::optional<std::string>& rhs) {
    if (lhs.has_value() != rhs.has_value()) return false;
    return !lhs || sameText(*lhs, *rhs);
}

// Lists must have the same length and match pair by pair in order. Nothing is reordered here, so
// equal events need their lists in the same order.
bool sameTexts(const std::vector<std::string>& lhs, const std::vector<std::string>& rhs) {
    return std::equal(lhs.begin(), lhs.end(), rhs.begin(), rhs.end(),
                      [](const std::string& left, const std::string& right) { return sameText(left, right); });
}

// Texts hash by their composed form, so canonically equivalent texts hash
// alike.
void feedText(std::size_t& seed, const std::string& text) { hashing::feed(seed, platform::canonicalComposition(text)); }

// A presence flag of 1 or 0 goes into the seed before the text, so an absent value and a present
// empty one feed different input.
void feedText(std::size_t& seed, const std::optional<std::string>& text) {
    hashing::combine(seed, text ? 1 : 0);
    if (text) feedText(seed, *text);
}

// Maps -0.0 to 0.0: operator== treats the two as equal, so they must hash alike.
void feedNumber(std::size_t& seed, double value) { hashing::feed(seed, value == 0 ? 0.0 : value); }

// A user-perceived character stays when its composed form lies within "a"…"z"
// or "0"…"9" in text order: "b" with a combining accent stays, "ü" does not.
bool keepsIdentifierCharacter(const std::string& character) {
    // True when character is at or after low and at or before high in canonical code point order.
    const auto within = [&character](std::string_view low, std::string_view high) {
        return platform::canonicalCodePointOrder(character, low) != std::strong_ordering::less &&
               platform::canonicalCodePointOrder(character, high) != std::strong_ordering::greater;
    };
    return within("a", "z") || within("0", "9");
}

// Trims, lower-cases, keeps a…z and digits, replaces each run of other characters with one "_",
// then strips "_" at both ends. Example: " Claude Pro! " is trimmed to "Claude Pro!", walks to
// "claude_pro_" and returns "claude_pro". "a__b" gives "a_b", since "_" itself is never kept.
// Empty input gives "unknown".
std::string envelopeIDComponent(std::string_view text) {
    const std::string trimmedText = platform::trimmed(text);
    if (trimmedText.empty()) return "unknown";
    std::string walked;
    const auto append = [&walked](bool keep, std::string_view character) {
        if (keep) {
            walked += character;
        } else if (walked.empty() || walked.back() != '_') {
            walked += '_'; // runs of "_" collapse as they are written
        }
    };
    const bool ascii = std::all_of(trimmedText.begin(), trimmedText.end(),
                                   [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
    if (ascii) {
        // The common case, and the same walk: for ASCII, lower-casing, the characters and
        // their order are the bytes themselves (CR LF is one character, dropped either way).
        for (char byte : trimmedText) {
            // Only A…Z are lowered. Every other byte passes unchanged and is then dropped unless
            // it is a digit.
            const char lower = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
            append((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'), std::string_view(&lower, 1));
        }
    } else {
        // Non-ASCII text is lowered as a whole and walked by user-perceived characters, so a
        // letter with combining marks is kept or replaced as one unit.
        for (const std::string& character : platform::graphemes(platform::lowercased(trimmedText))) {
            append(keepsIdentifierCharacter(character), character);
        }
    }
    // Leading and trailing "_" come from characters dropped at either end. A walk made only of
    // "_", as from "--", gives "unknown".
    const auto first = walked.find_first_not_of('_');
    if (first == std::string::npos) return "unknown";
    const auto last = walked.find_last_not_of('_');
    return walked.substr(first, last - first + 1);
}

} // namespace
} // namespace quota_refresh_event

QuotaRefreshEvent::QuotaRefreshEvent(
    QuotaRefreshEventKind kind, QuotaRefreshEventScope scope, std::string sourceID,
    std::optional<std::string> sourceName, std::string providerID, std::string providerDisplayName,
    std::optional<std::string> windowID, std::optional<std::string> windowLabel,
    std::vector<std::string> recoveredWindowIDs, std::vector<std::string> recoveredWindowLabels,
    platform::Date previousSnapshotAt, platform::Date currentSnapshotAt, platform::Date eventAt,
    std::optional<platform::Date> previousResetAt, std::optional<platform::Date> newResetAt, double fromUsedPercent,
    double toUsedPercent, double earlyBySeconds, QuotaRefreshEventSeverity severity, std::vector<std::string> tags,
    std::optional<std::string> preferredNextResetWindowID, std::optional<std::string> preferredNextResetWindowLabel,
    std::optional<platform::Date> preferredNextResetAt)
    : kind(kind), scope(scope), sourceID(std::move(sourceID)), sourceName(std::move(sourceName)),
      providerID(std::move(providerID)), providerDisplayName(std::move(providerDisplayName)),
      windowID(std::move(windowID)), windowLabel(std::move(windowLabel)),
      recoveredWindowIDs(std::move(recoveredWindowIDs)), recoveredWindowLabels(std::move(recoveredWindowLabels)),
      previousSnapshotAt(previousSnapshotAt), currentSnapshotAt(currentSnapshotAt), eventAt(eventAt),
      previousResetAt(previousResetAt), newResetAt(newResetAt), fromUsedPercent(fromUsedPercent),
      toUsedPercent(toUsedPercent), earlyBySeconds(earlyBySeconds), severity(severity), tags(std::move(tags)),
      preferredNextResetWindowID(std::move(preferredNextResetWindowID)),
      preferredNextResetWindowLabel(std::move(preferredNextResetWindowLabel)),
      preferredNextResetAt(preferredNextResetAt) {
    // The sort is stable: ids that compare equal keep their given order, and repeats stay.
    // recoveredWindowLabels is not sorted, so after this its positions need not match those of the
    // ids.
    std::stable_sort(this->recoveredWindowIDs.begin(), this->recoveredWindowIDs.end(), quota_refresh_event::textLess);
    std::stable_sort(this->tags.begin(), this->tags.end(), quota_refresh_event::textLess);
    // std::unique removes only adjacent repeats. The sort above places canonically equivalent tags
    // next to each other, and the first one in input order survives. Example: {"long-cycle",
    // "codex-special", "long-cycle"} becomes {"codex-special", "long-cycle"}.
    this->tags.erase(std::unique(this->tags.begin(), this->tags.end(),
                                 [](const std::string& lhs, const std::string& rhs) {
                                     return quota_refresh_event::sameText(lhs, rhs);
                                 }),
                     this->tags.end());
}

std::string QuotaRefreshEvent::envelopeID() const {
    std::string windowPart;
    platform::Date reference;
    // A window event names its own window and dates from its new reset, or from eventAt when there
    // is none. A provider event joins its recovered windows and dates from the preferred next
    // reset.
    if (scope == QuotaRefreshEventScope::window) {
        windowPart = quota_refresh_event::envelopeIDComponent(windowID.value_or("window"));
        reference = newResetAt.value_or(eventAt);
    } else {
        // Each id is cleaned separately, and the results are joined with "_" in list order. The
        // constructor makes that sorted text order, so ids ["7d", "5h"] give "5h_7d".
        for (std::size_t index = 0; index < recoveredWindowIDs.size(); ++index) {
            if (index > 0) windowPart += '_';
            windowPart += quota_refresh_event::envelopeIDComponent(recoveredWindowIDs[index]);
        }
        // An empty list gives "provider" rather than an empty component.
        if (windowPart.empty()) windowPart = "provider";
        reference = preferredNextResetAt.value_or(eventAt);
    }
    // Example: an earlyRenew window event with sourceID "Mac Mini", providerID "Codex" and
    // windowID "5H" gives "quota.refresh.earlyRenew.mac_mini.codex.5h." followed by the cleaned
    // date.
    std::string identifier = "quota.refresh.";
    // The case name is written without passing through envelopeIDComponent, so the capital in
    // "earlyRenew" stays.
    identifier += toString(kind);
    identifier += '.';
    identifier += quota_refresh_event::envelopeIDComponent(sourceID);
    identifier += '.';
    identifier += quota_refresh_event::envelopeIDComponent(providerID);
    identifier += '.';
    identifier += windowPart;
    identifier += '.';
    // The date text is cleaned like any other component, so its punctuation becomes "_" and its
    // letters become lower case.
    identifier += quota_refresh_event::envelopeIDComponent(refreshEventISOText(reference));
    return identifier;
}

// Texts, optional texts and lists use the same equivalence that feedText hashes by, which keeps
// the hashes of equal events equal. Dates and doubles compare with ==, so 0.0 equals -0.0 and NaN
// equals nothing.
bool QuotaRefreshEvent::operator==(const QuotaRefreshEvent& other) const {
    return kind == other.kind && scope == other.scope && quota_refresh_event::sameText(sourceID, other.sourceID) &&
           quota_refresh_event::sameText(sourceName, other.sourceName) &&
           quota_refresh_event::sameText(providerID, other.providerID) &&
           quota_refresh_event::sameText(providerDisplayName, other.providerDisplayName) &&
           quota_refresh_event::sameText(windowID, other.windowID) &&
           quota_refresh_event::sameText(windowLabel, other.windowLabel) &&
           quota_refresh_event::sameTexts(recoveredWindowIDs, other.recoveredWindowIDs) &&
           quota_refresh_event::sameTexts(recoveredWindowLabels, other.recoveredWindowLabels) &&
           previousSnapshotAt == other.previousSnapshotAt && currentSnapshotAt == other.currentSnapshotAt &&
           eventAt == other.eventAt && previousResetAt == other.previousResetAt && newResetAt == other.newResetAt &&
           fromUsedPercent == other.fromUsedPercent && toUsedPercent == other.toUsedPercent &&
           earlyBySeconds == other.earlyBySeconds && severity == other.severity &&
           quota_refresh_event::sameTexts(tags, other.tags) &&
           quota_refresh_event::sameText(preferredNextResetWindowID, other.preferredNextResetWindowID) &&
           quota_refresh_event::sameText(preferredNextResetWindowLabel, other.preferredNextResetWindowLabel) &&
           preferredNextResetAt == other.preferredNextResetAt;
}

// Fields are fed in the order operator== compares them. Each list is preceded by its size, so
// moving "a" from recoveredWindowIDs to recoveredWindowLabels changes the seed.
std::size_t hashValue(const QuotaRefreshEvent& event) {
    std::size_t seed = 0;
    hashing::combine(seed, static_cast<std::size_t>(event.kind));
    hashing::combine(seed, static_cast<std::size_t>(event.scope));
    quota_refresh_event::feedText(seed, event.sourceID);
    quota_refresh_event::feedText(seed, event.sourceName);
    quota_refresh_event::feedText(seed, event.providerID);
    quota_refresh_event::feedText(seed, event.providerDisplayName);
    quota_refresh_event::feedText(seed, event.windowID);
    quota_refresh_event::feedText(seed, event.windowLabel);
    for (const auto* list : {&event.recoveredWindowIDs, &event.recoveredWindowLabels}) {
        hashing::combine(seed, list->size());
        for (const std::string& text : *list) quota_refresh_event::feedText(seed, text);
    }
    hashing::feed(seed, event.previousSnapshotAt);
    hashing::feed(seed, event.currentSnapshotAt);
    hashing::feed(seed, event.eventAt);
    hashing::feed(seed, event.previousResetAt);
    hashing::feed(seed, event.newResetAt);
    quota_refresh_event::feedNumber(seed, event.fromUsedPercent);
    quota_refresh_event::feedNumber(seed, event.toUsedPercent);
    quota_refresh_event::feedNumber(seed, event.earlyBySeconds);
    hashing::combine(seed, static_cast<std::size_t>(event.severity));
    hashing::combine(seed, event.tags.size());
    for (const std::string& tag : event.tags) quota_refresh_event::feedText(seed, tag);
    quota_refresh_event::feedText(seed, event.preferredNextResetWindowID);
    quota_refresh_event::feedText(seed, event.preferredNextResetWindowLabel);
    hashing::feed(seed, event.preferredNextResetAt);
    return seed;
}

// The three lists are written even when empty. An absent optional adds no key at all.
void QuotaRefreshEvent::encode(platform::JSONEncodingContainer& container) const {
    container.encode("kind", kind);
    container.encode("scope", scope);
    container.encode("sourceID", sourceID);
    container.encodeIfPresent("sourceName", sourceName);
    container.encode("providerID", providerID);
    container.encode("providerDisplayName", providerDisplayName);
    container.encodeIfPresent("windowID", windowID);
    container.encodeIfPresent("windowLabel", windowLabel);
    container.encode("recoveredWindowIDs", recoveredWindowIDs);
    container.encode("recoveredWindowLabels", recoveredWindowLabels);
    container.encode("previousSnapshotAt", previousSnapshotAt);
    container.encode("currentSnapshotAt", currentSnapshotAt);
    container.encode("eventAt", eventAt);
    container.encodeIfPresent("previousResetAt", previousResetAt);
    container.encodeIfPresent("newResetAt", newResetAt);
    container.encode("fromUsedPercent", fromUsedPercent);
    container.encode("toUsedPercent", toUsedPercent);
    container.encode("earlyBySeconds", earlyBySeconds);
    container.encode("severity", severity);
    container.encode("tags", tags);
    container.encodeIfPresent("preferredNextResetWindowID", preferredNextResetWindowID);
    container.encodeIfPresent("preferredNextResetWindowLabel", preferredNextResetWindowLabel);
    container.encodeIfPresent("preferredNextResetAt", preferredNextResetAt);
}

QuotaRefreshEvent QuotaRefreshEvent::decode(const platform::JSONDecodingContainer& container) {
    // Starts from the member defaults through the private Undecoded constructor, then overwrites
    // every field. Going around the public constructor is how the stored order reaches envelopeID
    // and operator== unchanged. Keys written with encodeIfPresent are read with decodeIfPresent,
    // and required keys are read with decode.
    QuotaRefreshEvent event{Undecoded{}};
    event.kind = container.decode<QuotaRefreshEventKind>("kind");
    event.scope = container.decode<QuotaRefreshEventScope>("scope");
    event.sourceID = container.decode<std::string>("sourceID");
    event.sourceName = container.decodeIfPresent<std::string>("sourceName");
    event.providerID = container.decode<std::string>("providerID");
    event.providerDisplayName = container.decode<std::string>("providerDisplayName");
    event.windowID = container.decodeIfPresent<std::string>("windowID");
    event.windowLabel = container.decodeIfPresent<std::string>("windowLabel");
    event.recoveredWindowIDs = container.decode<std::vector<std::string>>("recoveredWindowIDs");
    event.recoveredWindowLabels = container.decode<std::vector<std::string>>("recoveredWindowLabels");
    event.previousSnapshotAt = container.decode<platform::Date>("previousSnapshotAt");
    event.currentSnapshotAt = container.decode<platform::Date>("currentSnapshotAt");
    event.eventAt = container.decode<platform::Date>("eventAt");
    event.previousResetAt = container.decodeIfPresent<platform::Date>("previousResetAt");
    event.newResetAt = container.decodeIfPresent<platform::Date>("newResetAt");
    event.fromUsedPercent = container.decode<double>("fromUsedPercent");
    event.toUsedPercent = container.decode<double>("toUsedPercent");
    event.earlyBySeconds = container.decode<double>("earlyBySeconds");
    event.severity = container.decode<QuotaRefreshEventSeverity>("severity");
    event.tags = container.decode<std::vector<std::string>>("tags");
    event.preferredNextResetWindowID = container.decodeIfPresent<std::string>("preferredNextResetWindowID");
    event.preferredNextResetWindowLabel = container.decodeIfPresent<std::string>("preferredNextResetWindowLabel");
    event.preferredNextResetAt = container.decodeIfPresent<platform::Date>("preferredNextResetAt");
    return event;
}

// Walks Unicode scalars. An upper-case or title-case letter gets "_" before it unless the output
// is still empty, and is then lower-cased. Every other scalar, including "_" and digits, is
// copied. "XRay" gives "x_ray" and "ABC" gives "a_b_c".
std::string snakeCased(std::string_view text) {
    std::string result;
    for (const char32_t scalar : platform::unicodeScalars(text)) {
        const auto category = platform::generalCategory(scalar);
        if (category == platform::GeneralCategory::uppercaseLetter ||
            category == platform::GeneralCategory::titlecaseLetter) {
            if (!result.empty()) result += '_';
            std::string letter;
            platform::appendUTF8(letter, scalar);
            result += platform::lowercased(letter);
        } else {
            platform::appendUTF8(result, scalar);
        }
    }
    return result;
}

} // namespace brinkvault
