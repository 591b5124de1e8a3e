#include "platform/intents/LocalizedStringResource.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/Locale.h"
#include "platform/Resources.h"

namespace brinkvault::platform::intents {

LocalizedStringResource LocalizedStringResource::verbatim(std::string text) {
    LocalizedStringResource resource(std::move(text));
    resource.verbatim_ = true;
    return resource;
}

std::string LocalizedStringResource::resolved() const {
    if (verbatim_) return key_;
    const auto format = StringTables::lookup(key_);
    return StringTables::substitute(format.value_or(key_), arguments_);
}

namespace StringTables {
namespace {

using Table = std::map<std::string, std::string>;

// A string table is a few tens of kilobytes; anything far larger is not one.
constexpr std::uint64_t maximumTableBytes = 16ull * 1024 * 1024;

// Tables are read once per process and file; a missing or broken table is empty. A read
// that failed for a reason that may pass keeps nothing: that lookup finds no text, and
// the next one reads the file again.
const Table& table(const std::string& localization) {
    static std::mutex mutex;
    static std::map<std::string, Table> tables;
    static const Table unread;
    const auto path = resourcesDirectory() / "strings" / (localization + ".json");
    std::lock_guard lock(mutex);
    auto found = tables.find(path.string());
    if (found != tables.end()) return found->second;
    Table loaded;
    try {
        loaded = JSONDecoder().decode<Table>(FileSystem::readFile(path, maximumTableBytes));
    } catch (const DecodingError&) {
        loaded.clear();
    } catch (const FileError& error) {
        if (!error.isLastingReadFailure()) return unread;
    }
    return tables.emplace(path.string(), std::move(loaded)).first->second;
}

} // namespace

std::string chosenLocalization() {
    for (const auto& language : preferredLanguages()) {
        if (language.rfind("zh", 0) == 0) return "zh-Hans";
        if (language.rfind("en", 0) == 0) return "en";
    }
    return "en";
}

std::optional<std::string> lookup(const std::string& key) {
    const Table& strings = table(chosenLocalization());
    if (auto found = strings.find(key); found != strings.end()) return found->second;
    return std::nullopt;
}

std::string substitute(const std::string& format, const std::vector<std::string>& arguments) {
    std::string result;
    result.reserve(format.size());
    std::size_t nextArgument = 0;
    for (std::size_t index = 0; index < format.size(); ++index) {
        if (format[index] != '%' || index + 1 >= format.size()) {
            result += format[index];
            continue;
        }
        if (format[index + 1] == '%') {
            result += '%';
            ++index;
            continue;
        }
        // Optional "n$" position, then a conversion of "@", "d", "ld", "lld", "u" or "s".
        std::size_t cursor = index + 1;
        std::size_t position = 0;
        bool positional = false;
        while (cursor < format.size() && format[cursor] >= '0' && format[cursor] <= '9') {
            position = position * 10 + std::size_t(format[cursor] - '0');
            ++cursor;
        }
        if (cursor < format.size() && format[cursor] == '$' && position > 0) {
            positional = true;
            ++cursor;
        } else {
            cursor = index + 1;
        }
        std::size_t conversionEnd = cursor;
        while (conversionEnd < format.size() && format[conversionEnd] == 'l') ++conversionEnd;
        if (conversionEnd >= format.size() || std::string_view("@dusi").find(format[conversionEnd]) == std::string_view::npos) {
            result += format[index];
            continue;
        }
        const std::size_t argumentIndex = positional ? position - 1 : nextArgument++;
        if (argumentIndex < arguments.size()) result += arguments[argumentIndex];
        index = conversionEnd;
    }
    return result;
}

} // namespace StringTables
} // namespace brinkvault::platform::intents
