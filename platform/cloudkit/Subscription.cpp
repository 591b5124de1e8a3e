/*
 * Three factory functions build a Subscription of each type. Each sets the identifier and type and
 * then only the members that type uses, leaving the rest at their defaults: a query subscription
 * gets a record type, predicate and options, a zone subscription gets a zone ID, and a database
 * subscription gets nothing more.
 */
#include "platform/cloudkit/Subscription.h"

namespace brinkvault::platform::cloudkit {

Subscription Subscription::querySubscription(std::string recordType, Predicate predicate, std::string subscriptionID,
                                             unsigned options) {
    Subscription subscription;
    subscription.subscriptionID = std::move(subscriptionID);
    subscription.type = Type::query;
    subscription.recordType = std::move(recordType);
    subscription.predicate = std::move(predicate);
    subscription.options = options;
    return subscription;
}

// Options are not set here and keep the default.
Subscription Subscription::recordZoneSubscription(ZoneID zoneID, std::string subscriptionID) {
    Subscription subscription;
    subscription.subscriptionID = std::move(subscriptionID);
    subscription.type = Type::recordZone;
    subscription.zoneID = std::move(zoneID);
    return subscription;
}

Subscription Subscription::databaseSubscription(std::string subscriptionID) {
    Subscription subscription;
    subscription.subscriptionID = std::move(subscriptionID);
    subscription.type = Type::database;
    return subscription;
}

} // namespace brinkvault::platform::cloudkit
