// ScopeGuard: runs an action when a scope is left, on a normal return and on
// an exception alike, unless it was dismissed. Used where ownership is handed
// on part-way (the guard is dismissed once the new owner has the object) and
// where a half-built object must be torn down because its constructor threw.
#pragma once

#include <exception>
#include <utility>

template <class Action>
class ScopeGuard {
public:
    explicit ScopeGuard(Action action) : action_(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() {
        if (armed_) action_();
    }
    // The scope succeeded: the action does not run.
    void dismiss() { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

// UnwindGuard: runs its action only when the scope is left by an exception,
// never on a normal return. A constructor that throws leaves no destructor to
// run, so its guard tears down what the constructor had built.
template <class Action>
class UnwindGuard {
public:
    explicit UnwindGuard(Action action)
        : action_(std::move(action)), pending_(std::uncaught_exceptions()) {}
    UnwindGuard(const UnwindGuard&) = delete;
    UnwindGuard& operator=(const UnwindGuard&) = delete;
    ~UnwindGuard() {
        if (std::uncaught_exceptions() > pending_) action_();
    }

private:
    Action action_;
    int pending_;
};
