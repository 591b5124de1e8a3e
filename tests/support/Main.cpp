#include <gtest/gtest.h>

#include "support/FreshProcess.h"
#include "support/NumericLocale.h"

int main(int argc, char** argv) {
    // Before anything reads the locale, as a program embedding the core has it set.
    if (!brinkvault::testsupport::applyProcessLocaleFromEnvironment()) return 1;
    // Started again by a test to play one of its roles (support/FreshProcess.h).
    if (const auto status = brinkvault::testsupport::runFreshProcessRoleIfAsked(argc, argv)) return *status;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
