#pragma once
// Answers every question about providers and models from the process-wide catalog:
// lookup keys, canonical provider identifiers, provider records, and model resolution
// from the spellings assistant tools write. Every operation takes a copy of the current
// store and works on it without a lock, so all of them may run on any thread and never
// fail.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "preferences/QuotaMetadataCatalogStore.h"
#include "preferences/QuotaModelMetadata.h"
#include "preferences/QuotaModelMetadataPayload.h"
#include "preferences/QuotaProviderMetadata.h"
#include "preferences/QuotaProviderMetadataPayload.h"

namespace brinkvault::QuotaMetadataCatalog {

// The lookup key of a provider or model name: trimmed of white space and line breaks,
// lower-cased (full Unicode, no locale), then "_" and U+0020 each turned into "-".
// Nothing else changes: tabs inside stay, and runs are not collapsed ("a _b" → "a--b").
std::string normalizeLookupKey(std::string_view value);

// Reads both documents again, replaces the current store and empties the model
// resolution caches. Concurrent lookups wait while the files are read.
void reload();

// The first readable copy of a document: the cached copy in the app-group container
// of the process-wide configuration, the shipped resources (main bundle "Metadata",
// main bundle top, code bundle "Metadata", code bundle top), then the development copy
// under $BRINKVAULT_REPO_ROOT/Shared/Metadata. Any failure moves on to the next source.
// Instantiated for QuotaProviderMetadataPayload and QuotaModelMetadataPayload.
template <typename Payload>
std::optional<Payload> loadPayload(const std::string& cacheFilename, std::string_view resourceName);

// ---- Providers --------------------------------------------------------------------

// Drops one leading, case-sensitive "manual." (tested before any trimming), then gives
// the catalog provider's `id` as spelled in the catalog, else the lookup key itself.
std::string canonicalProviderID(std::string_view rawID);

// The lookup key of canonicalProviderID, with "claude-code" folded onto "claude".
std::string canonicalSessionProviderID(std::string_view rawID);

// The provider under the lookup key of `rawID` (no "manual." removal).
std::optional<QuotaProviderMetadata> provider(std::string_view rawID);
std::optional<std::string> providerDisplayName(std::string_view rawID);
std::optional<std::string> providerBrandAssetName(std::string_view rawID);

// ---- Models -----------------------------------------------------------------------

// The model stored under the lookup key of `rawID` itself: no candidates, no caching.
std::optional<QuotaModelMetadata> model(std::optional<std::string_view> rawID);

// The catalog model of a raw identifier and display name, through the candidate list
// below; hits and misses are remembered per normalised input pair until the next reload.
std::optional<QuotaModelMetadata> resolvedModel(std::optional<std::string_view> rawID,
                                                std::optional<std::string_view> displayName);

// The steps of model resolution, pure and without caching.

// The first candidate of modelCandidates that the store knows.
std::optional<QuotaModelMetadata> resolveModel(const QuotaMetadataCatalogStore& store,
                                               std::optional<std::string_view> rawID,
                                               std::optional<std::string_view> displayName);

// The ordered candidate spellings of both inputs, at most one per lookup key.
std::vector<std::string> modelCandidates(std::optional<std::string_view> rawID,
                                         std::optional<std::string_view> displayName);

// Adds the candidates of one input: the trimmed text and its form without parenthesised
// parts, each with its variants, the heads before display-name separators, the part
// after the last "/" and the text with ":" turned into "-".
void appendCandidates(std::optional<std::string_view> value, std::vector<std::string>& candidates,
                      std::unordered_set<std::string>& seenKeys);

// Appends the trimmed value when its lookup key is non-empty and not yet seen.
void appendCandidate(std::optional<std::string_view> value, std::vector<std::string>& candidates,
                     std::unordered_set<std::string>& seenKeys);

// Dotted versions, both word orders of "claude" names, the lookup key and the forms
// without reasoning, context and "spark" suffixes, in a fixed order, one per key.
std::vector<std::string> modelIdentifierVariants(std::string_view value);

// Removes the reasoning-effort and "thinking" suffixes, all four patterns in turn.
std::string strippingReasoningSuffixes(std::string_view value);
// Removes at most one context-size suffix ("s200k", "ctx200k", "context1m").
std::string strippingContextSuffix(std::string_view value);

// "4-5" becomes "4.5" where the pair stands at the start or after "/" or "-", and
// before the end or "-" or "/".
std::string dottingDashedVersions(std::string_view value);
// "claude-3-5-sonnet…" becomes "claude-sonnet-3-5…" (captured words keep their case).
std::string reorderingClaudeVersionFirst(std::string_view value);
// "claude-sonnet-4-5…" becomes "claude-4-5-sonnet…".
std::string reorderingClaudeFamilyFirst(std::string_view value);
// Drops a "-spark" or " spark" that ends the text right after "codex", then trims.
std::string strippingCodexSparkSuffix(std::string_view value);

} // namespace brinkvault::QuotaMetadataCatalog
