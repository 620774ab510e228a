#include "support/ChildMemory.h"

#include <sys/mman.h>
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
    // The child's own resident size when it starts, not the parent's: a
    // child does not inherit the mapped pages of the program's files (they
    // are mapped again as it touches them), so the parent's count would
    // hide as much growth as the page cache happens to hold of them.
    void* shared = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
    if (shared == MAP_FAILED) return std::nullopt;
    long* startKb = static_cast<long*>(shared);
    *startKb = 0;
    const std::optional<struct rusage> usage = runInChild([&] {
        std::ifstream statm("/proc/self/statm");
        long sizePages = 0, residentPages = 0;
        statm >> sizePages >> residentPages;
        *startKb = residentPages * (sysconf(_SC_PAGESIZE) / 1024);
        return fn();
    });
    const long start = *startKb;
    munmap(shared, sizeof(long));
    if (!usage) return std::nullopt;
    return usage->ru_maxrss - start;
}

std::optional<long> childMinorFaults(const std::function<bool()>& fn) {
    const std::optional<struct rusage> usage = runInChild(fn);
    if (!usage) return std::nullopt;
    return usage->ru_minflt;
}

}  // namespace qvxtest
