#pragma once
// Column reads and binds shared by the catalog store's message and sync operations.

#include <optional>
#include <string>
#include <string_view>

#include "platform/sqlite/SQLite.h"

namespace brinkvault::catalog_columns {

inline std::optional<std::string> optionalText(const platform::sqlite::Statement& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    return row.columnText(column);
}

inline std::optional<double> optionalReal(const platform::sqlite::Statement& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    return row.columnDouble(column);
}

// The column's text without a copy, valid until the next step; NULL reads as "".
inline std::string_view textView(const platform::sqlite::Statement& row, int column) {
    const unsigned char* text = sqlite3_column_text(row.handle(), column);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text), std::size_t(sqlite3_column_bytes(row.handle(), column))};
}

inline void bindOptional(platform::sqlite::Statement& statement, int index, const std::optional<std::string>& text) {
    if (text) {
        statement.bind(index, std::string_view(*text));
    } else {
        statement.bindNull(index);
    }
}

inline void bindOptional(platform::sqlite::Statement& statement, int index, const std::optional<double>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bindNull(index);
    }
}

} // namespace brinkvault::catalog_columns
