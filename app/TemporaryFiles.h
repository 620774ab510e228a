// TemporaryFiles: the temporary files and folders a run writes before its
// outputs take their names (OutputFile, the HTML staging folder) or while
// it hands pages on (the spilled page bitmap, the external converter's
// TIFF), noted while they exist, so that a run ended by SIGTERM or SIGINT
// removes them as Stop does, instead of leaving a hidden file of hundreds of
// megabytes in the output folder.
//
// The notes live in fixed slots of fixed size, so that the signal handler
// reads them with atomic operations only and removes them with unlink,
// rmdir and the raw directory calls, all of which may be made in a handler.
// A path that does not fit a slot, or one past the last free slot, is not
// noted: after a signal it stays behind, as every file did before.
//
// Header-only: the conversion modules note their files too. A module has
// its own copy of this code; the converter hands it its registry when it
// loads the module (the module entry useTemporaryFileRegistry), so that the
// one handler sees every note.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

class TemporaryFileRegistry {
public:
    static constexpr int kSlots = 32;
    static constexpr size_t kPathBytes = 4096;

    // Notes a temporary file, or with folder a folder whose entries are all
    // temporary too. Returns the note's slot, or -1 when it was not noted.
    int add(const std::string& path, bool folder) {
        if (path.empty() || path.size() >= kPathBytes) return -1;
        for (int i = 0; i < kSlots; ++i) {
            Slot& slot = slots_[i];
            int expected = Free;
            if (!slot.state.compare_exchange_strong(expected, Filling)) continue;
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.folder = folder;
            slot.state.store(Noted);
            return i;
        }
        return -1;
    }

    // Forgets a note once its file has been renamed into place or removed.
    // A note the handler has begun to remove stays taken: the process is
    // ending.
    void remove(int slot) {
        if (slot < 0 || slot >= kSlots) return;
        int expected = Noted;
        slots_[slot].state.compare_exchange_strong(expected, Free);
    }

    // Removes every noted file and folder now, with calls that may be made
    // in a signal handler. A folder loses its entries (and empty folders
    // among them), then itself.
    void removeAll() {
        for (Slot& slot : slots_) {
            int expected = Noted;
            if (!slot.state.compare_exchange_strong(expected, Removing)) continue;
            if (slot.folder) {
                removeFolderNow(slot.path);
            } else {
                ::unlink(slot.path);
            }
        }
    }

    // The notes held now.
    int count() const {
        int notes = 0;
        for (const Slot& slot : slots_) notes += slot.state.load() == Noted ? 1 : 0;
        return notes;
    }

private:
    enum : int { Free, Filling, Noted, Removing };
    struct Slot {
        std::atomic<int> state{Free};
        bool folder = false;
        char path[kPathBytes] = {};
    };
    static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

    static void removeFolderNow(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            // The folder is read again from its start after a pass that
            // removed something, since entries go while it is read; a few
            // passes at most.
            alignas(8) char buffer[4096];
            for (int pass = 0; pass < 8; ++pass) {
                bool removed = false;
                ::lseek(fd, 0, SEEK_SET);
                for (;;) {
                    const ssize_t length = ::getdents64(fd, buffer, sizeof buffer);
                    if (length <= 0) break;
                    for (ssize_t at = 0; at < length;) {
                        unsigned short recordLength = 0;
                        std::memcpy(&recordLength, buffer + at + offsetof(struct dirent64, d_reclen),
                                    sizeof recordLength);
                        if (recordLength == 0) break;
                        const char* name = buffer + at + offsetof(struct dirent64, d_name);
                        at += recordLength;
                        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                        if (::unlinkat(fd, name, 0) == 0 || ::unlinkat(fd, name, AT_REMOVEDIR) == 0) {
                            removed = true;
                        }
                    }
                }
                if (!removed) break;
            }
            ::close(fd);
        }
        ::rmdir(path);
    }

    Slot slots_[kSlots];
};

// The registry of this program (or of this module, until the program hands
// it its own). Constant-initialised: the signal handler never meets it
// half-made.
inline constinit TemporaryFileRegistry programTemporaryFiles;
inline constinit std::atomic<TemporaryFileRegistry*> handedTemporaryFiles{nullptr};

// The registry notes go to: the one a module was handed, else this
// program's.
inline TemporaryFileRegistry& temporaryFiles() {
    TemporaryFileRegistry* handed = handedTemporaryFiles.load();
    return handed ? *handed : programTemporaryFiles;
}

// A note held for the life of the object (or until release()).
class TemporaryNote {
public:
    TemporaryNote() = default;
    TemporaryNote(const std::string& path, bool folder) : slot_(temporaryFiles().add(path, folder)) {}
    ~TemporaryNote() { release(); }
    TemporaryNote(TemporaryNote&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    TemporaryNote& operator=(TemporaryNote&& other) noexcept {
        if (this != &other) {
            release();
            slot_ = other.slot_;
            other.slot_ = -1;
        }
        return *this;
    }
    TemporaryNote(const TemporaryNote&) = delete;
    TemporaryNote& operator=(const TemporaryNote&) = delete;
    void release() {
        temporaryFiles().remove(slot_);
        slot_ = -1;
    }

private:
    int slot_ = -1;
};

// Makes SIGTERM and SIGINT remove the noted files and folders and then end
// the process as the signal would have (its default action), so that the
// process's parent sees how it ended. A signal the process ignores (one
// started under nohup, say) stays ignored. The program and the tools that
// convert call it once at their start.
void removeTemporaryFilesOnSignals();
