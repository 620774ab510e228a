#include "UpdateCheck.h"

#include "IniFile.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include <curl/curl.h>

namespace UpdateCheck {

// The maker's server (a reserved name until the product has its own; the
// update address is a setting).
const char kDefaultAddress[] = "https://www.kestrova.example/update/quorivex.txt";
const char kDownloadPage[] = "https://www.kestrova.example/quorivex.html#download";
const char kHomePage[] = "https://www.kestrova.example/quorivex.html";
const char kSupportMail[] = "support@kestrova.example";

std::string loadAddress(const std::string& settingsPath) {
    std::string address = IniFile::load(settingsPath).readString("Settings", "updateurl", "");
    return address.empty() ? std::string(kDefaultAddress) : address;
}

float parseVersion(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    text.remove_prefix(i);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                  std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0f;
    float version = static_cast<float>(negative ? -value : value);
    return std::isfinite(version) ? version : 0.0f;
}

std::string versionText(float version) {
    char digits[64];
    auto result = std::to_chars(digits, digits + sizeof digits, version, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) return "v 0.0";
    return "v " + std::string(digits, result.ptr);
}

namespace {

struct Transfer {
    std::string body;
    bool tooLarge = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (transfer->body.size() + bytes > kMaxBody) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer with an error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// How often a running transfer looks at its cancel flag.
constexpr long kCancelPollMs = 50;

std::once_flag curlReady;

}  // namespace

std::optional<float> fetchLatestVersion(const std::string& address, long timeoutMs,
                                        const std::atomic<bool>* cancel) {
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return std::nullopt;
    CURLM* multi = curl_multi_init();
    if (!multi) {
        curl_easy_cleanup(curl);
        return std::nullopt;
    }
    Transfer transfer;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorivex");
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // A name lookup still running when the transfer ends is left to end by
    // itself: ending a cancelled check never waits for the resolver.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_multi_add_handle(multi, curl);
    // The transfer is driven here rather than by curl_easy_perform, so that
    // a cancel is seen within a poll interval at every stage (looking up,
    // connecting, waiting for the answer), not at libcurl's pace of about a
    // second.
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        if (cancel && cancel->load()) break;
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            code = CURLE_RECV_ERROR;  // unless the transfer's own result says otherwise
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) code = message->data.result;
            }
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    if (code != CURLE_OK || status != 200 || transfer.tooLarge) return std::nullopt;
    return parseVersion(transfer.body);
}

Report describe(std::optional<float> latest) {
    Report report;
    // Our version as the build names it, the same text the about panel
    // shows.
    report.ownVersion = std::string("v ") + kOwnVersionText;
    if (!latest) {
        // No version was learnt: none is shown as if it were one.
        report.latestVersion = kUnknownVersionText;
        report.resultLine = "Cannot connect to remote server.";
        return report;
    }
    report.latestVersion = versionText(*latest);
    if (*latest > kOwnVersion) {
        report.resultLine = "Download latest version:";
        report.newer = true;
        report.downloadAddress = kDownloadPage;
    } else {
        report.resultLine = "You are running the latest version.";
    }
    return report;
}

Checker::~Checker() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

void Checker::start(const std::string& address, long timeoutMs,
                    std::function<void(std::optional<float>)> done) {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
    cancel_ = false;
    // libcurl's global set-up is made here, on the caller's thread, before
    // any transfer thread exists.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    thread_ = std::thread([this, address, timeoutMs, done = std::move(done)] {
        std::optional<float> latest = fetchLatestVersion(address, timeoutMs, &cancel_);
        if (!cancel_ && done) done(latest);
    });
}

}  // namespace UpdateCheck
