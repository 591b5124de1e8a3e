#pragma once
// The statements of the session catalog's month read
// (QuotaSessionCatalogStore::visitDescriptorsStartedIn) and the index they need, kept in
// one place so that tests look at the plans of exactly the texts the store runs.
// Parameters: ?1 and ?2 the widened range of started_at, ?3 the trimmed source.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brinkvault::catalog_started_in {

// The order of a page: latest end first (no end last), then latest change. Rows equal in
// both come in the order SQLite's plans for the page statements have always given them:
// across sources the scan of idx_sd_ended, so by rowid; within one source the primary
// key's index, so by id. It is written out so that the month read, which reads through
// other indexes, puts every row exactly where a page puts it.
inline std::string pageOrder(bool oneSource, std::string_view table = {}) {
    const std::string column = table.empty() ? std::string() : std::string(table) + ".";
    return "ORDER BY " + column + "ended_at DESC, " + column + "updated_at DESC, " + column +
           (oneSource ? "id" : "rowid");
}

// A row's id column as this store would have written it: without the white space that
// platform::trimmed removes (the Unicode space separators, U+0009 to U+000D, U+0085,
// U+2028 and U+2029). Compared with NOCASE (which folds ASCII letters), an id another
// program wrote untrimmed or in another case still meets the copies of its session.
inline std::string foldedID(std::string_view table = {}) {
    std::string expression = "trim(";
    if (!table.empty()) expression.append(table).append(".");
    expression += "id, char(9, 10, 11, 12, 13, 32, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, "
                  "8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288))";
    return expression;
}

// Every function in it is one of SQLite's own, so every program that writes the file
// keeps the index as this one does.
inline std::string foldedIDIndex() {
    return "CREATE INDEX IF NOT EXISTS idx_sd_folded_id ON session_descriptors(" + foldedID() + " COLLATE NOCASE)";
}

// The rows that may hold a session started in the range: started_at in the range, or not
// a number (NULL, text or a blob), since only the blob says whether such a row started in
// it. The column is REAL, but text another program wrote that reads as no number (ISO
// 8601, '') stays text, and a blob stays a blob. Compared with the column, '' stays text,
// and every number sorts before every text, every text before every blob: "started_at >=
// ''" is exactly the text and blob values, one more seek of idx_sd_started. Such rows are
// rare, and likelihood() says so: without it SQLite takes a range open at one end for a
// quarter of the table and reads the whole of idx_sd_ended instead. With a source,
// "+source_id" keeps the primary key's index (every row of the source) out of the plan in
// favour of idx_sd_started, which holds the source too; the NULL rows are one seek of that
// index by both columns, the text and blob rows one by started_at, their source read from
// the index.
inline std::string seedRowsCondition(bool oneSource, std::string_view table = {}) {
    const std::string column = table.empty() ? std::string() : std::string(table) + ".";
    const std::string started = column + "started_at";
    const std::string inRange = started + " >= ?1 AND " + started + " <= ?2";
    const std::string notANumber = "likelihood(" + started + " >= '', 0.001)";
    if (!oneSource) return "(" + inRange + " OR " + started + " IS NULL OR " + notANumber + ")";
    const std::string source = column + "source_id = ?3";
    return "(+" + source + " AND " + inRange + " OR " + source + " AND " + started + " IS NULL OR +" + source +
           " AND " + notANumber + ")";
}

// The rows sharing a folded id with a seed row that has at least one other row (copies
// recorded by several sources, or rows whose columns another program wrote otherwise), in
// page order, each with whether it is a seed row itself. The blobs decide which of them
// are copies of one session. "+source_id" keeps the lookups on idx_sd_folded_id.
inline std::string sharedSessionRowsStatement(bool oneSource) {
    return "WITH shared AS (\n"
           "    SELECT DISTINCT " + foldedID("w") + " COLLATE NOCASE AS session_key\n"
           "    FROM session_descriptors AS w\n"
           "    WHERE " + seedRowsCondition(oneSource, "w") + "\n"
           "      AND EXISTS (SELECT 1 FROM session_descriptors AS x\n"
           "                  WHERE " + foldedID("x") + " = " + foldedID("w") + " COLLATE NOCASE" +
           " AND x.rowid <> w.rowid" + (oneSource ? " AND +x.source_id = ?3" : "") + ")\n"
           ")\n"
           "SELECT d.rowid, " + seedRowsCondition(oneSource, "d") + "\n"
           "FROM shared JOIN session_descriptors AS d ON " + foldedID("d") + " = shared.session_key COLLATE NOCASE" +
           (oneSource ? " AND +d.source_id = ?3" : "") + "\n" + pageOrder(oneSource, "d");
}

// The seed rows, and the rows `alsoRows`, in page order: only the row identifiers are
// sorted, and each blob is read by its row identifier afterwards, so the sort never holds
// the blobs.
inline std::string rangeRowsStatement(bool oneSource, const std::vector<std::int64_t>& alsoRows) {
    std::string sql = "SELECT rowid\nFROM session_descriptors\nWHERE " + seedRowsCondition(oneSource);
    if (!alsoRows.empty()) {
        sql += " OR rowid IN (";
        for (std::size_t index = 0; index < alsoRows.size(); ++index) {
            if (index > 0) sql += ", ";
            sql += std::to_string(alsoRows[index]);
        }
        sql += ")";
    }
    return sql + "\n" + pageOrder(oneSource);
}

} // namespace brinkvault::catalog_started_in
