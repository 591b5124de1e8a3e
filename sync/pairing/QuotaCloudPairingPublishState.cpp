#include "sync/pairing/QuotaCloudPairingPublishState.h"

#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

QuotaCloudPairingPublishState& QuotaCloudPairingPublishState::shared() {
    static QuotaCloudPairingPublishState state;
    return state;
}

void QuotaCloudPairingPublishState::loadIfNeededLocked() {
    if (loaded_) return;
    signaturesByRecordName_.clear();
    // Defaults that cannot be read are read again next time; until then no signature is
    // known (a record is saved again) and no map is written over the stored one.
    const auto contents = platform::UserDefaults::standard()->dictionaryRepresentationIfReadable();
    if (!contents) return;
    loaded_ = true;
    const auto found = contents->find(defaultsKey);
    if (found == contents->end() || !found->second.asDictionary()) return;
    std::map<std::string, std::string> signatures;
    for (const auto& [recordName, value] : *found->second.asDictionary()) {
        // One value of another kind makes the whole map unusable: start empty, which
        // costs one save of each record.
        const std::string* text = value.asString();
        if (text == nullptr) return;
        signatures.emplace(recordName, *text);
    }
    signaturesByRecordName_ = std::move(signatures);
}

std::optional<std::string> QuotaCloudPairingPublishState::signature(const std::string& recordName) {
    const std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    const auto found = signaturesByRecordName_.find(recordName);
    if (found == signaturesByRecordName_.end()) return std::nullopt;
    return found->second;
}

void QuotaCloudPairingPublishState::storeSignature(const std::string& recordName, const std::string& signature) {
    const std::lock_guard lock(mutex_);
    loadIfNeededLocked();
    signaturesByRecordName_[recordName] = signature;
    if (!loaded_) return;
    platform::PropertyListDictionary stored;
    for (const auto& [name, value] : signaturesByRecordName_) stored.emplace(name, platform::PropertyListValue(value));
    platform::UserDefaults::standard()->set(platform::PropertyListValue(std::move(stored)), defaultsKey);
}

void QuotaCloudPairingPublishState::resetForTesting() {
    const std::lock_guard lock(mutex_);
    loaded_ = false;
    signaturesByRecordName_.clear();
}

} // namespace brinkvault
