#include "platform/NotificationCenter.h"

#include <algorithm>

namespace brinkvault::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: posts may still arrive from queues while the process exits.
    static NotificationCenter& center = *new NotificationCenter;
    return center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name, std::function<void()> observer) {
    std::lock_guard guard(lock_);
    const ObserverToken token = nextToken_++;
    registrations_.push_back(Registration{token, std::move(name), std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard guard(lock_);
    std::erase_if(registrations_, [token](const Registration& registration) { return registration.token == token; });
}

void NotificationCenter::post(const std::string& name) {
    std::vector<Registration> matching;
    {
        std::lock_guard guard(lock_);
        for (const auto& registration : registrations_) {
            if (registration.name == name) matching.push_back(registration);
        }
    }
    // Run without the lock, so an observer may register or remove observers. A removal
    // racing a post on another thread may still see this one run: we check once more.
    for (const auto& registration : matching) {
        {
            std::lock_guard guard(lock_);
            const bool stillRegistered =
                std::any_of(registrations_.begin(), registrations_.end(),
                            [&](const Registration& current) { return current.token == registration.token; });
            if (!stillRegistered) continue;
        }
        registration.observer();
    }
}

} // namespace brinkvault::platform
