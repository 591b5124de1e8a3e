/*
 * Registers, once per process, a SQLite VFS that becomes the default and forwards every call to
 * the previous default, while process-wide atomic counters let a test fail the next opens, turn
 * the next read-write main-database opens read-only, fail the next page reads, or fail read-write
 * open(2) calls on paths with a chosen suffix. Each used fault takes one from its counter, so
 * tests can read how many are left. Only failNextReadWriteOpensOf calls install() itself; the
 * other setters just arm counters.
 */
#include "FaultInjectingVFS.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace brinkvault::testsupport {
namespace {

// Counts of armed faults; the setters clamp negatives to zero, and each use takes one away.
std::atomic<int> readFaults{0};
std::atomic<int> openFaults{0};
std::atomic<int> readOnlyOpens{0};
std::atomic<int> readWriteOpenFaults{0};
std::atomic<int> readWriteOpenError{EIO};
// The suffix is a string, not an atomic, so this mutex guards every read and write of it.
std::mutex readWriteOpenSuffixMutex;
std::string readWriteOpenSuffix;

// Takes one armed fault, if any.
bool consume(std::atomic<int>& faults) {
    // compare_exchange_weak reloads left when it fails, from another thread or spuriously, so the
    // loop retries; each success takes exactly one fault and the count never drops below zero.
    int left = faults.load();
    while (left > 0) {
        if (faults.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

// Set once by install() to the default VFS found before the shim registered.
sqlite3_vfs* realVFS = nullptr;

// The real VFS's open system call, which the unix VFS lets a test replace.
using OpenCall = int (*)(const char*, int, int);
// Stays null when the real VFS offers no system-call replacement; then faultyOpen is never put in
// place.
OpenCall realOpen = nullptr;

bool endsWithArmedSuffix(const char* path) {
    std::lock_guard lock(readWriteOpenSuffixMutex);
    const std::string_view name(path);
    return !readWriteOpenSuffix.empty() && name.ends_with(readWriteOpenSuffix);
}

// Fails only an open with read-write access mode whose path ends with the armed suffix; the fault
// is taken last, so a non-matching open never uses one. The failure looks like open(2)'s: -1 with
// errno set.
int faultyOpen(const char* path, int flags, int mode) {
    if ((flags & O_ACCMODE) == O_RDWR && readWriteOpenFaults.load() > 0 && endsWithArmedSuffix(path) &&
        consume(readWriteOpenFaults)) {
        errno = readWriteOpenError.load();
        return -1;
    }
    return realOpen(path, flags, mode);
}

// The shim's file: its own header, then the real VFS's file in the bytes after it.
struct ShimFile {
    // base comes first, so the pointer SQLite passes around is also a ShimFile pointer.
    sqlite3_file base;
    sqlite3_file* real;
};

// Every file given to these methods was opened by shimOpen, which is what makes the cast to
// ShimFile hold.
sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }
const sqlite3_io_methods& methods(sqlite3_file* file) { return *real(file)->pMethods; }

int shimClose(sqlite3_file* file) { return methods(file).xClose(real(file)); }
// An armed fault returns the read error without touching the real file or the buffer.
int shimRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    if (consume(readFaults)) return SQLITE_IOERR_READ;
    return methods(file).xRead(real(file), buffer, amount, offset);
}
int shimWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    return methods(file).xWrite(real(file), buffer, amount, offset);
}
int shimTruncate(sqlite3_file* file, sqlite3_int64 size) { return methods(file).xTruncate(real(file), size); }
int shimSync(sqlite3_file* file, int flags) { return methods(file).xSync(real(file), flags); }
int shimFileSize(sqlite3_file* file, sqlite3_int64* size) { return methods(file).xFileSize(real(file), size); }
int shimLock(sqlite3_file* file, int lock) { return methods(file).xLock(real(file), lock); }
int shimUnlock(sqlite3_file* file, int lock) { return methods(file).xUnlock(real(file), lock); }
int shimCheckReservedLock(sqlite3_file* file, int* result) {
    return methods(file).xCheckReservedLock(real(file), result);
}
int shimFileControl(sqlite3_file* file, int operation, void* argument) {
    return methods(file).xFileControl(real(file), operation, argument);
}
int shimSectorSize(sqlite3_file* file) { return methods(file).xSectorSize(real(file)); }
int shimDeviceCharacteristics(sqlite3_file* file) { return methods(file).xDeviceCharacteristics(real(file)); }
int shimShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    // Shared-memory calls need method version 2 on the real file; below that the shim answers with
    // SQLite's error code instead of calling an entry the table lacks.
    if (methods(file).iVersion < 2) return SQLITE_IOERR_SHMMAP;
    return methods(file).xShmMap(real(file), region, size, extend, memory);
}
int shimShmLock(sqlite3_file* file, int offset, int count, int flags) {
    if (methods(file).iVersion < 2) return SQLITE_IOERR_SHMLOCK;
    return methods(file).xShmLock(real(file), offset, count, flags);
}
void shimShmBarrier(sqlite3_file* file) {
    if (methods(file).iVersion >= 2) methods(file).xShmBarrier(real(file));
}
int shimShmUnmap(sqlite3_file* file, int deleteFlag) {
    if (methods(file).iVersion < 2) return SQLITE_OK;
    return methods(file).xShmUnmap(real(file), deleteFlag);
}
// A real file below method version 3 has no mapped pages, so a null page is given here too.
int shimFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page) {
    // While a read fault is armed, no page comes from the mapping: SQLite then reads.
    if (methods(file).iVersion < 3 || readFaults.load() > 0) {
        *page = nullptr;
        return SQLITE_OK;
    }
    return methods(file).xFetch(real(file), offset, amount, page);
}
// Skipped below version 3, where shimFetch never handed out a page.
int shimUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    if (methods(file).iVersion < 3) return SQLITE_OK;
    return methods(file).xUnfetch(real(file), offset, page);
}

