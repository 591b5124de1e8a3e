#include <gtest/gtest.h>

#include "support/FreshProcess.h"

int main(int argc, char** argv) {
    // Started again by a test to play one of its roles (support/FreshProcess.h).
    if (const auto status = brinkvault::testsupport::runFreshProcessRoleIfAsked(argc, argv)) return *status;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
