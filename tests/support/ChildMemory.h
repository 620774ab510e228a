// How much memory a piece of work really takes: it runs in a child process,
// whose peak resident size the kernel reports when it ends.
#pragma once

#include <functional>
#include <optional>

namespace qvxtest {

// Growth of the resident memory, in KiB, while fn runs in a child process:
// the child's peak less what was resident in it when it started. Nothing
// when fn returns false or the child fails. The measure is approximate by
// a few megabytes: the pages of the program's code that fn runs count too.
std::optional<long> childPeakGrowthKb(const std::function<bool()>& fn);

// The minor page faults of a child process that runs fn: how many pages of
// fresh memory it touched (a count of work done, not of time). Nothing when
// fn returns false or the child fails.
std::optional<long> childMinorFaults(const std::function<bool()>& fn);

}  // namespace qvxtest
