#pragma once
// A SQLite VFS wrapped around the default one that fails chosen operations, the way
// SQLite's own I/O-error tests do. Once installed it is the process's default VFS, so every
// connection opened afterwards goes through it; it passes everything on unchanged until a
// test arms a fault. The counts are process-wide and thread-safe.

#include <cerrno>

namespace brinkvault::testsupport {

class FaultInjectingVFS {
public:
    // Registers the shim as the default VFS; later calls do nothing.
    static void install();

    // The next `count` reads (xRead of any file: database, journal or WAL) fail with
    // SQLITE_IOERR_READ; memory-mapped reads are refused meanwhile so they read too.
    static void failNextReads(int count);
    // The next `count` file opens fail with SQLITE_CANTOPEN.
    static void failNextOpens(int count);
    // The next `count` opens of a database file asked for reading and writing open it for
    // reading only, as SQLite's own open does when the read-write open of the file fails.
    static void openNextReadOnly(int count);
    // The next `count` read-write opens of a file whose name ends in `suffix` ("-wal",
    // "-shm") fail at the open system call with `error` (EIO by default), beneath SQLite's
    // own file layer: SQLite then opens an existing file for reading only, as it does after
    // any such failure (EACCES, EMFILE at the descriptor limit). Only one suffix is armed
    // at a time.
    static void failNextReadWriteOpensOf(const char* suffix, int count, int error = EIO);
    // Faults still armed (not yet used up).
    static int pendingReadFaults();
    static int pendingOpenFaults();
    static int pendingReadOnlyOpens();
    static int pendingReadWriteOpenFaults();
    // Disarms every fault.
    static void reset();
};

// Installs the VFS for its life and disarms every fault when it goes.
class ScopedFaultInjectingVFS {
public:
    ScopedFaultInjectingVFS() { FaultInjectingVFS::install(); }
    ~ScopedFaultInjectingVFS() { FaultInjectingVFS::reset(); }
    ScopedFaultInjectingVFS(const ScopedFaultInjectingVFS&) = delete;
    ScopedFaultInjectingVFS& operator=(const ScopedFaultInjectingVFS&) = delete;
};

} // namespace brinkvault::testsupport
