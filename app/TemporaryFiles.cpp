#include "TemporaryFiles.h"

#include <cerrno>
#include <csignal>

namespace {

void removeTemporaryFilesAndEnd(int signal) {
    const int saved = errno;
    programTemporaryFiles.removeAll();
    errno = saved;
    // The handler was reset to the default on entry (SA_RESETHAND): the
    // signal raised again ends the process once the handler returns.
    ::raise(signal);
}

}  // namespace

void removeTemporaryFilesOnSignals() {
    for (int signal : {SIGTERM, SIGINT}) {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = removeTemporaryFilesAndEnd;
        sigemptyset(&action.sa_mask);
        // The other signal waits while the notes are removed.
        sigaddset(&action.sa_mask, SIGTERM);
        sigaddset(&action.sa_mask, SIGINT);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}
