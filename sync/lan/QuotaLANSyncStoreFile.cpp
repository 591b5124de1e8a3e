/*
 * Builds the file under each LAN store on the same-account ledger file. It passes the "lan_sync"
 * settings with 0600 files and 0700 folders. The JSON coders are made once and reused by every
 * load, save and update.
 */
#include "sync/lan/QuotaLANSyncStoreFile.h"

namespace brinkvault {

QuotaLANSyncStoreFile::QuotaLANSyncStoreFile(QuotaSyncConfiguration configuration,
                                             std::optional<std::filesystem::path> baseURL,
                                             std::shared_ptr<platform::FileManager> fileManager, std::string fileName,
                                             std::string storeLabel)
    : file_(std::move(configuration), std::move(fileManager), std::move(baseURL), std::move(fileName),
            std::move(storeLabel), QuotaLedgerFileSettings{"lan_sync", 0600, 0700}),
      encoder_(encoder()), decoder_(decoder()) {}

platform::JSONEncoder QuotaLANSyncStoreFile::encoder() {
    // LAN stores share the same-account ledger's encoding, so their files and the ledger files
    // read and write with one format.
    return makeSameAccountLedgerEncoder();
}

platform::JSONDecoder QuotaLANSyncStoreFile::decoder() {
    return makeSameAccountLedgerDecoder();
}

} // namespace brinkvault
