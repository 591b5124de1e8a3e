/*
 * Checks FileManager inside a TemporaryHome fixture. It covers the default manager's recursive
 * listing, and FailingFileManager, which makes chosen operations throw FileError and can report no
 * shared container.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/FileError.h"
#include "platform/FileManager.h"
#include "platform/FileSystem.h"
#include "support/TemporaryHome.h"

namespace brinkvault::platform {
namespace file_manager_tests {

class FileManagerTests : public ::testing::Test {
protected:
    // A new fixture is built for each test, so each test gets its own home.
    testsupport::TemporaryHome home;
};

TEST_F(FileManagerTests, EnumeratorSkipsHiddenEntriesAndNeverEntersLinkedFolders) {
    const auto root = home.path() / "tree";
    std::filesystem::create_directories(root / "a" / "b");
    std::filesystem::create_directories(root / ".hidden" / "inner");
    std::filesystem::create_directories(home.path() / "outside" / "deep");
    std::ofstream(root / "a" / "b" / "file.json") << "{}";
    std::ofstream(root / "a" / ".dotfile") << "x";
    // link points outside the tree: it is listed as an entry, but outside/deep must never appear.
    std::filesystem::create_directory_symlink(home.path() / "outside", root / "link");

    const auto items = FileManager::defaultManager()->enumerator(root);
    // Paths are relative to root, and .hidden, its inner folder and .dotfile are all left out.
    EXPECT_EQ(items, (std::vector<std::filesystem::path>{"a", "a/b", "a/b/file.json", "link"}));
}

TEST_F(FileManagerTests, DecoratorFailsChosenOperationsAndHidesTheContainer) {
    FailingFileManager manager;
    const auto container = manager.containerURL("group.test.files");
    ASSERT_TRUE(container.has_value());
    const auto file = *container / "state.json";
    // This write happens before any failure is armed, giving the later read known contents.
    manager.writeAtomically(file, dataFromString("one"));

    manager.fail(FileManagerOperation::writeAtomically);
    EXPECT_THROW(manager.writeAtomically(file, dataFromString("two")), FileError);
    manager.fail(FileManagerOperation::contents);
    try {
        (void)manager.contents(file, 1024);
        ADD_FAILURE() << "read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileErrorCode::fileReadUnknown);
    }
    // Passing false disarms reads again; the file still holds "one" because the second write
    // threw.
    manager.fail(FileManagerOperation::contents, false);
    EXPECT_EQ(stringFromData(manager.contents(file, 1024)), "one");

    manager.setHasNoContainer();
    EXPECT_EQ(manager.containerURL("group.test.files"), std::nullopt);
    manager.setHasNoContainer(false);
    // Clearing the flag gives back the same container path as before.
    EXPECT_EQ(manager.containerURL("group.test.files"), container);
}

}  // namespace file_manager_tests
} // namespace brinkvault::platform
