#pragma once
// The publish signature of each pairing record's last successful save, so an unchanged
// record is not uploaded again. One per process, loaded once on first use from the
// standard user defaults ("quota.ck.pairing.publishSignatures"); every change writes the
// whole map back. Calls run one at a time (any thread).

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace brinkvault {

class QuotaCloudPairingPublishState {
public:
    static constexpr const char* defaultsKey = "quota.ck.pairing.publishSignatures";

    static QuotaCloudPairingPublishState& shared();

    std::optional<std::string> signature(const std::string& recordName);
    // Sets the entry and writes the whole map to the standard user defaults; while they
    // cannot be read, the entry is kept in this process only until the next call.
    void storeSignature(const std::string& recordName, const std::string& signature);

    // Forgets the loaded map, so the next call reads the defaults again as a new process
    // would (tests).
    void resetForTesting();

private:
    QuotaCloudPairingPublishState() = default;
    void loadIfNeededLocked();

    std::mutex mutex_;
    bool loaded_ = false;
    std::map<std::string, std::string> signaturesByRecordName_;
};

} // namespace brinkvault
