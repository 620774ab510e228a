// The update check: fetches a short text holding the number of the latest
// version and compares it with our own (the build's version).
//
// The fetch is made safe: the address is a setting ([Settings] updateurl,
// HTTPS by default; only http and https are accepted, no redirects), the
// whole transfer has a time-out of a few seconds, the body may hold at most
// kMaxBody bytes, the answer counts only with status 200, and it runs on a
// thread of its own so that the window never waits for it. A newer version
// is offered as a link to the download web page, never to a program.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace UpdateCheck {

// The program's version, from the build (the project's version).
constexpr char kOwnVersionText[] = QVX_VERSION;
constexpr float kOwnVersion =
    static_cast<float>(QVX_VERSION_MAJOR) +
    static_cast<float>(QVX_VERSION_MINOR) / (QVX_VERSION_MINOR < 10 ? 10.0f : 100.0f);
// What the update dialog shows for the latest version when the check
// failed.
constexpr char kUnknownVersionText[] = "unknown";
constexpr size_t kMaxBody = 64;
constexpr long kDefaultTimeoutMs = 5000;

extern const char kDefaultAddress[];   // the version file on the maker's server
extern const char kDownloadPage[];     // the download web page
extern const char kHomePage[];
extern const char kSupportMail[];      // the support mailbox, as shown

// [Settings] updateurl, or the default address when it is missing or empty.
std::string loadAddress(const std::string& settingsPath);

// The number at the start of a version text as the C library's atof reads
// it (blanks skipped, the longest leading decimal number, 0 when there is
// none), without regard to the locale; a value that is not finite counts
// as 0.
float parseVersion(std::string_view text);

// "v %0.1f" of a version, without regard to the locale.
std::string versionText(float version);

// Fetches and parses the version text; nothing when the server cannot be
// reached, the time is up, the status is not 200, the body is larger than
// kMaxBody or cancel became true.
std::optional<float> fetchLatestVersion(const std::string& address, long timeoutMs,
                                        const std::atomic<bool>* cancel = nullptr);

// What the update dialog shows for a fetch's result.
struct Report {
    std::string ownVersion;     // "v 5.0", the build's version
    std::string latestVersion;  // "v 5.1", "unknown" when the fetch failed
    std::string resultLine;
    bool newer = false;         // the download link is shown
    std::string downloadAddress;
};
Report describe(std::optional<float> latest);

// One check on a thread of its own. The callback runs on that thread when
// the check ends (not when it was cancelled). The destructor cancels a
// running check and waits for its thread, which sees the cancel within a
// twentieth of a second at any stage of the transfer.
class Checker {
public:
    Checker() = default;
    ~Checker();
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    void start(const std::string& address, long timeoutMs,
               std::function<void(std::optional<float>)> done);
    void cancel() { cancel_ = true; }

private:
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

}  // namespace UpdateCheck
