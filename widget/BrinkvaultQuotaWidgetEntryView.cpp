/*
 * Turns one timeline entry and one widget family into what the layouts need: the snapshot shown,
 * the providers and their order, the source pager state, a footer, a deep link, a render identity
 * and a JSON description. displayedSnapshot() is the hub. When source paging is active on the
 * large family, it takes the stored page's record from sortedLatestRecords(); otherwise it takes
 * the entry's snapshot, and the other queries read from it. Providers are filtered by the
 * configured selections and source, then merged under a normalized key so aliases of one provider
 * become one entry. They are then stable-sorted by a chain of steps, each deciding only on a
 * difference. The page index is read from the shared page store on each query.
 */
#include "widget/BrinkvaultQuotaWidgetEntryView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "core/QuotaDeepLinkRouter.h"
#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
#include "core/QuotaSyncDefaults.h"
#include "core/QuotaWindow.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "preferences/QuotaProductCatalog.h"
#include "usage/QuotaBillingEngine.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/QuotaWidgetPageStore.h"
#include "widget/SourceRecordGrouping.h"
#include "widget/WindowListHelpers.h"

namespace brinkvault {

using platform::widgetkit::WidgetFamily;

namespace {

// Marks an identifier with no position. As the largest size_t, it sorts after every real position
// in lowerFirst.
constexpr std::size_t unpositioned = std::numeric_limits<std::size_t>::max();

bool isAccessory(WidgetFamily family) {
    return family == WidgetFamily::accessoryCircular || family == WidgetFamily::accessoryRectangular ||
           family == WidgetFamily::accessoryInline;
}

// Takes the text by value and returns the altered copy, so calls can be chained.
std::string replacingAll(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// Seconds since 1970 as the shortest text that reads back to the same double, always in
// plain decimal notation and with ".0" on a whole number, so identities stay comparable
// as text.
std::string plainSecondsText(double seconds) {
    // NaN and the infinities are named before formatting, so the ".0" rule never applies to them.
    if (std::isnan(seconds)) return "nan";
    if (std::isinf(seconds)) return seconds > 0 ? "inf" : "-inf";
    // Fixed notation of a finite double, in its shortest round-trip form, stays well under 400
    // characters. The largest value has 309 integer digits. If formatting still fails, the
    // shortest round-trip text is used instead.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (result.ec != std::errc()) return platform::shortestRoundTripText(seconds);
    std::string text(buffer, result.ptr);
    // Example: 1700000000 becomes "1700000000.0", while 0.5 stays "0.5".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Any language code starting with "zh" gets the Chinese per-month suffix; every other code gets
// "/m".
std::string languageSuffix(QuotaLanguagePreference language) {
    return QuotaExperience::languageCode(language).rfind("zh", 0) == 0 ? "/\u6708" : "/m";
}

// Index of each identifier in the list; a repeated identifier keeps its first position.
std::unordered_map<std::string, std::size_t> firstPositions(const std::vector<std::string>& identifiers,
                                                            std::string (*key)(std::string_view) = nullptr) {
    // emplace never overwrites an existing key, which is what keeps a repeat's first index.
    // Example: ["a", "b", "a"] gives a to 0 and b to 1. With a key function, repeats are detected
    // after normalizing.
    std::unordered_map<std::string, std::size_t> positions;
    for (std::size_t index = 0; index < identifiers.size(); ++index) {
        positions.emplace(key ? key(identifiers[index]) : identifiers[index], index);
    }
    return positions;
}

std::size_t positionIn(const std::unordered_map<std::string, std::size_t>& positions, const std::string& key) {
    const auto found = positions.find(key);
    return found == positions.end() ? unpositioned : found->second;
}

// Looks up the exact identifier, then the fallback, then defaults to 2. Example: with priorities
// {claude: 1}, "claude_code" with fallback "claude" gives 1, but without the fallback it gives 2.
std::int64_t priorityOf(const QuotaUserPreferences& preferences, const std::string& identifier,
                        const std::optional<std::string>& fallbackIdentifier = std::nullopt) {
    if (auto found = preferences.providerPriorities.find(identifier); found != preferences.providerPriorities.end()) {
        return found->second;
    }
    if (fallbackIdentifier) {
        if (auto found = preferences.providerPriorities.find(*fallbackIdentifier);
            found != preferences.providerPriorities.end()) {
            return found->second;
        }
    }
    return 2;
}

// A profile counts as paid only with a billing amount above zero. A missing profile, a missing
// amount or a zero amount all count as unpaid.
bool hasPaidProfile(const QuotaUserPreferences& preferences, const std::string& identifier) {
    const auto found = preferences.providerProfiles.find(identifier);
    return found != preferences.providerProfiles.end() && found->second.billingAmount &&
           *found->second.billingAmount > 0;
}

// Answers a "goes first when it matches" step strictly: both or neither matching
// leaves the decision to the next step, so the comparison stays a strict weak order.
std::optional<bool> firstWhenOnlyItMatches(bool firstMatches, bool secondMatches) {
    if (firstMatches == secondMatches) return std::nullopt;
    return firstMatches;
}

// The lower value goes first. Equal values return none, so the next step decides.
template <typename Number>
std::optional<bool> lowerFirst(Number first, Number second) {
    if (first == second) return std::nullopt;
    return first < second;
}

// The last step in both orders. Names that compare equal keep their input order because both
// callers use a stable sort.
bool localizedAscending(const ProviderQuota& first, const ProviderQuota& second) {
    return platform::localizedCompare(first.displayName, second.displayName) < 0;
}

// Renames the provider for its normalized key. It uses the metadata catalog's name when the key is
// known, else the product catalog's name with the provider's own name as the default. Strategy is
// set to unknown and the last two constructor arguments to none, so the original values there are
// not carried over.
ProviderQuota rebuiltUnderKey(const ProviderQuota& provider, const std::string& key) {
    std::string name;
    if (std::optional<QuotaProviderMetadata> metadata = QuotaMetadataCatalog::provider(key)) {
        name = metadata->displayName;
    } else {
        name = QuotaProductCatalog::displayName(key, provider.displayName);
    }
    return ProviderQuota(key, std::move(name), provider.modelID, provider.modelDisplayName, provider.updatedAt,
                         provider.creditsRemaining, provider.windows, QuotaProviderStrategy::unknown, std::nullopt,
                         std::nullopt);
}

// Merges two providers that share a key. A non-blank added name wins. Model fields keep the first
// one set. updatedAt takes the later date. Credits prefer the added value. Windows are
// concatenated, then passed through mergedDistinctWindows.
ProviderQuota combined(const ProviderQuota& kept, ProviderQuota added, const std::string& key) {
    std::string displayName = platform::isBlank(added.displayName) ? kept.displayName : std::move(added.displayName);
    std::optional<std::string> modelID = kept.modelID ? kept.modelID : added.modelID;
    std::optional<std::string> modelDisplayName = kept.modelDisplayName ? kept.modelDisplayName : added.modelDisplayName;
    std::optional<platform::Date> updatedAt = kept.updatedAt;
    if (added.updatedAt && (!updatedAt || *added.updatedAt > *updatedAt)) updatedAt = added.updatedAt;
    std::optional<double> credits = added.creditsRemaining ? added.creditsRemaining : kept.creditsRemaining;
    std::vector<QuotaWindow> windows = kept.windows;
    windows.insert(windows.end(), added.windows.begin(), added.windows.end());
    // The merge leaves no defined order; the constructor sorts by importance.
    return ProviderQuota(key, std::move(displayName), std::move(modelID), std::move(modelDisplayName), updatedAt,
                         credits, mergedDistinctWindows(windows), QuotaProviderStrategy::unknown, std::nullopt,
                         std::nullopt);
}

// A missing source becomes JSON null, so the description has the same shape either way.
platform::JSONValue sourceJSON(const std::optional<QuotaSnapshotSource>& source) {
    if (!source) return nullptr;
    return platform::JSONValue{{"sourceID", source->sourceID},
                               {"sourceName", source->sourceName},
                               {"hostName", source->hostName},
                               {"platformLabel", source->platformLabel}};
}

platform::JSONValue providersJSON(const std::vector<ProviderQuota>& providers) {
    platform::JSONValue list = platform::JSONValue::array();
    for (const ProviderQuota& provider : providers) {
        list.push_back(platform::JSONValue{{"id", provider.id}, {"displayName", provider.displayName}});
    }
    return list;
}

template <typename T>
platform::JSONValue optionalJSON(const std::optional<T>& value) {
    if (!value) return nullptr;
    return platform::JSONValue(*value);
}

} // namespace

// Canonicalizes, trims and lower-cases the id, then turns underscores and spaces into hyphens,
// with "claude-code" folded into "claude". Example, for an id the catalog leaves unchanged:
// "Claude_Code" becomes "claude_code", then "claude-code", then "claude".
std::string widgetProviderKey(std::string_view identifier) {
    std::string key = platform::lowercased(platform::trimmed(QuotaMetadataCatalog::canonicalProviderID(identifier)));
    key = replacingAll(replacingAll(std::move(key), '_', '-'), ' ', '-');
    if (key == "claude-code") key = "claude";
    return key;
}

// Keys keep their first-seen order: a new key appends, and a repeated key merges into the entry
// already at its index. Example: [claude, openai, claude_code] gives [claude with both merged,
// openai].
std::vector<ProviderQuota> mergedProvidersByKey(const std::vector<ProviderQuota>& providers) {
    std::vector<ProviderQuota> merged;
    std::unordered_map<std::string, std::size_t> indexOfKey;
    for (const ProviderQuota& provider : providers) {
        const std::string key = widgetProviderKey(provider.id);
        ProviderQuota rebuilt = rebuiltUnderKey(provider, key);
        const auto found = indexOfKey.find(key);
        if (found == indexOfKey.end()) {
            indexOfKey.emplace(key, merged.size());
            merged.push_back(std::move(rebuilt));
        } else {
            merged[found->second] = combined(merged[found->second], std::move(rebuilt), key);
        }
    }
    return merged;
}

// The total comes from the profiles alone; the snapshot's providers only name them.
std::optional<std::string> monthlyCostText(const QuotaSnapshot& /*snapshot*/, const QuotaUserPreferences& preferences,
                                           QuotaLanguagePreference language) {
    const double total = QuotaBillingEngine::monthlyEquivalentTotal(preferences);
    // The formatter can return none. Then no cost text exists, and sourceLabel falls back to
    // source names.
    std::optional<std::string> text = QuotaFormatting::compactCurrency(total, preferences.displayCurrencyCode);
    if (!text) return std::nullopt;
    return *text + languageSuffix(language);
}

// A cost text, when present, wins over any source name. It is computed from preferences only, so
// every page then gets the same label. With a snapshot source, the label is the host name plus the
// first non-empty dash-separated part of the source ID. Example: host "studio" with ID "--ab12-cd"
// gives "studio · ab12". An ID made only of dashes adds nothing.
std::string sourceLabel(const QuotaSnapshot& snapshot, const QuotaSourceSnapshotRecord& record,
                        const QuotaUserPreferences& preferences, QuotaLanguagePreference language) {
    if (std::optional<std::string> cost = monthlyCostText(snapshot, preferences, language)) return *cost;
    if (snapshot.source) {
        std::string label = snapshot.source->hostName;
        const std::string& sourceID = snapshot.source->sourceID;
        std::size_t start = 0;
        while (start < sourceID.size()) {
            // npos is clamped to the string's end, so an ID with no dash contributes the whole ID.
            const std::size_t end = std::min(sourceID.find('-', start), sourceID.size());
            if (end > start) {
                label += " \u00B7 " + sourceID.substr(start, end - start);
                break;
            }
            start = end + 1;
        }
        return label;
    }
    if (record.hostName) return *record.hostName;
    return record.sourceName;
}

BrinkvaultQuotaWidgetEntryView::BrinkvaultQuotaWidgetEntryView(WidgetFamily family,
                                                               std::shared_ptr<const DialkiteQuotaEntry> entry)
    : family(family), entry(std::move(entry)) {
    // Every method dereferences entry, so a null entry is refused when the view is built.
    if (!this->entry) throw std::invalid_argument("BrinkvaultQuotaWidgetEntryView needs an entry");
}

std::vector<const QuotaSourceSnapshotRecord*> BrinkvaultQuotaWidgetEntryView::sortedLatestRecords() const {
    return sortedLatestRecordsOf(entry->sourceRecords, entry->preferences);
}

// With no records, the answer is page 0 and the store is never touched. Otherwise the stored page
// is clamped into [0, count - 1]. Example: a stored 5 with 3 records gives 2.
std::int64_t BrinkvaultQuotaWidgetEntryView::sourcePage(std::size_t recordCount) const {
    if (recordCount == 0) return 0;
    const QuotaWidgetPageStore pageStore{QuotaSyncDefaults::shared()};
    const std::int64_t count = static_cast<std::int64_t>(recordCount);
    const std::int64_t page =
        pageStore.page(QuotaWidgetPageStore::sourcePagerKey(entry->configuration, family), count);
    return std::clamp<std::int64_t>(page, 0, count - 1);
}

bool BrinkvaultQuotaWidgetEntryView::isSourcePagingActive() const {
    // The automatic value and empty text are no lock, as the state loader reads them;
    // counting them as a lock would show a stored page without offering the pager.
    return family == WidgetFamily::systemLarge && !explicitTargetSourceID(entry->configuration.targetSourceID.value) &&
           sortedLatestRecords().size() > 1;
}

QuotaSnapshot BrinkvaultQuotaWidgetEntryView::displayedSnapshot() const {
    if (!isSourcePagingActive()) return entry->snapshot;
    const std::vector<const QuotaSourceSnapshotRecord*> records = sortedLatestRecords();
    if (records.empty()) return entry->snapshot;
    // The page is clamped to the record count, so this index stays inside the list.
    return records[static_cast<std::size_t>(sourcePage(records.size()))]->snapshot;
}

// Joins five fields with '|': family, layout style (or "overview"), source ID (or "no-source"),
// page and snapshot time in seconds. The page is read from the store even when paging is inactive.
// Example: no style, no source, page 0, time 1700000000 gives
// "<family>|overview|no-source|0|1700000000.0".
std::string BrinkvaultQuotaWidgetEntryView::renderIdentity() const {
    const QuotaSnapshot shown = displayedSnapshot();
    const auto& layout = entry->configuration.layoutStyle.value;
    return widgetFamilyKeyPart(family) + "|" + std::string(layout ? toString(*layout) : "overview") + "|" +
           (shown.source ? shown.source->sourceID : std::string("no-source")) + "|" +
           std::to_string(sourcePage(sortedLatestRecords().size())) + "|" +
           plainSecondsText(shown.generatedAt.timeIntervalSince1970());
}

// Count, page and label come from the same clamped page that displayedSnapshot uses, so the pager
// describes the snapshot actually shown.
std::optional<WidgetSourcePagerState> BrinkvaultQuotaWidgetEntryView::sourcePagerState() const {
    if (!isSourcePagingActive()) return std::nullopt;
    const std::vector<const QuotaSourceSnapshotRecord*> records = sortedLatestRecords();
    if (records.empty()) return std::nullopt;
    const std::int64_t page = sourcePage(records.size());
    const QuotaSourceSnapshotRecord& record = *records[static_cast<std::size_t>(page)];
    return WidgetSourcePagerState{
        QuotaWidgetPageStore::sourcePagerKey(entry->configuration, family), static_cast<std::int64_t>(records.size()),
        page, sourceLabel(record.snapshot, record, entry->preferences, entry->preferences.appLanguage)};
}

// The footer appears only on the large family and only when the pager does not, so the two never
// show together.
std::optional<std::string> BrinkvaultQuotaWidgetEntryView::singleSourceFooterText() const {
    if (family != WidgetFamily::systemLarge || isSourcePagingActive()) return std::nullopt;
    return monthlyCostText(displayedSnapshot(), entry->preferences, entry->preferences.appLanguage);
}

// An empty string counts as absent at both steps: first the candidate, then the focused provider.
std::optional<std::string>
BrinkvaultQuotaWidgetEntryView::preferredProviderID(const std::optional<std::string>& candidate) const {
    if (candidate && !candidate->empty()) return candidate;
    const std::optional<std::string>& focused = entry->preferences.focusedQuota.providerID;
    if (focused && !focused->empty()) return focused;
    return std::nullopt;
}

// Works in four stages. It picks a source filter and keeps the configured selections that pass it.
// It keeps the snapshot's providers that those selections name. It then merges by key and sorts
// with providerOrder.
std::vector<ProviderQuota> BrinkvaultQuotaWidgetEntryView::selectedProviders() const {
    const QuotaSnapshot shown = displayedSnapshot();
    const std::vector<QuotaWidgetProviderSelection> selections = entry->configuration.providerSelections();

    // The source filter, first that applies.
    std::optional<std::string> sourceFilter;
    if (shown.source) {
        sourceFilter = shown.source->sourceID;
    } else if (std::optional<std::string> locked = explicitTargetSourceID(entry->configuration.targetSourceID.value)) {
        sourceFilter = std::move(locked);
    } else if (sortedLatestRecords().size() <= 1 && !selections.empty() && selections.front().sourceID) {
        sourceFilter = selections.front().sourceID;
    } else {
        // The preference's target source may be none, and then no selection is filtered out.
        sourceFilter = entry->preferences.widgetTargetSourceID;
    }

    ProviderOrderContext context;
    for (const QuotaWidgetProviderSelection& selection : selections) {
        // A selection without a source, or the absence of any filter, always passes.
        if (!selection.sourceID || !sourceFilter || *selection.sourceID == *sourceFilter) {
            context.selectedIdentifiers.push_back(selection.providerID);
            context.selectedKeys.push_back(widgetProviderKey(selection.providerID));
        }
    }
    const std::unordered_set<std::string> selectedKeySet(context.selectedKeys.begin(), context.selectedKeys.end());

    // The first passing selection is the candidate. When no selection passes, the target provider
    // from the preferences is used instead.
    const std::optional<std::string> candidate = context.selectedIdentifiers.empty()
                                                     ? entry->preferences.widgetTargetProviderID
                                                     : std::optional<std::string>(context.selectedIdentifiers.front());
    const std::optional<std::string> preferred = preferredProviderID(candidate);
    if (preferred) context.preferredKey = widgetProviderKey(*preferred);
    context.pinnedPositions = firstPositions(entry->preferences.pinnedProviderIDs);

    std::vector<ProviderQuota> kept;
    if (!context.selectedIdentifiers.empty()) {
        for (const ProviderQuota& provider : shown.providers) {
            const bool named = std::find(context.selectedIdentifiers.begin(), context.selectedIdentifiers.end(),
                                         provider.id) != context.selectedIdentifiers.end();
            // A provider is kept when its exact id is named or its normalized key matches a
            // selection's key.
            if (named || selectedKeySet.count(widgetProviderKey(provider.id)) > 0) kept.push_back(provider);
        }
    } else if (!candidate || candidate->empty()) {
        kept = shown.providers;
    } else {
        const std::string candidateKey = widgetProviderKey(*candidate);
        for (const ProviderQuota& provider : shown.providers) {
            if (provider.id == *candidate || widgetProviderKey(provider.id) == candidateKey) kept.push_back(provider);
        }
    }
    // When nothing matches, every provider in the snapshot is shown instead of an empty widget.
    if (kept.empty()) kept = shown.providers;

    std::vector<ProviderQuota> merged = mergedProvidersByKey(kept);
    std::stable_sort(merged.begin(), merged.end(), [&](const ProviderQuota& first, const ProviderQuota& second) {
        return providerOrder(first, second, context);
    });
    return merged;
}

// Steps in order: position among the selections, the preferred key first, the lower priority
// number, a paid profile first, the earlier pin, then the name. Example: with no selections or
// preferred key, A with priority 1 beats B with no priority, which defaults to 2.
bool BrinkvaultQuotaWidgetEntryView::providerOrder(const ProviderQuota& first, const ProviderQuota& second,
                                                   const ProviderOrderContext& context) const {
    const QuotaUserPreferences& preferences = entry->preferences;
    const std::string firstKey = widgetProviderKey(first.id);
    const std::string secondKey = widgetProviderKey(second.id);

    if (!context.selectedIdentifiers.empty()) {
        // A provider's position is that of its first selection matched by exact id or by key. An
        // unmatched provider gets the sentinel and goes after every matched one.
        const auto position = [&](const ProviderQuota& provider, const std::string& key) {
            for (std::size_t index = 0; index < context.selectedIdentifiers.size(); ++index) {
                if (context.selectedIdentifiers[index] == provider.id || context.selectedKeys[index] == key) {
                    return index;
                }
            }
            return unpositioned;
        };
        if (auto decided = lowerFirst(position(first, firstKey), position(second, secondKey))) return *decided;
    }
    if (context.preferredKey) {
        if (auto decided = firstWhenOnlyItMatches(firstKey == *context.preferredKey, secondKey == *context.preferredKey)) {
            return *decided;
        }
    }
    // Priorities are looked up by raw id only here, with no key fallback.
    if (!preferences.providerPriorities.empty()) {
        if (auto decided = lowerFirst(priorityOf(preferences, first.id), priorityOf(preferences, second.id))) {
            return *decided;
        }
    }
    if (!preferences.providerProfiles.empty()) {
        if (auto decided =
                firstWhenOnlyItMatches(hasPaidProfile(preferences, first.id), hasPaidProfile(preferences, second.id))) {
            return *decided;
        }
    }
    // Pins are matched by raw id here, not by normalized key.
    if (!context.pinnedPositions.empty()) {
        if (auto decided = lowerFirst(positionIn(context.pinnedPositions, first.id),
                                      positionIn(context.pinnedPositions, second.id))) {
            return *decided;
        }
    }
    return localizedAscending(first, second);
}

// Orders every provider of the displayed snapshot, merged by key, and ignores the selections. Pins
// and the focused provider are normalized to keys, so a pin on an alias still matches.
std::vector<ProviderQuota> BrinkvaultQuotaWidgetEntryView::ringProviders() const {
    RingOrderContext context;
    context.pinnedKeyPositions = firstPositions(entry->preferences.pinnedProviderIDs, &widgetProviderKey);
    if (const auto& focused = entry->preferences.focusedQuota.providerID) context.focusKey = widgetProviderKey(*focused);

    std::vector<ProviderQuota> merged = mergedProvidersByKey(displayedSnapshot().providers);
    std::stable_sort(merged.begin(), merged.end(), [&](const ProviderQuota& first, const ProviderQuota& second) {
        return ringProviderOrder(first, second, context);
    });
    return merged;
}

// Ring order: the focused key first, then priority by id with the key as fallback, then pin
// position by key, then the name.
bool BrinkvaultQuotaWidgetEntryView::ringProviderOrder(const ProviderQuota& first, const ProviderQuota& second,
                                                       const RingOrderContext& context) const {
    const QuotaUserPreferences& preferences = entry->preferences;
    const std::string firstKey = widgetProviderKey(first.id);
    const std::string secondKey = widgetProviderKey(second.id);

    if (context.focusKey && !context.focusKey->empty()) {
        if (auto decided = firstWhenOnlyItMatches(firstKey == *context.focusKey, secondKey == *context.focusKey)) {
            return *decided;
        }
    }
    if (!preferences.providerPriorities.empty()) {
        if (auto decided = lowerFirst(priorityOf(preferences, first.id, firstKey),
                                      priorityOf(preferences, second.id, secondKey))) {
            return *decided;
        }
    }
    if (!context.pinnedKeyPositions.empty()) {
        if (auto decided = lowerFirst(positionIn(context.pinnedKeyPositions, firstKey),
                                      positionIn(context.pinnedKeyPositions, secondKey))) {
            return *decided;
        }
    }
    return localizedAscending(first, second);
}

// A provider link is built when the widget stands for one provider: an accessory family, the ring
// focus style, or exactly one selected provider. It names the first selected provider and the
// shown source's ID, or an empty ID without a source. Every other case gets the general link with
// an empty provider.
std::optional<platform::URL> BrinkvaultQuotaWidgetEntryView::widgetDeepLink() const {
    const std::string scheme = QuotaSyncDefaults::shared().pairingURLScheme;
    const std::vector<ProviderQuota> selected = selectedProviders();
    const bool namesOneProvider = isAccessory(family) ||
                                  entry->configuration.layoutStyle.value == QuotaWidgetLayoutStyleIntent::ringFocus ||
                                  selected.size() == 1;
    if (namesOneProvider && !selected.empty()) {
        const QuotaSnapshot shown = displayedSnapshot();
        return QuotaDeepLinkRouter::buildSourceProviderURL(shown.source ? shown.source->sourceID : std::string(),
                                                           selected.front().id, QuotaDeepLinkRouter::ViewKind::lite,
                                                           scheme);
    }
    return QuotaDeepLinkRouter::buildProviderURL("", scheme);
}

// Every key is always written, and absent values become JSON null. Each field calls its own query,
// so the page store and the displayed snapshot are read once per field.
platform::JSONValue BrinkvaultQuotaWidgetEntryView::description() const {
    platform::JSONValue pager = nullptr;
    if (const std::optional<WidgetSourcePagerState> state = sourcePagerState()) {
        pager = platform::JSONValue{{"widgetKey", state->widgetKey},
                                    {"pageCount", state->pageCount},
                                    {"currentPage", state->currentPage},
                                    {"sourceLabel", state->sourceLabel}};
    }
    const std::optional<platform::URL> link = widgetDeepLink();
    return platform::JSONValue{
        {"layout", std::string(toString(layout()))},
        {"source", sourceJSON(displayedSnapshot().source)},
        {"sourcePagingActive", isSourcePagingActive()},
        {"providers", providersJSON(selectedProviders())},
        {"ringProviders", providersJSON(ringProviders())},
        {"renderIdentity", renderIdentity()},
        {"sourcePager", std::move(pager)},
        {"footerText", optionalJSON(singleSourceFooterText())},
        {"deepLink", link ? platform::JSONValue(link->absoluteString()) : platform::JSONValue(nullptr)},
    };
}

} // namespace brinkvault
