#include "support/FileOpenCounter.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace qvxtest {

FileOpenCounter::FileOpenCounter(const std::string& path) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes are watched too: inotify merges an event into an identical
    // one not yet read, so open, close, open reads as two opens only when
    // the close stands between them.
    if (fd >= 0) watch = inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE);
}

FileOpenCounter::~FileOpenCounter() {
    if (fd >= 0) close(fd);
}

int FileOpenCounter::opens() {
    if (watch < 0) return seen;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t pos = 0; pos < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
            if (event->mask & IN_OPEN) ++seen;
            pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return seen;
}

}  // namespace qvxtest
