/*
 * Builds the user-facing sentence for each file error code and maps a POSIX errno to a code, with
 * separate tables for failed reads and failed writes. The constructor passes describe's text up to
 * Error, so the message is fixed when the error is made. fromPOSIXError only picks the code and
 * keeps the errno beside it for posixError().
 */
#include "platform/FileError.h"

#include <cerrno>

namespace brinkvault::platform {
namespace {

std::string describe(FileErrorCode code, const std::optional<std::filesystem::path>& path) {
    std::optional<std::string> name;
    std::optional<std::string> folder;
    if (path) {
        // For /home/a/notes.json the name is notes.json and the folder is a.
        name = path->filename().string();
        // A path that ends in a separator has an empty filename, so the whole path is named
        // instead.
        if (name->empty()) name = path->string();
        const auto parent = path->parent_path().filename().string();
        // A bare name such as notes.json has no parent, so no folder; only the write-permission
        // sentence uses the folder.
        if (!parent.empty()) folder = parent;
    }
    // The platform's sentences, with curly quotes, naming the file when it is known.
    const std::string file = name ? "The file \u201C" + *name + "\u201D" : std::string("The file");
    switch (code) {
    case FileErrorCode::fileNoSuchFile: return file + " doesn\u2019t exist.";
    case FileErrorCode::fileLocking: return file + " couldn\u2019t be locked.";
    case FileErrorCode::fileReadUnknown: return file + " couldn\u2019t be opened.";
    case FileErrorCode::fileReadNoPermission:
        return file + " couldn\u2019t be opened because you don\u2019t have permission to view it.";
    case FileErrorCode::fileReadInvalidFileName:
        return file + " couldn\u2019t be opened because the file name is invalid.";
    case FileErrorCode::fileReadCorruptFile:
        return file + " couldn\u2019t be opened because it isn\u2019t in the correct format.";
    case FileErrorCode::fileReadNoSuchFile: return file + " couldn\u2019t be opened because there is no such file.";
    case FileErrorCode::fileReadTooLarge: return file + " couldn\u2019t be opened because it is too large.";
    case FileErrorCode::fileWriteUnknown: return file + " couldn\u2019t be saved.";
    case FileErrorCode::fileWriteNoPermission: {
        // This sentence names the file in its middle, so it cannot start from `file`, e.g. You
        // don’t have permission to save the file “notes.json” in the folder “a”.
        std::string text = name ? "You don\u2019t have permission to save the file \u201C" + *name + "\u201D"
                                : std::string("You don\u2019t have permission to save the file");
        if (folder) text += " in the folder \u201C" + *folder + "\u201D";
        return text + ".";
    }
    case FileErrorCode::fileWriteInvalidFileName:
        return file + " couldn\u2019t be saved because the file name is invalid.";
    case FileErrorCode::fileWriteFileExists:
        return file + " couldn\u2019t be saved because a file with the same name already exists.";
    case FileErrorCode::fileWriteOutOfSpace:
        return file + " couldn\u2019t be saved because there isn\u2019t enough space.";
    case FileErrorCode::fileWriteVolumeReadOnly:
        return file + " couldn\u2019t be saved because the volume is read only.";
    }
    // Reached only for an int cast to a value outside the listed codes; it gives the generic
    // sentence with that number.
    return "The operation couldn\u2019t be completed. (Cocoa error " + std::to_string(static_cast<int>(code)) + ".)";
}

} // namespace

FileError::FileError(FileErrorCode code, std::optional<std::filesystem::path> path, int posixError)
    : Error(describe(code, path)), code_(code), path_(std::move(path)), posixError_(posixError) {}

FileError FileError::fromPOSIXError(int posixError, FileOperation operation, const std::filesystem::path& path) {
    FileErrorCode code;
    if (operation == FileOperation::read) {
        switch (posixError) {
        case ENOENT:
        // ENOTDIR, a file where a folder of the path should be, counts as missing, like ENOENT.
        case ENOTDIR: code = FileErrorCode::fileReadNoSuchFile; break;
        case EACCES:
        case EPERM: code = FileErrorCode::fileReadNoPermission; break;
        case ENAMETOOLONG: code = FileErrorCode::fileReadInvalidFileName; break;
        // Reading a folder as a file counts as a file in the wrong format (259).
        case EISDIR: code = FileErrorCode::fileReadCorruptFile; break;
        case EFBIG:
        // Both errnos mean the file is too large to read, so both map to 263.
        case EOVERFLOW: code = FileErrorCode::fileReadTooLarge; break;
        default: code = FileErrorCode::fileReadUnknown; break;
        }
    } else {
        switch (posixError) {
        case ENOENT:
        // On the write side a missing item is code 4, not 260; isNoSuchFile accepts both.
        case ENOTDIR: code = FileErrorCode::fileNoSuchFile; break;
        case EACCES:
        case EPERM: code = FileErrorCode::fileWriteNoPermission; break;
        case ENOSPC:
        case EDQUOT: code = FileErrorCode::fileWriteOutOfSpace; break;
        case EROFS: code = FileErrorCode::fileWriteVolumeReadOnly; break;
        case ENAMETOOLONG: code = FileErrorCode::fileWriteInvalidFileName; break;
        case EEXIST:
        // ENOTEMPTY, as when renaming over a folder that holds entries, counts as an item already
        // there.
        case ENOTEMPTY: code = FileErrorCode::fileWriteFileExists; break;
        // A lock that could not be taken without waiting.
        case EWOULDBLOCK: code = FileErrorCode::fileLocking; break;
        default: code = FileErrorCode::fileWriteUnknown; break;
        }
    }
    return FileError(code, path, posixError);
}

} // namespace brinkvault::platform
