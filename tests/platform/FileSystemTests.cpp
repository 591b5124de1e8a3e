/*
 * Tests the platform file-system layer against a real folder: atomic writes, capped reads, folder
 * and lock creation, removals below a root, moves, swaps, and the error code each failure carries.
 * Every test gets its own TemporaryHome, and the FileSystem folders resolve beneath home.path(),
 * so the folder listings many tests end with show any temporary file left behind. Checks that need
 * another user or a time limit run as a FreshProcessRole through runInFreshProcess, and the tests
 * expect 0 from it when the role returns 0. Faults come from FailingStatusChecks, WriteStepFault
 * or the write-step hook, and each is ended or cleared before the listing checks that judge its
 * outcome.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "support/FailingStatusChecks.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"
#include "support/WriteStepFault.h"

namespace file_system_tests {

using namespace brinkvault::platform;
namespace fs = std::filesystem;

// Keeps only the permission bits (masked with 07777), so a file's type bits never affect
// comparisons such as 0644u. A failed stat records a test failure naming the path, and the zeroed
// struct then yields 0.
unsigned modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Setup writes through std::ofstream rather than FileSystem, so it does not depend on the code
// under test. The temporary stream is closed, and so flushed, at the end of the statement.
void writePlain(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads through FileSystem::readFile without a cap argument, so a read error throws a FileError
// and fails the surrounding test.
std::string readPlain(const fs::path& path) { return stringFromData(FileSystem::readFile(path)); }

// The code of the FileError that `operation` throws, or 0 when it throws none.
int errorCodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const FileError& error) {
        // Only FileError is caught, so any other exception still escapes and fails the test. An
        // operation that returns normally gives 0, which readWithDeadline uses to mean that no
        // failure was expected.
        return error.codeValue();
    }
    return 0;
}

// Reads or writes (first argument: "read" or "write") the file named by the second
// argument without root's powers (as "nobody" when the tests run as root), so permission
// checks apply: 0 when it fails with the permission code.
const brinkvault::testsupport::FreshProcessRole unprivilegedAccess(
    "FileSystemTests.unprivilegedAccess", [](const std::vector<std::string>& arguments) {
        // The group is dropped before the user because, once setuid has given up root, setgid is
        // no longer allowed. Returning 90 keeps a failed drop apart from a wrong error code (1) in
        // the value the test prints.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 90;
        const fs::path file = arguments.at(1);
        if (arguments.at(0) == "read") {
            const int code = errorCodeOf([&] { FileSystem::readFile(file); });
            // Only the exact permission code passes. Any other FileError, or a read that succeeds,
            // gives 1.
            return code == static_cast<int>(FileErrorCode::fileReadNoPermission) ? 0 : 1;
        }
        // As with the read, any outcome other than fileWriteNoPermission gives 1, and that
        // includes a write that succeeds.
        const int code = errorCodeOf([&] { FileSystem::writeAtomically(file, dataFromString("new")); });
        return code == static_cast<int>(FileErrorCode::fileWriteNoPermission) ? 0 : 1;
    });

// Reads the file named by the first argument, with a deadline, so that a read that
// blocks fails the test instead of hanging it: 0 when the read fails with the code of
// the second argument (0: no failure).
const brinkvault::testsupport::FreshProcessRole readWithDeadline(
    "FileSystemTests.readWithDeadline", [](const std::vector<std::string>& arguments) {
        // The 1 MiB cap (1024 * 1024 bytes) bounds what an endless source such as /dev/zero could
        // deliver. The time limit itself is the value the test passes to runInFreshProcess, so a
        // read that blocks ends the child process and not the test run.
        const int code = errorCodeOf([&] { FileSystem::readFile(arguments.at(0), 1024 * 1024); });
        // The expected code arrives as text; the test always builds it with std::to_string, so
        // std::stoi gets a number.
        return code == std::stoi(arguments.at(1)) ? 0 : 1;
    });

class FileSystemTests : public ::testing::Test {
protected:
    brinkvault::testsupport::TemporaryHome home;
};

TEST_F(FileSystemTests, AppGroupContainersLiveInTheHomeAndNeverLeaveIt) {
    // Asking for the container creates it, as the checks right after (a directory, mode 0700)
    // show.
    const auto container = FileSystem::appGroupContainer("group.com.plov.brinkvault.shared");
    ASSERT_TRUE(container);
    EXPECT_EQ(*container, home.path() / "GroupContainers" / "group.com.plov.brinkvault.shared");
    EXPECT_TRUE(FileSystem::isDirectory(*container));
    EXPECT_EQ(modeOf(*container), 0700u);

    // Each identifier is empty, blank, a dot name, holds a separator, or holds an embedded NUL.
    // The three-argument string constructor keeps the NUL that a C-string literal would cut off.
    // Every one must be refused with nullopt.
    for (const std::string& identifier :
         std::vector<std::string>{"", "  ", ".", "..", "a/b", "../escape", "a\\b", std::string("a\0b", 3)}) {
        EXPECT_EQ(FileSystem::appGroupContainer(identifier), std::nullopt) << identifier;
    }
    // The listing shows that the refused identifiers created no entry in GroupContainers, not even
    // a folder for "a/b".
    EXPECT_EQ(FileSystem::contentsOfDirectory(home.path() / "GroupContainers"),
              std::vector<std::string>{"group.com.plov.brinkvault.shared"});
}

TEST_F(FileSystemTests, SupportAndTemporaryFoldersArePrivateFoldersOfTheHome) {
    EXPECT_EQ(FileSystem::applicationSupportDirectory(), home.path() / "ApplicationSupport");
    EXPECT_EQ(FileSystem::temporaryDirectory(), home.path() / "tmp");
    // Both folders come out 0700 no matter what mode the home itself has.
    EXPECT_EQ(modeOf(home.path() / "ApplicationSupport"), 0700u);
    EXPECT_EQ(modeOf(home.path() / "tmp"), 0700u);
}

TEST_F(FileSystemTests, AtomicWritesReplaceTheFileWithExactlyTheRequestedMode) {
    const fs::path target = home.path() / "quota-snapshot.json";
    writePlain(target, "old contents that are longer than the new ones");
    // Under umask 077 a plain open(..., 0644) would give 0600, so a 0644 result shows that the
    // write sets the mode itself instead of relying on the mode it creates the file with.
    const mode_t previousMask = ::umask(077); // must not narrow 0644, nor widen anything
    FileSystem::writeAtomically(target, dataFromString("new"));
    EXPECT_EQ(modeOf(target), 0644u);
    // The target already exists at 0644 here, so the 0600 result shows the mode comes from this
    // write and not from the file it replaces.
    FileSystem::writeAtomically(target, dataFromString("secret"), 0600);
    ::umask(previousMask);
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(readPlain(target), "secret");
    // Empty Data still replaces the file: the size drops from the 6 bytes of "secret" to 0.
    FileSystem::writeAtomically(target, Data{});
    EXPECT_EQ(FileSystem::fileSize(target), 0u);
    // Only the target is listed, so no hidden temporary survives a successful write.
    EXPECT_EQ(FileSystem::contentsOfDirectory(home.path()), std::vector<std::string>{"quota-snapshot.json"});
}

TEST_F(FileSystemTests, AtomicWritesNeverCreateTheParentFolder) {
    const fs::path target = home.path() / "missing" / "file.json";
    // A missing parent folder gives the plain fileNoSuchFile code, not a read or write variant,
    // and the check after it shows the folder was not created.
    EXPECT_EQ(errorCodeOf([&] { FileSystem::writeAtomically(target, dataFromString("x")); }),
              static_cast<int>(FileErrorCode::fileNoSuchFile));
    EXPECT_FALSE(FileSystem::fileExists(home.path() / "missing"));
}

TEST_F(FileSystemTests, AFailedReplacementKeepsTheOldFileAndLeavesNoTemporaryFile) {
    // Target is a folder: the rename fails after the bytes were written.
    const fs::path folderTarget = home.path() / "occupied";
    FileSystem::createDirectory(folderTarget, false);
    writePlain(folderTarget / "inside", "kept");
    // The bytes go to a temporary first, and only the rename over a non-empty folder fails. That
    // failure is reported as fileWriteUnknown, and the folder's contents stay.
    EXPECT_EQ(errorCodeOf([&] { FileSystem::writeAtomically(folderTarget, dataFromString("x")); }),
              static_cast<int>(FileErrorCode::fileWriteUnknown));
    EXPECT_EQ(readPlain(folderTarget / "inside"), "kept");

    // The write itself stops part-way (a file-size limit stands in for a full disk).
    const fs::path target = home.path() / "quota-preferences.json";
    writePlain(target, "previous document");
    struct rlimit previousLimit {};
    ::getrlimit(RLIMIT_FSIZE, &previousLimit);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
    // process. The limit and the handler are both restored right after the call and before any
    // assertion, so a failed expectation cannot leave them in place.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit smallLimit = previousLimit;
    // A 4096-byte limit is far below the 100000-byte payload, so the temporary stops part-way
    // through.
    smallLimit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &smallLimit);
    const int code = errorCodeOf([&] { FileSystem::writeAtomically(target, Data(100000, 'x')); });
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    ::signal(SIGXFSZ, previousHandler);
    // A file-size error maps to fileWriteUnknown, not to fileWriteOutOfSpace.
    EXPECT_EQ(code, static_cast<int>(FileErrorCode::fileWriteUnknown));
    EXPECT_EQ(readPlain(target), "previous document");

    // After both failures only the two planted names remain, so each failed write removed its
    // temporary.
    EXPECT_EQ(FileSystem::contentsOfDirectory(home.path()),
              (std::vector<std::string>{"occupied", "quota-preferences.json"}));
}

// The secret file is made unreadable by anyone. The folder is made 0555 so no entry can be created
// in it. The home is opened to 0755 so another user can reach the folder at all.
TEST_F(FileSystemTests, PermissionFailuresCarryTheReadAndWriteCodesAndKeepTheOldFile) {
    const fs::path folder = home.path() / "locked";
    FileSystem::createDirectory(folder, false, 0755);
    writePlain(folder / "secret.json", "guarded");
    writePlain(folder / "existing.json", "original");
    ::chmod((folder / "secret.json").c_str(), 0000);
    ::chmod(folder.c_str(), 0555);
    ::chmod(home.path().c_str(), 0755);

    using brinkvault::testsupport::runInFreshProcess;
    // The child drops root, so the privilege change never touches the test process. A result of 0
    // means the expected permission code came back.
    EXPECT_EQ(runInFreshProcess(unprivilegedAccess, 60, {"read", (folder / "secret.json").string()}), 0);
    EXPECT_EQ(runInFreshProcess(unprivilegedAccess, 60, {"write", (folder / "existing.json").string()}), 0);
    ::chmod(folder.c_str(), 0755);
    // Once write access to the folder is restored, its old contents and a listing with no
    // temporary show the refused write changed nothing.
    EXPECT_EQ(readPlain(folder / "existing.json"), "original");
    EXPECT_EQ(FileSystem::contentsOfDirectory(folder), (std::vector<std::string>{"existing.json", "secret.json"}));
}

TEST_F(FileSystemTests, ReadFailuresCarryThePlatformCodes) {
    writePlain(home.path() / "plain", "0123456789");
    FileSystem::createDirectory(home.path() / "folder", false);
    struct Case {
        const char* name;
        fs::path path;
        // nullopt means calling the one-argument readFile, so the default cap also gets exercised.
        std::optional<std::uint64_t> cap;
        FileErrorCode expected;
    };
    // A path below a regular file fails at the system level with ENOTDIR, yet it is reported as no
    // such file. A folder is reported as a corrupt file. A cap of 9 against the 10-byte file gives
    // fileReadTooLarge.
    const Case cases[] = {
        {"missing file", home.path() / "nothing.json", std::nullopt, FileErrorCode::fileReadNoSuchFile},
        {"through a file", home.path() / "plain" / "child", std::nullopt, FileErrorCode::fileReadNoSuchFile},
        {"a folder", home.path() / "folder", std::nullopt, FileErrorCode::fileReadCorruptFile},
        {"over the cap", home.path() / "plain", 9, FileErrorCode::fileReadTooLarge},
    };
    for (const auto& testCase : cases) {
        try {
            // The ternary only picks the overload; the bytes read are thrown away, because only
            // the error matters here.
            testCase.cap ? FileSystem::readFile(testCase.path, *testCase.cap) : FileSystem::readFile(testCase.path);
            ADD_FAILURE() << testCase.name << ": no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), testCase.expected) << testCase.name;
            // The error carries the path exactly as requested, even in the through-a-file case,
            // where the part that fails is its parent.
            EXPECT_EQ(error.path(), testCase.path) << testCase.name;
        }
    }
    // A cap of exactly 10 reads the 10-byte file, so the cap is inclusive; 9 fails above.
    EXPECT_EQ(FileSystem::readFile(home.path() / "plain", 10).size(), 10u);
}

TEST_F(FileSystemTests, ReadsRefuseWhatIsNotARegularFileWithoutBlocking) {
    const fs::path fifo = home.path() / "quota-snapshot.json";
    // A FIFO with no writer would block a plain open for reading, which is why every case runs in
    // a child process with a time limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writePlain(home.path() / "plain", "fine");
    fs::create_symlink(home.path() / "plain", home.path() / "linked");
    struct Case {
        const char* name;
        fs::path path;
        int expected;
    };
    // An expected code of 0 means the read must succeed: the link is followed to a regular file.
    // The FIFO and /dev/zero must both fail as corrupt files, without blocking and without reading
    // endlessly.
    const Case cases[] = {
        {"a FIFO without a writer", fifo, static_cast<int>(FileErrorCode::fileReadCorruptFile)},
        {"an endless device", "/dev/zero", static_cast<int>(FileErrorCode::fileReadCorruptFile)},
        {"a link to a regular file", home.path() / "linked", 0},
    };
    for (const auto& testCase : cases) {
        const auto status = brinkvault::testsupport::runInFreshProcess(
            readWithDeadline, 30, {testCase.path.string(), std::to_string(testCase.expected)});
        EXPECT_EQ(status, 0) << testCase.name;
    }
}

TEST_F(FileSystemTests, AtomicWritesSweepOnlyTheirOwnStaleTemporaries) {
    const fs::path target = home.path() / "quota-preferences.json";
    // Both the access and the modification time are set back by ageSeconds, so each temporary
    // looks that old to the sweep.
    const auto plant = [&](const std::string& name, std::int64_t ageSeconds) {
        writePlain(home.path() / name, "left behind");
        const timespec times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
        ::utimensat(AT_FDCWD, (home.path() / name).c_str(), times, 0);
    };
    plant(".quota-preferences.json.0123456789abcdef.tmp", 3600); // a crashed writer's: removed
    plant(".quota-preferences.json.fedcba9876543210.tmp", 120);  // likewise
    plant(".quota-preferences.json.00000000000000aa.tmp", 5);    // may be a live writer's
    plant(".quota-snapshot.json.0123456789abcdef.tmp", 3600);    // another target's
    plant(".quota-preferences.json.0123456789ABCDEF.tmp", 3600); // not our pattern
    plant("quota-preferences.json.0123456789abcdef.tmp", 3600);  // not hidden: not ours
    plant(".quota-preferences.json.012345.tmp", 3600);           // too short
    // The sweep runs as part of writeAtomically on this target. Only the two lowercase-hex
    // temporaries of this target that are 120 or more seconds old go, so the age limit lies above
    // 5 seconds and at most 120.
    FileSystem::writeAtomically(target, dataFromString("new"));
    // Names come back sorted bytewise, and this expected list depends on that: "." sorts before
    // "q", and "012345." sorts before "0123456789".
    EXPECT_EQ(FileSystem::contentsOfDirectory(home.path()),
              (std::vector<std::string>{".quota-preferences.json.00000000000000aa.tmp",
                                        ".quota-preferences.json.012345.tmp",
                                        ".quota-preferences.json.0123456789ABCDEF.tmp",
                                        ".quota-snapshot.json.0123456789abcdef.tmp", "quota-preferences.json",
                                        "quota-preferences.json.0123456789abcdef.tmp"}));
    EXPECT_EQ(readPlain(target), "new");
}

TEST_F(FileSystemTests, LockFilesAreCreatedPrivateAndNeverThroughALink) {
    const fs::path lockPath = home.path() / "state.lock";
    {
        // With umask 0, a lock file created with a wide mode would show it, so 0600 shows the mode
        // is set explicitly. The lock is released when the block ends.
        const mode_t previousMask = ::umask(0);
        FileLock lock(lockPath);
        ::umask(previousMask);
        EXPECT_EQ(modeOf(lockPath), 0600u);
    }
    const fs::path outside = home.path() / "outside";
    FileSystem::createDirectory(outside, false);
    fs::create_symlink(outside / "planted.lock", home.path() / "linked.lock");
    ASSERT_EQ(::mkfifo((home.path() / "fifo.lock").c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path path;
        FileErrorCode expected;
    };
    // Neither a link nor a FIFO is accepted as a lock file; both give fileLocking. Only a missing
    // parent folder gives fileNoSuchFile.
    const Case cases[] = {
        {"a link to a missing file", home.path() / "linked.lock", FileErrorCode::fileLocking},
        {"a FIFO", home.path() / "fifo.lock", FileErrorCode::fileLocking},
        {"a missing folder", home.path() / "missing" / "state.lock", FileErrorCode::fileNoSuchFile},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(errorCodeOf([&] { FileLock lock(testCase.path); }), static_cast<int>(testCase.expected))
            << testCase.name;
    }
    // The outside folder stays empty, so the dangling link was not followed to create
    // planted.lock.
    EXPECT_TRUE(FileSystem::contentsOfDirectory(outside).empty());
}

// A folder's hold is what a writer keeps on the folder it fills: a second hold, in this
// process or another, does not get it until the first goes, and a hold can tell whether
// the folder it holds was moved away since.
TEST_F(FileSystemTests, FolderHoldsExcludeEachOtherAndNeverFollowALink) {
    const fs::path folder = home.path() / "stage";
    FileSystem::createDirectory(folder, false);
    {
        FolderLock held = FolderLock::hold(folder);
        // A second try fails even from the same process while the first hold lives.
        EXPECT_FALSE(FolderLock::tryHold(folder));
        EXPECT_TRUE(held.isAt(folder));
        fs::rename(folder, home.path() / "moved");
        // isAt answers from what the path names now. After the rename the path names nothing, so
        // the answer is false; the rename back restores it for the checks after the block.
        EXPECT_FALSE(held.isAt(folder));
        fs::rename(home.path() / "moved", folder);
    }
    // The hold ended when held left scope, so the folder can be held again. A missing folder gives
    // false rather than an error.
    EXPECT_TRUE(FolderLock::tryHold(folder));
    EXPECT_FALSE(FolderLock::tryHold(home.path() / "missing"));

    fs::create_directory_symlink(folder, home.path() / "linked");
    writePlain(home.path() / "file", "x");
    for (const fs::path& notAFolder : {home.path() / "linked", home.path() / "file"}) {
        // A link to a folder is refused like a regular file, as fileReadCorruptFile, and is never
        // followed.
        EXPECT_EQ(errorCodeOf([&] { FolderLock::tryHold(notAFolder); }),
                  static_cast<int>(FileErrorCode::fileReadCorruptFile))
            << notAFolder;
    }
}

// A look tells "nothing there" from a look that failed; only the lenient checks take the
// second for the first.
TEST_F(FileSystemTests, ALookThatFailsIsNotNothingThere) {
    const fs::path file = home.path() / "file";
    const fs::path folder = home.path() / "folder";
    writePlain(file, "x");
    FileSystem::createDirectory(folder, false);
    fs::create_symlink(folder, home.path() / "link");
    fs::create_symlink(home.path() / "missing", home.path() / "dangling");
    using Type = FileSystem::ItemType;
    struct Case {
        fs::path path;
        Type itself;
        Type followed;
    };
    // Without following, a link reports itself. With following, a dangling link gives none. A path
    // below a regular file gives none instead of throwing.
    const Case cases[] = {
        {home.path() / "missing", Type::none, Type::none},
        {file / "below a file", Type::none, Type::none},
        {file, Type::regularFile, Type::regularFile},
        {folder, Type::directory, Type::directory},
        {home.path() / "link", Type::symbolicLink, Type::directory},
        {home.path() / "dangling", Type::symbolicLink, Type::none},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(FileSystem::itemType(testCase.path), testCase.itself) << testCase.path;
        EXPECT_EQ(FileSystem::itemType(testCase.path, FileSystem::FollowLinks::yes), testCase.followed)
            << testCase.path;
    }

    // The four calls that follow use up its pending failures, as pending() reaching 0 shows. The
    // fileExists after that sees the file again.
    const brinkvault::testsupport::FailingStatusChecks looks(file, 0, 4);
    EXPECT_EQ(errorCodeOf([&] { FileSystem::itemType(file); }), static_cast<int>(FileErrorCode::fileReadUnknown));
    EXPECT_EQ(errorCodeOf([&] { FileSystem::attributesOfItem(file); }),
              static_cast<int>(FileErrorCode::fileReadUnknown));
    // A removal treats a failed look as a write failure, never as "already gone".
    EXPECT_EQ(errorCodeOf([&] { FileSystem::removeItemBelowIfPresent(home.path(), file); }),
              static_cast<int>(FileErrorCode::fileWriteUnknown));
    EXPECT_FALSE(FileSystem::fileExists(file)); // lenient: the failed look reads as nothing
    EXPECT_EQ(looks.pending(), 0);
    EXPECT_TRUE(FileSystem::fileExists(file));
}

// A removal that must take effect: false only when nothing is there; a link on the way is
// refused, a link as the item itself goes as a link.
TEST_F(FileSystemTests, RemovalsBelowARootThatMustTakeEffectRefuseALinkOnTheWay) {
    const fs::path outside = home.path() / "outside";
    FileSystem::createDirectory(outside, false);
    writePlain(outside / "kept", "x");
    const fs::path root = home.path() / "root";
    FileSystem::createDirectory(root, false);
    fs::create_directory_symlink(outside, root / "linked");
    writePlain(root / "file", "x");

    // A missing folder, or a file, on the way means there is nothing to remove: the answer is
    // false, not an error.
    EXPECT_FALSE(FileSystem::removeItemBelowIfPresent(root, root / "missing" / "kept"));
    EXPECT_FALSE(FileSystem::removeItemBelowIfPresent(root, root / "file" / "kept"));
    // With a link on the way, removeItemBelow answers false while removeItemBelowIfPresent throws.
    // Neither reaches outside/kept.
    EXPECT_FALSE(FileSystem::removeItemBelow(root, root / "linked" / "kept"));
    EXPECT_EQ(errorCodeOf([&] { FileSystem::removeItemBelowIfPresent(root, root / "linked" / "kept"); }),
              static_cast<int>(FileErrorCode::fileWriteUnknown));
    EXPECT_TRUE(fs::exists(outside / "kept"));

    // symlink_status looks at the link itself, so the check shows the link is gone while the
    // folder it named keeps its file.
    EXPECT_TRUE(FileSystem::removeItemBelowIfPresent(root, root / "linked"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "linked")));
    EXPECT_TRUE(fs::exists(outside / "kept"));
}

TEST_F(FileSystemTests, ErrorsDescribeThemselvesAsThePlatformDoes) {
    try {
        FileSystem::readFile(home.path() / "quota-snapshot.json");
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_TRUE(error.isNoSuchFile());
        // The message quotes only the file name, not its folder, using typographic quotes and
        // apostrophe.
        EXPECT_EQ(error.description(),
                  "The file \u201Cquota-snapshot.json\u201D couldn\u2019t be opened because there is no such file.");
    }
    const FileError bare(FileErrorCode::fileNoSuchFile);
    EXPECT_TRUE(bare.isNoSuchFile());
    // Without a path, the same code gives a shorter message that names no file.
    EXPECT_EQ(bare.description(), "The file doesn\u2019t exist.");
    EXPECT_FALSE(FileError(FileErrorCode::fileReadNoPermission).isNoSuchFile());
}

TEST_F(FileSystemTests, FoldersAreCreatedRemovedAndListed) {
    const fs::path nested = home.path() / "a" / "b" / "c";
    // Without intermediates, a missing parent gives fileNoSuchFile.
    EXPECT_EQ(errorCodeOf([&] { FileSystem::createDirectory(nested, false); }),
              static_cast<int>(FileErrorCode::fileNoSuchFile));
    FileSystem::createDirectory(nested, true, 0700);
    FileSystem::createDirectory(nested, true); // an existing folder is fine with intermediates
    // The requested mode also applies to the intermediate folders, as the 0700 on "a" shows.
    EXPECT_EQ(modeOf(home.path() / "a"), 0700u);
    EXPECT_EQ(errorCodeOf([&] { FileSystem::createDirectory(nested, false); }),
              static_cast<int>(FileErrorCode::fileWriteFileExists));

    writePlain(nested / "b.txt", "b");
    writePlain(nested / ".hidden", "h");
    writePlain(nested / "a.txt", "a");
    // The listing is sorted and includes hidden names, whatever order the files were written in.
    EXPECT_EQ(FileSystem::contentsOfDirectory(nested), (std::vector<std::string>{".hidden", "a.txt", "b.txt"}));

    // Removal is recursive: "a" goes with b, c and the three files. A second removal then reports
    // fileNoSuchFile.
    FileSystem::removeItem(home.path() / "a");
    EXPECT_FALSE(FileSystem::fileExists(home.path() / "a"));
    EXPECT_EQ(errorCodeOf([&] { FileSystem::removeItem(home.path() / "a"); }),
              static_cast<int>(FileErrorCode::fileNoSuchFile));
    EXPECT_EQ(errorCodeOf([&] { FileSystem::contentsOfDirectory(home.path() / "a"); }),
              static_cast<int>(FileErrorCode::fileReadNoSuchFile));
}

TEST_F(FileSystemTests, MovesNeverReplaceAndAppendsNeedAnExistingFile) {
    const fs::path log = home.path() / "sync_observation.jsonl";
    const fs::path rotated = home.path() / "sync_observation.jsonl.1";
    writePlain(log, "line 1\n");
    FileSystem::appendToFile(log, dataFromString("line 2\n"));
    EXPECT_EQ(readPlain(log), "line 1\nline 2\n");
    EXPECT_EQ(FileSystem::fileSize(log), 14u);

    writePlain(rotated, "older");
    // A move never replaces an existing destination; the file already at rotated keeps "older".
    EXPECT_EQ(errorCodeOf([&] { FileSystem::moveItem(log, rotated); }),
              static_cast<int>(FileErrorCode::fileWriteFileExists));
    EXPECT_EQ(readPlain(rotated), "older");
    FileSystem::removeItem(rotated);
    FileSystem::moveItem(log, rotated);
    EXPECT_EQ(readPlain(rotated), "line 1\nline 2\n");
    EXPECT_FALSE(FileSystem::fileExists(log));

    EXPECT_EQ(errorCodeOf([&] { FileSystem::moveItem(log, home.path() / "elsewhere"); }),
              static_cast<int>(FileErrorCode::fileNoSuchFile));
    // An append does not create a missing file; the check after it shows none appeared.
    EXPECT_EQ(errorCodeOf([&] { FileSystem::appendToFile(log, dataFromString("x")); }),
              static_cast<int>(FileErrorCode::fileNoSuchFile));
    EXPECT_FALSE(FileSystem::fileExists(log));
}

TEST_F(FileSystemTests, AttributesDescribeTheItemItself) {
    const fs::path file = home.path() / "data.bin";
    // Data(1234, 7) is 1234 bytes, each of value 7, written with mode 0600.
    FileSystem::writeAtomically(file, Data(1234, 7), 0600);
    const auto attributes = FileSystem::attributesOfItem(file);
    EXPECT_EQ(attributes.size, 1234u);
    EXPECT_TRUE(attributes.isRegularFile);
    EXPECT_FALSE(attributes.isDirectory);
    EXPECT_EQ(attributes.permissions, 0600u);
    EXPECT_GT(attributes.modificationDate, Date(700000000));
    // The same call describes a folder, here the home itself.
    EXPECT_TRUE(FileSystem::attributesOfItem(home.path()).isDirectory);
    // A missing item reports the read variant of no such file.
    EXPECT_EQ(errorCodeOf([&] { FileSystem::fileSize(home.path() / "none"); }),
              static_cast<int>(FileErrorCode::fileReadNoSuchFile));
}

TEST_F(FileSystemTests, SwapsExchangeTwoItemsAsTheyAre) {
    const fs::path file = home.path() / "file";
    const fs::path folder = home.path() / "folder";
    const fs::path link = home.path() / "link";
    writePlain(file, "file");
    FileSystem::createDirectory(folder, false);
    writePlain(folder / "inside", "inside");
    fs::create_directory_symlink(folder, link);

    // After this swap, the regular file is at folder and the directory, with "inside", is at file.
    ASSERT_TRUE(FileSystem::exchangeItems(file, folder));
    EXPECT_EQ(readPlain(folder), "file");
    EXPECT_EQ(readPlain(file / "inside"), "inside");
    // A link is swapped as itself; what it names stays where it is.
    ASSERT_TRUE(FileSystem::exchangeItems(link, folder));
    EXPECT_TRUE(fs::is_symlink(folder));
    EXPECT_EQ(readPlain(link), "file");
    EXPECT_EQ(errorCodeOf([&] { FileSystem::exchangeItems(file, home.path() / "missing"); }),
              static_cast<int>(FileErrorCode::fileNoSuchFile));
}

// Every step that changes the disk passes the hook first, which may fail it with an errno;
// a failed step leaves what it would have replaced as it was.
TEST_F(FileSystemTests, TheWriteStepHookSeesAndCanFailEveryStep) {
    using Step = FileSystem::WriteStep;
    const fs::path target = home.path() / "quota-snapshot.json";
    const fs::path folder = home.path() / "folder";
    const fs::path moved = home.path() / "moved";
    struct Call {
        const char* label;
        std::function<void()> call;
        std::vector<Step> steps;
    };
    // Flush::none drops only flushFile from the steps. Creating folder/a/b makes two folders yet
    // reports a single createFolder step, and each removal is one step.
    const Call calls[] = {
        {"atomic write", [&] { FileSystem::writeAtomically(target, dataFromString("new")); },
         {Step::createFile, Step::writeFile, Step::flushFile, Step::closeFile, Step::renameFile}},
        {"atomic write without flush",
         [&] { FileSystem::writeAtomically(target, dataFromString("new"), 0644, FileSystem::Flush::none); },
         {Step::createFile, Step::writeFile, Step::closeFile, Step::renameFile}},
        {"append", [&] { FileSystem::appendToFile(target, dataFromString("+")); }, {Step::appendFile}},
        {"folder", [&] { FileSystem::createDirectory(folder / "a" / "b", true); }, {Step::createFolder}},
        {"move", [&] { FileSystem::moveItem(folder, moved); }, {Step::moveItem}},
        {"swap", [&] { FileSystem::exchangeItems(target, folder); }, {Step::exchangeItems}},
        {"removal", [&] { FileSystem::removeItem(target); }, {Step::removeItem}},
        {"removal below a root", [&] { FileSystem::removeItemBelow(home.path(), folder); }, {Step::removeItem}},
    };
    // Each run needs fresh items because a successful call changes them: the folder is moved away,
    // or the target is swapped or removed.
    const auto reset = [&] {
        for (const auto& path : {target, folder, moved}) fs::remove_all(path);
        writePlain(target, "old");
        FileSystem::createDirectory(folder, false);
    };
    for (const Call& call : calls) {
        reset();
        std::vector<Step> seen;
        // The hook returns 0 to let each step go ahead, and it records the steps in order.
        FileSystem::setWriteStepHookForTesting([&](Step step, const fs::path&) {
            seen.push_back(step);
            return 0;
        });
        call.call();
        FileSystem::setWriteStepHookForTesting(nullptr);
        EXPECT_EQ(seen, call.steps) << call.label;

        // Steps are counted from 1, so each pass fails one step by its position, with ENOSPC. The
        // fault lives only inside the block, which ends before the listing checks.
        for (std::size_t failing = 1; failing <= call.steps.size(); ++failing) {
            reset();
            const auto before = FileSystem::contentsOfDirectory(home.path());
            {
                const brinkvault::testsupport::WriteStepFault fault(static_cast<std::int64_t>(failing), false, ENOSPC);
                EXPECT_EQ(errorCodeOf(call.call), static_cast<int>(FileErrorCode::fileWriteOutOfSpace))
                    << call.label << ", step " << failing;
                EXPECT_TRUE(fault.fired()) << call.label;
            }
            // For every failed step, the home listing and the old target are unchanged. That
            // covers a leftover temporary, a half-done move and a failed append.
            EXPECT_EQ(FileSystem::contentsOfDirectory(home.path()), before) << call.label << ", step " << failing;
            EXPECT_EQ(readPlain(target), "old") << call.label << ", step " << failing;
        }
    }
    // A file system that cannot swap: the swap answers false and changes nothing.
    reset();
    {
        // With this fault the swap answers false instead of throwing, and both items stay where
        // they were.
        const brinkvault::testsupport::WriteStepFault noSwap(0, false, EIO, EINVAL);
        EXPECT_FALSE(FileSystem::exchangeItems(target, folder));
    }
    EXPECT_EQ(readPlain(target), "old");
    EXPECT_TRUE(FileSystem::isDirectory(folder));
}

}  // namespace file_system_tests
