#include "support/ChildMemory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace qvxtest {

namespace {

// Runs fn in a child process; its resource usage when it succeeded.
std::optional<struct rusage> runInChild(const std::function<bool()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) _exit(fn() ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return usage;
}

}  // namespace

std::optional<long> childPeakGrowthKb(const std::function<bool()>& fn) {
    std::ifstream statm("/proc/self/statm");
    long sizePages = 0, residentPages = 0;
    statm >> sizePages >> residentPages;
    const long residentKb = residentPages * (sysconf(_SC_PAGESIZE) / 1024);
    const std::optional<struct rusage> usage = runInChild(fn);
    if (!usage) return std::nullopt;
    return usage->ru_maxrss - residentKb;
}

std::optional<long> childMinorFaults(const std::function<bool()>& fn) {
    const std::optional<struct rusage> usage = runInChild(fn);
    if (!usage) return std::nullopt;
    return usage->ru_minflt;
}

}  // namespace qvxtest
