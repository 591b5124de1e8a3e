#pragma once
// A text that is looked up in the extension's string table of the preferred language,
// or shown verbatim. Data from outside (host names, provider names) only ever travels
// as a verbatim text or as an argument, never as the key, so it is never a format.

#include <optional>
#include <string>
#include <vector>

namespace brinkvault::platform::intents {

class LocalizedStringResource {
public:
    LocalizedStringResource() = default;
    // A localizable key; "%@" / "%lld" / "%1$@" in the table's text take the arguments in order.
    LocalizedStringResource(std::string key, std::vector<std::string> arguments = {})
        : key_(std::move(key)), arguments_(std::move(arguments)) {}
    LocalizedStringResource(const char* key) : key_(key) {}

    static LocalizedStringResource verbatim(std::string text);

    const std::string& key() const { return key_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    bool isVerbatim() const { return verbatim_; }

    // The text in the preferred language; the key itself when the table has no entry.
    std::string resolved() const;

    bool operator==(const LocalizedStringResource&) const = default;

private:
    std::string key_;
    std::vector<std::string> arguments_;
    bool verbatim_ = false;
};

// The string tables ("en", "zh-Hans") shipped as resources; one localization is chosen
// from the preferred languages, as a bundle does.
namespace StringTables {

// The table's text for the key in the chosen localization, if it has one.
std::optional<std::string> lookup(const std::string& key);

// "zh-Hans" when the first preferred language that we ship is Chinese, else "en".
std::string chosenLocalization();

// Replaces the placeholders of a trusted format with the arguments, in order.
std::string substitute(const std::string& format, const std::vector<std::string>& arguments);

} // namespace StringTables

} // namespace brinkvault::platform::intents
