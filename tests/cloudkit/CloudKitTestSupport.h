#pragma once
// A fresh device and cloud home for one test (TemporaryHome), and the service
// environments of the devices and accounts that share the cloud home. The fault
// injector is reset when the object is made and when it goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/FaultInjector.h"
#include "platform/OneShot.h"
#include "support/TemporaryHome.h"

namespace brinkvault::platform::cloudkit {

// Readable failure messages: the code's name and number.
inline void PrintTo(ErrorCode code, std::ostream* stream) {
    *stream << toString(code) << " (" << static_cast<int>(code) << ")";
}

} // namespace brinkvault::platform::cloudkit

namespace brinkvault::cloudkittest {

namespace ck = platform::cloudkit;

inline constexpr const char* testContainerID = "iCloud.com.example.brinkvault";

class TemporaryCloud {
public:
    TemporaryCloud() = default;
    TemporaryCloud(const TemporaryCloud&) = delete;
    TemporaryCloud& operator=(const TemporaryCloud&) = delete;

    const std::filesystem::path& root() const { return home_.path(); }
    std::filesystem::path cloudHome() const { return home_.cloudPath(); }

    ck::ServiceEnvironment environment(std::optional<std::string> account) const {
        return ck::ServiceEnvironment{cloudHome(), std::move(account)};
    }
    ck::Container container(std::optional<std::string> account, std::string identifier = testContainerID) const {
        return ck::Container(std::move(identifier), environment(std::move(account)));
    }
    ck::BlockingDatabase privateDatabase(std::optional<std::string> account) const {
        return ck::BlockingDatabase(container(std::move(account)).privateCloudDatabase());
    }
    ck::BlockingDatabase publicDatabase(std::optional<std::string> account) const {
        return ck::BlockingDatabase(container(std::move(account)).publicCloudDatabase());
    }

private:
    testsupport::TemporaryHome home_;
    ck::ScopedFaultInjection faults_;
};

// Sets an environment variable for the scope and restores the old value after.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// Runs `body` and returns the code of the CloudKitError it throws; fails the test
// when it throws nothing.
template <class Body>
std::optional<ck::ErrorCode> errorCodeOf(Body&& body) {
    try {
        body();
    } catch (const ck::CloudKitError& error) {
        return error.code();
    }
    ADD_FAILURE() << "expected a CloudKitError";
    return std::nullopt;
}

template <class Body>
ck::CloudKitError errorOf(Body&& body) {
    try {
        body();
    } catch (const ck::CloudKitError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a CloudKitError";
    return ck::CloudKitError(ck::ErrorCode::internalError, "no error was thrown");
}

inline ck::Record makeRecord(const std::string& type, const std::string& name, const ck::ZoneID& zone = ck::ZoneID()) {
    return ck::Record(type, ck::RecordID(name, zone));
}

} // namespace brinkvault::cloudkittest
