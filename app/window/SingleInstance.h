// The single-instance lock: one running copy of the program per user. The
// lock is an exclusive advisory lock (flock) on "<name>.lock" in
// $XDG_RUNTIME_DIR (else "/tmp/<name>-<uid>.lock"); the system drops it when
// the process ends, however it ends, so a crashed copy never blocks the next.
#pragma once

#include <string>

class SingleInstanceLock {
public:
    // name: the application's name (the executable's file name without its
    // extension).
    explicit SingleInstanceLock(const std::string& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process holds the lock (no other copy runs).
    bool acquired() const { return acquired_; }
    const std::string& path() const { return path_; }

    // The lock file's path for a name.
    static std::string lockPath(const std::string& name);

private:
    std::string path_;
    int fd_ = -1;
    bool acquired_ = false;
};

// The executable's file name without its extension ("quorivex").
std::string applicationName();