// Declares method version 3, so SQLite may call the shared-memory and fetch entries; each of those
// checks the real file's version before forwarding.
const sqlite3_io_methods shimMethods = {
    3,
    shimClose,
    shimRead,
    shimWrite,
    shimTruncate,
    shimSync,
    shimFileSize,
    shimLock,
    shimUnlock,
    shimCheckReservedLock,
    shimFileControl,
    shimSectorSize,
    shimDeviceCharacteristics,
    shimShmMap,
    shimShmLock,
    shimShmBarrier,
    shimShmUnmap,
    shimFetch,
    shimUnfetch,
};

int shimOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->base.pMethods = nullptr;
    // The real file lives in the bytes right after the header, inside the block of szOsFile bytes
    // SQLite gave; both pMethods start null so an open that fails early leaves nothing to close.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->real->pMethods = nullptr;
    // An armed open fault is used before the read-only downgrade, so with both armed the downgrade
    // waits for a later open.
    if (consume(openFaults)) return SQLITE_CANTOPEN;
    // Only a main database opened read-write is downgraded: READWRITE and CREATE are cleared and
    // READONLY set, while journals and other files open as asked.
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && (flags & SQLITE_OPEN_READWRITE) != 0 && consume(readOnlyOpens)) {
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    const int result = realVFS->xOpen(realVFS, name, shim->real, flags, outFlags);
    // SQLite closes a file whose open failed only when it has methods.
    if (shim->real->pMethods != nullptr) shim->base.pMethods = &shimMethods;
    return result;
}
int shimDelete(sqlite3_vfs*, const char* name, int syncDirectory) {
    return realVFS->xDelete(realVFS, name, syncDirectory);
}
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    return realVFS->xAccess(realVFS, name, flags, result);
}
int shimFullPathname(sqlite3_vfs*, const char* name, int size, char* output) {
    return realVFS->xFullPathname(realVFS, name, size, output);
}
void* shimDlOpen(sqlite3_vfs*, const char* name) { return realVFS->xDlOpen(realVFS, name); }
void shimDlError(sqlite3_vfs*, int size, char* message) { realVFS->xDlError(realVFS, size, message); }
void (*shimDlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
    return realVFS->xDlSym(realVFS, library, symbol);
}
void shimDlClose(sqlite3_vfs*, void* library) { realVFS->xDlClose(realVFS, library); }
int shimRandomness(sqlite3_vfs*, int size, char* output) { return realVFS->xRandomness(realVFS, size, output); }
int shimSleep(sqlite3_vfs*, int microseconds) { return realVFS->xSleep(realVFS, microseconds); }
int shimCurrentTime(sqlite3_vfs*, double* now) { return realVFS->xCurrentTime(realVFS, now); }
int shimGetLastError(sqlite3_vfs*, int size, char* message) {
    // A real VFS without xGetLastError reports 0.
    return realVFS->xGetLastError ? realVFS->xGetLastError(realVFS, size, message) : 0;
}
int shimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    // Falls back to the fractional Julian day, scaled to milliseconds: 2.5 days gives 216000000.
    if (realVFS->iVersion >= 2 && realVFS->xCurrentTimeInt64) return realVFS->xCurrentTimeInt64(realVFS, now);
    double days = 0;
    const int result = realVFS->xCurrentTime(realVFS, &days);
    *now = static_cast<sqlite3_int64>(days * 86400000.0);
    return result;
}

