/*
 * Checks which record references the repair step names as missing, given the known source
 * identifiers and the known source and session pairs for session descriptors and for transcript
 * bundles. Each row passes a single reference, and the last two checks cover a longer list and an
 * empty one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sync/lan/QuotaLANSyncRecordRepair.h"

namespace lan_sync_record_repair_tests {
using namespace brinkvault;
using Names = std::vector<std::string>;
using Text = std::optional<std::string>;

QuotaLANSyncRecordReference reference(std::string name, std::string type, Text sourceID, Text sessionID = std::nullopt) {
    return {std::move(name), std::move(type), std::move(sourceID), std::move(sessionID), std::nullopt, std::nullopt};
}

TEST(LANSyncRecordRepairTests, NamesTheMissingRecords) {
    const std::unordered_set<std::string> sources{"mac-1", " mac-3 "};
    const QuotaLANSyncRecordRepair::SessionKeys descriptors{{"mac-1", "s1"}, {"mac-1", "s2"}};
    const QuotaLANSyncRecordRepair::SessionKeys transcripts{{"mac-1", "s1"}};
    struct Row {
        const char* label;
        QuotaLANSyncRecordReference reference;
        bool missing;
    };
    // Rows fix the rules. Source devices and hot snapshots are missing when their trimmed source
    // is not in the set, whose members are matched untrimmed. Descriptors and transcript bundles
    // need their trimmed source and session pair in their own set. An absent or blank source or
    // session does not mark a reference missing. Other types, including a known name in lower case
    // and notify events, are not counted missing.
    const Row rows[] = {
        {"known source", reference("a", "BVSourceDevice", "mac-1"), false},
        {"known source, trimmed", reference("a", "BVSnapshotHot", "\tmac-1 "), false},
        {"unknown source", reference("a", "BVSnapshotHot", "mac-2"), true},
        {"set members are not trimmed", reference("a", "BVSourceDevice", "mac-3"), true},
        {"no source identifier", reference("a", "BVSourceDevice", std::nullopt), false},
        {"blank source identifier", reference("a", "BVSourceDevice", "  "), false},
        {"known descriptor", reference("a", "BVSessionDescriptor", " mac-1", "s2 "), false},
        {"unknown descriptor", reference("a", "BVSessionDescriptor", "mac-1", "s3"), true},
        {"descriptor without a session", reference("a", "BVSessionDescriptor", "mac-1", " "), false},
        {"descriptor without a source", reference("a", "BVSessionDescriptor", std::nullopt, "s3"), false},
        {"descriptor known, transcript not", reference("a", "BVTranscriptBundle", "mac-1", "s2"), true},
        {"known transcript", reference("a", "BVTranscriptBundle", "mac-1", "s1"), false},
        {"notify events are never missing", reference("a", "BVNotifyEvent", "mac-9", "x"), false},
        {"type spelt in other letters", reference("a", "bvsourcedevice", "mac-2"), false},
        {"unknown type", reference("a", "BVTombstone", "mac-2"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The one-element list makes the expected result either just that reference's name or
        // empty.
        EXPECT_EQ(QuotaLANSyncRecordRepair::missingRecordNames({row.reference}, sources, descriptors, transcripts),
                  row.missing ? Names{"a"} : Names{});
    }
    // Order and duplicates follow the references; names are kept as they stand.
    EXPECT_EQ(QuotaLANSyncRecordRepair::missingRecordNames(
                  {reference(" z ", "BVSnapshotHot", "mac-2"), reference("b", "BVSourceDevice", "mac-1"),
                   reference("a", "BVSessionDescriptor", "mac-1", "s9"), reference(" z ", "BVSnapshotHot", "mac-2")},
                  sources, descriptors, transcripts),
              (Names{" z ", "a", " z "}));
    // With no references the result is empty, whatever the sets hold.
    EXPECT_EQ(QuotaLANSyncRecordRepair::missingRecordNames({}, sources, descriptors, transcripts), Names{});
}

} // namespace lan_sync_record_repair_tests
