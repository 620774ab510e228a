// The update check against a web server of the test on 127.0.0.1: the
// version texts, a missing file, an oversized body and a server that never
// answers, and the check running beside its caller.
#include "UpdateCheck.h"

#include "IniFile.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace {

using qvxtest::LocalHttpServer;
using qvxtest::ScopedEnv;

// The local server is reached directly, whatever proxy the machine names.
struct NoProxy {
    ScopedEnv a{"http_proxy", std::nullopt}, b{"HTTP_PROXY", std::nullopt},
        c{"all_proxy", std::nullopt}, d{"ALL_PROXY", std::nullopt};
};

}  // namespace

TEST(UpdateCheck, VersionTextAndReport) {
    EXPECT_FLOAT_EQ(UpdateCheck::parseVersion("  5.2 beta"), 5.2f);
    EXPECT_FLOAT_EQ(UpdateCheck::parseVersion("5"), 5.0f);
    EXPECT_FLOAT_EQ(UpdateCheck::parseVersion("<html>"), 0.0f);
    EXPECT_FLOAT_EQ(UpdateCheck::parseVersion(""), 0.0f);
    EXPECT_FLOAT_EQ(UpdateCheck::parseVersion("1e999"), 0.0f);
    EXPECT_EQ(UpdateCheck::versionText(5.04f), "v 5.0");
    EXPECT_EQ(UpdateCheck::describe(5.04f).latestVersion, "v 5.0");
    EXPECT_TRUE(UpdateCheck::describe(5.04f).newer);
    UpdateCheck::Report failed = UpdateCheck::describe(std::nullopt);
    // Our version is the build's; a check that failed names no version.
    EXPECT_EQ(failed.ownVersion, "v " QVX_VERSION);
    EXPECT_EQ(failed.latestVersion, "unknown");
    EXPECT_EQ(failed.resultLine, "Cannot connect to remote server.");
    EXPECT_FALSE(failed.newer);
    // The download link is a web page, never a program.
    UpdateCheck::Report newer = UpdateCheck::describe(5.1f);
    EXPECT_EQ(newer.resultLine, "Download latest version:");
    EXPECT_EQ(newer.downloadAddress.rfind("https://", 0), 0u);
    EXPECT_EQ(newer.downloadAddress.find(".exe"), std::string::npos);
}

TEST(UpdateCheck, AddressIsASettingWithAnHttpsDefault) {
    qvxtest::TempDir dir;
    std::string path = dir.file("Settings.ini");
    EXPECT_EQ(UpdateCheck::loadAddress(path).rfind("https://", 0), 0u);
    qvxtest::writeFile(path, "[Settings]\nupdateurl=http://127.0.0.1:1/v.txt\n");
    EXPECT_EQ(UpdateCheck::loadAddress(path), "http://127.0.0.1:1/v.txt");
}

TEST(UpdateCheck, AnswersOfALocalServer) {
    LocalHttpServer server;
    QVX_REQUIRE_REFERENCE(server.running(), "Python's http.server");
    NoProxy noProxy;
    struct Case {
        const char* path;
        std::optional<float> version;  // nothing: the fetch fails
        const char* resultLine;
    };
    const Case cases[] = {
        {"/newer", 5.2f, "Download latest version:"},
        {"/tiny", 5.04f, "Download latest version:"},
        {"/equal", 5.0f, "You are running the latest version."},
        {"/older", 4.9f, "You are running the latest version."},
        {"/garbage", 0.0f, "You are running the latest version."},
        {"/missing", std::nullopt, "Cannot connect to remote server."},
        {"/big", std::nullopt, "Cannot connect to remote server."},
        {"/stream", std::nullopt, "Cannot connect to remote server."},
        {"/hang", std::nullopt, "Cannot connect to remote server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<float> latest = UpdateCheck::fetchLatestVersion(server.url(c.path), 1500);
        ASSERT_EQ(latest.has_value(), c.version.has_value());
        if (latest) {
            EXPECT_FLOAT_EQ(*latest, *c.version);
        }
        EXPECT_EQ(UpdateCheck::describe(latest).resultLine, c.resultLine);
    }
    // Only web addresses are fetched.
    EXPECT_FALSE(UpdateCheck::fetchLatestVersion("file:///etc/hostname", 1500).has_value());
}

// The check runs on a thread of its own: start() comes back while the
// server has not answered, the answer arrives later by the callback, and a
// check that is dropped is cancelled.
TEST(UpdateCheck, CheckerRunsBesideItsCaller) {
    LocalHttpServer server;
    QVX_REQUIRE_REFERENCE(server.running(), "Python's http.server");
    NoProxy noProxy;
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::optional<float> result = 1.0f;
    {
        UpdateCheck::Checker checker;
        checker.start(server.url("/hang"), 1500, [&](std::optional<float> latest) {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            result = latest;
            changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            EXPECT_EQ(calls, 0);  // the never-answering server holds the thread, not us
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return calls > 0; }));
        }
        EXPECT_FALSE(result.has_value());  // the time-out ended it

        checker.start(server.url("/newer"), 1500, [&](std::optional<float> latest) {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            result = latest;
            changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return calls > 1; }));
        ASSERT_TRUE(result.has_value());
        EXPECT_FLOAT_EQ(*result, 5.2f);
    }
    // Dropped while the server hangs: no answer comes, and the destructor
    // does not wait for the time-out.
    {
        UpdateCheck::Checker checker;
        checker.start(server.url("/hang"), 60000, [&](std::optional<float>) { ++calls; });
    }
    EXPECT_EQ(calls, 2);
}
