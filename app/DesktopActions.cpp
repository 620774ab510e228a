/*
 * Carries out power, session and open requests by starting system tools directly and waiting for
 * each to end. Every request ends in runProgram, which returns silently when the tool is missing
 * or cannot start, so no result reaches the caller. Open requests first pass a check for a PDF
 * file or a folder, then go on with an absolute path.
 */
#include "DesktopActions.h"

#include "PathHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs argv[0] (an absolute path) with argv, waits for it and ignores its
// result. Its standard input is /dev/null.
void runProgram(const std::vector<std::string>& args) {
    if (args.empty() || access(args[0].c_str(), X_OK) != 0) return;
    // The pointers refer to the strings in args, which outlive the spawn, and the array must end
    // with a null pointer.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return;
    int status = 0;
    // A signal can interrupt the wait with EINTR; waiting again keeps the ended child from staying
    // a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void systemctl(const char* verb) {
    runProgram({"/usr/bin/systemctl", "--check-inhibitors=yes", verb});
}

// The absolute form of path, so that no program takes it for an option or
// an address.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return std::string();
    std::string result = std::string(cwd) + "/" + path;
    std::free(cwd);
    return result;
}

void openWithDesktop(const std::string& path) {
    std::string absolute = absolutePath(path);
    if (absolute.empty()) return;
    if (access("/usr/bin/xdg-open", X_OK) == 0) {
        runProgram({"/usr/bin/xdg-open", absolute});
    } else {
        runProgram({"/usr/bin/gio", "open", absolute});
    }
}

}  // namespace

bool isPdfFile(const std::string& path) {
    if (!fileExists(path.c_str())) return false;
    std::string extension = splitPath(path).extension;
    // The length test is needed because strncasecmp compares only four characters: ".pdfx" would
    // match without it.
    if (extension.size() != 4 || strncasecmp(extension.c_str(), ".pdf", 4) != 0) return false;
    // O_NONBLOCK keeps the open from hanging should the path name a FIFO by now.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[1024];
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    // Covers a failed read too: -1 must not reach the cast to size_t, where it would become a huge
    // length.
    if (n < 5) return false;
    return memmem(head, static_cast<size_t>(n), "%PDF-", 5) != nullptr;
}

void SystemPowerActions::powerOff() { systemctl("poweroff"); }
void SystemPowerActions::reboot() { systemctl("reboot"); }
void SystemPowerActions::suspend() { systemctl("suspend"); }

void SystemPowerActions::endSession() {
    runProgram({"/usr/bin/gdbus", "call", "--system", "--dest", "org.freedesktop.login1",
                "--object-path", "/org/freedesktop/login1/session/auto", "--method",
                "org.freedesktop.login1.Session.Terminate"});
}

void SystemDesktopShell::openPdf(const std::string& path) {
    if (isPdfFile(path)) openWithDesktop(path);
}

void SystemDesktopShell::openFolder(const std::string& path) {
    if (folderExists(path.c_str())) openWithDesktop(path);
}
