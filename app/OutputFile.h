// OutputFile: an output written under a temporary name beside its final
// name and put in place only when it is complete. A run that fails half-way
// (a full disk, a folder it may not write into, a source that changed)
// leaves no truncated file under a final name.
//
// create() makes a new empty file exclusively in the final name's folder,
// named ".qvx-" + six random characters + the final name's extension (the
// writers that pick a format by the extension see the right one), with the
// permissions a newly created file gets (0666 less the umask). The writer
// then writes the temporary path. commit() flushes the file to the disk and
// renames it to the final name; discard() (and the destructor) removes it.
// Only the file create() made is ever removed. The temporary file is
// noted (TemporaryFiles.h) while it exists, so that a run ended by SIGTERM
// or SIGINT removes it too.
//
// Header-only: the conversion modules use it too.
#pragma once

#include "FailureReasons.h"
#include "TemporaryFiles.h"

#include <cerrno>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Reasons a failed row gives besides those of FailureReasons.h.
namespace FailureReason {
inline constexpr char SourceChanged[] = "Source file changed during conversion";
inline constexpr char NameTooLong[] = "Output name too long";
}  // namespace FailureReason

// The folder part of a path, with its trailing '/'; "./" when it has none.
inline std::string outputFolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The reason of a failed write into folder from the error number the
// failing call left: a full disk or quota, a refused access or a plain
// file standing where a folder of the path should be, a name too long for
// the file system, else a full disk when the folder's file system has no
// block left, else nothing (the caller's own word).
inline const char* writeFailureReason(int errorNumber, const std::string& folder) {
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FailureReason::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
        return FailureReason::OutputFolderNotWritable;
    case ENAMETOOLONG:
        return FailureReason::NameTooLong;
    default:
        break;
    }
    struct statvfs info;
    if (!folder.empty() && ::statvfs(folder.c_str(), &info) == 0 && info.f_bavail == 0) {
        return FailureReason::DiskFull;
    }
    return nullptr;
}

// A name for a temporary file or folder beside the outputs in folder
// (with its trailing '/'): ".qvx-", six random letters or digits, and
// extension. The caller creates it exclusively and tries again on EEXIST.
inline std::string temporaryNameIn(const std::string& folder, const std::string& extension) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string name = folder + ".qvx-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name + extension;
}

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file for finalPath (discarding an earlier one).
    // False when none could be made; errorNumber() tells why.
    bool create(const std::string& finalPath) {
        discard();
        finalPath_ = finalPath;
        const std::string folder = outputFolderPart(finalPath);
        const size_t slash = finalPath.rfind('/');
        const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
        const size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
        errorNumber_ = EEXIST;
        for (int attempt = 0; attempt < 100 && errorNumber_ == EEXIST; ++attempt) {
            const std::string candidate = temporaryNameIn(folder, extension);
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                errorNumber_ = errno;
                continue;
            }
            ::close(fd);
            temporaryPath_ = candidate;
            note_ = TemporaryNote(candidate, false);
            errorNumber_ = 0;
            return true;
        }
        return false;
    }

    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& finalPath() const { return finalPath_; }
    bool isOpen() const { return !temporaryPath_.empty(); }

    // Flushes the written file to the disk and renames it to the final
    // name. False (the temporary file removed) when that fails.
    bool commit() {
        if (temporaryPath_.empty()) return false;
        bool ok = true;
        const int fd = ::open(temporaryPath_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) ok = false;
        if (!ok) errorNumber_ = errno;
        if (fd >= 0) ::close(fd);
        if (ok && ::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
            errorNumber_ = errno;
            ok = false;
        }
        if (!ok) {
            discard();
            return false;
        }
        temporaryPath_.clear();
        note_.release();
        return true;
    }

    // Removes the temporary file, if one is left.
    void discard() {
        if (temporaryPath_.empty()) return;
        const int saved = errno;
        ::unlink(temporaryPath_.c_str());
        errno = saved;
        temporaryPath_.clear();
        note_.release();
    }

    // The error number of the last failure of create() or commit().
    int errorNumber() const { return errorNumber_; }
    // The reason of that failure (writeFailureReason).
    const char* failureReason() const {
        return writeFailureReason(errorNumber_, outputFolderPart(finalPath_));
    }

private:
    std::string finalPath_;
    std::string temporaryPath_;
    TemporaryNote note_;
    int errorNumber_ = 0;
};
