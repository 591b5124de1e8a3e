/*
 * Checks a record-repair report's completeness rule, its status text and its equality, using
 * tables of hand-built reports. The rows show the rule: a report is complete only when the
 * imported count reaches the asked count, no names are missing and there is no failure value at
 * all. The status text uses a non-empty failure first, then the count of missing names, and
 * otherwise the imported/asked ratio.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sync/lan/QuotaLANSyncRecordRepairReport.h"

namespace brinkvault {
namespace lan_record_repair_report_tests {

TEST(LANRecordRepairReportTests, CompletenessAndStatusText) {
    using Names = std::vector<std::string>;
    // One case. The report's fields are, in order, the asked count, the imported count, the
    // missing names and the optional failure text.
    struct Row {
        const char* label;
        QuotaLANSyncRecordRepairReport report;
        bool complete;
        const char* status;
    };
    // An empty failure text still makes the report incomplete, but it is never shown, so the
    // status falls through to the next wording. Missing names are counted with repeats, so two "a"
    // entries read as 2. Each expected status uses the same "incomplete" wording whether or not
    // the row is complete.
    const Row rows[] = {
        {"all imported", {5, 5, {}, std::nullopt}, true, "LAN record repair incomplete: imported 5/5 records"},
        {"more than asked", {5, 6, {}, std::nullopt}, true, "LAN record repair incomplete: imported 6/5 records"},
        {"fewer than asked", {5, 4, {}, std::nullopt}, false, "LAN record repair incomplete: imported 4/5 records"},
        {"nothing asked", {0, 0, {}, std::nullopt}, true, "LAN record repair incomplete: imported 0/0 records"},
        {"one missing", {5, 5, Names{"BVSourceDevice:mac"}, std::nullopt}, false,
         "LAN record repair incomplete: 1 missing records"},
        {"two missing, the same name twice", {2, 0, Names{"a", "a"}, std::nullopt}, false,
         "LAN record repair incomplete: 2 missing records"},
        {"failed", {5, 0, Names{"a"}, "timed out"}, false, "LAN record repair failed: timed out"},
        {"empty failure, otherwise whole", {5, 5, {}, ""}, false, "LAN record repair incomplete: imported 5/5 records"},
        {"empty failure with a missing name", {5, 5, Names{"a"}, ""}, false,
         "LAN record repair incomplete: 1 missing records"},
        {"negative counts", {-1, -3, {}, std::nullopt}, false, "LAN record repair incomplete: imported -3/-1 records"},
    };
    for (const auto& row : rows) {
        // SCOPED_TRACE attaches the row's label to any expectation that fails in this pass, so the
        // failure names its case.
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.report.isComplete(), row.complete);
        // Worked example: asked -1 and imported -3 gives incomplete, because -3 is below -1, and
        // the text shows the numbers as given.
        EXPECT_EQ(row.report.statusMessage(), row.status);
    }
}

TEST(LANRecordRepairReportTests, EqualWhenAllFourFieldsAre) {
    const QuotaLANSyncRecordRepairReport report{3, 2, {"a", "b"}, std::nullopt};
    EXPECT_EQ(report, (QuotaLANSyncRecordRepairReport{3, 2, {"a", "b"}, std::nullopt}));
    // The order of the missing names counts: the same two names reversed make an unequal report.
    EXPECT_NE(report, (QuotaLANSyncRecordRepairReport{3, 2, {"b", "a"}, std::nullopt}));
    // An empty failure text is a value, so it is not equal to no failure.
    EXPECT_NE(report, (QuotaLANSyncRecordRepairReport{3, 2, {"a", "b"}, ""}));
    EXPECT_NE(report, (QuotaLANSyncRecordRepairReport{3, 3, {"a", "b"}, std::nullopt}));
}

}  // namespace lan_record_repair_report_tests
} // namespace brinkvault
