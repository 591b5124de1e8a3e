#pragma once
// A push subscription as the server keeps it: a query subscription (records of one
// type matching a predicate), a record-zone subscription or a database
// subscription, with what its notification carries. The stand-in stores and lists
// subscriptions; it delivers no pushes.

#include <optional>
#include <string>
#include <vector>

#include "platform/cloudkit/Predicate.h"
#include "platform/cloudkit/RecordID.h"

namespace brinkvault::platform::cloudkit {

struct NotificationInfo {
    std::optional<std::string> alertBody;
    std::optional<std::string> title;
    std::optional<std::string> soundName;
    bool shouldSendContentAvailable = false;
    std::vector<std::string> desiredKeys;

    bool operator==(const NotificationInfo&) const = default;
};

struct Subscription {
    enum class Type { query = 1, recordZone = 2, database = 3 };
    // When a query subscription fires.
    enum Option : unsigned {
        firesOnRecordCreation = 1,
        firesOnRecordUpdate = 2,
        firesOnRecordDeletion = 4,
        firesOnce = 8,
    };

    std::string subscriptionID;
    Type type = Type::query;
    // Query subscriptions: the record type and predicate; record-zone and database
    // subscriptions may name a record type too.
    std::optional<std::string> recordType;
    Predicate predicate;
    // Query subscriptions limited to one zone, and record-zone subscriptions.
    std::optional<ZoneID> zoneID;
    unsigned options = 0;
    NotificationInfo notificationInfo;

    static Subscription querySubscription(std::string recordType, Predicate predicate, std::string subscriptionID,
                                          unsigned options);
    static Subscription recordZoneSubscription(ZoneID zoneID, std::string subscriptionID);
    static Subscription databaseSubscription(std::string subscriptionID);

    bool operator==(const Subscription&) const = default;
};

} // namespace brinkvault::platform::cloudkit