// Zeroed at first and filled by install(); it lives for the whole process, as SQLite keeps a
// pointer to it once registered.
sqlite3_vfs shimVFS = {};

} // namespace

void FaultInjectingVFS::install() {
    static std::once_flag installed;
    // call_once registers the shim exactly once while concurrent first callers wait; any failure
    // aborts, since no fault could be injected without it.
    std::call_once(installed, [] {
        if (sqlite3_initialize() != SQLITE_OK) std::abort();
        realVFS = sqlite3_vfs_find(nullptr);
        if (realVFS == nullptr) std::abort();
        // Version 2 covers xCurrentTimeInt64 but not the system-call entries, which are changed on
        // the real VFS directly below.
        shimVFS.iVersion = 2;
        // Room for the shim's header plus the real file, which shimOpen places after it.
        shimVFS.szOsFile = static_cast<int>(sizeof(ShimFile)) + realVFS->szOsFile;
        shimVFS.mxPathname = realVFS->mxPathname;
        shimVFS.zName = "brinkvault-fault-injecting";
        shimVFS.xOpen = shimOpen;
        shimVFS.xDelete = shimDelete;
        shimVFS.xAccess = shimAccess;
        shimVFS.xFullPathname = shimFullPathname;
        shimVFS.xDlOpen = shimDlOpen;
        shimVFS.xDlError = shimDlError;
        shimVFS.xDlSym = shimDlSym;
        shimVFS.xDlClose = shimDlClose;
        shimVFS.xRandomness = shimRandomness;
        shimVFS.xSleep = shimSleep;
        shimVFS.xCurrentTime = shimCurrentTime;
        shimVFS.xGetLastError = shimGetLastError;
        shimVFS.xCurrentTimeInt64 = shimCurrentTimeInt64;
        // Registered as the default, so every connection that names no VFS goes through the shim.
        if (sqlite3_vfs_register(&shimVFS, 1) != SQLITE_OK) std::abort();
        // Replacing open in the real VFS reaches every file it opens, including those the shim
        // forwards; without this interface realOpen stays null.
        if (realVFS->iVersion >= 3 && realVFS->xGetSystemCall && realVFS->xSetSystemCall) {
            realOpen = reinterpret_cast<OpenCall>(realVFS->xGetSystemCall(realVFS, "open"));
            if (realOpen != nullptr) {
                realVFS->xSetSystemCall(realVFS, "open", reinterpret_cast<sqlite3_syscall_ptr>(faultyOpen));
            }
        }
    });
}

// Storing replaces any count still armed rather than adding to it.
void FaultInjectingVFS::failNextReads(int count) { readFaults.store(count > 0 ? count : 0); }

void FaultInjectingVFS::failNextOpens(int count) { openFaults.store(count > 0 ? count : 0); }

int FaultInjectingVFS::pendingReadFaults() { return readFaults.load(); }

int FaultInjectingVFS::pendingOpenFaults() { return openFaults.load(); }

void FaultInjectingVFS::openNextReadOnly(int count) { readOnlyOpens.store(count > 0 ? count : 0); }

int FaultInjectingVFS::pendingReadOnlyOpens() { return readOnlyOpens.load(); }

void FaultInjectingVFS::failNextReadWriteOpensOf(const char* suffix, int count, int error) {
    install();
    // Without the replaceable system call the fault could never be used; say so at once.
    if (realOpen == nullptr) std::abort();
    {
        std::lock_guard lock(readWriteOpenSuffixMutex);
        readWriteOpenSuffix = suffix;
    }
    readWriteOpenError.store(error);
    // The count is stored last, so an open that sees the fault armed already sees its suffix and
    // errno.
    readWriteOpenFaults.store(count > 0 ? count : 0);
}

int FaultInjectingVFS::pendingReadWriteOpenFaults() { return readWriteOpenFaults.load(); }

// Leaves the suffix and errno as they are; they have no effect while the count is zero.
void FaultInjectingVFS::reset() {
    readFaults.store(0);
    openFaults.store(0);
    readOnlyOpens.store(0);
    readWriteOpenFaults.store(0);
}

} // namespace brinkvault::testsupport
