// The program itself on the virtual display: it starts with its main
// window, a second start ends at once without a word, and a screenshot of
// the main window after the start is written into the build tree
// (window-screenshots/main-window.png).
#include "PathHelpers.h"
#include "WindowTestSupport.h"
#include "support/ImageReadBack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The program started with its settings, lock and home in a scratch
// folder, its output going to a file there; ended (by its id) when the
// object goes.
class RunningProgram {
public:
    RunningProgram(const qvxtest::TempDir& home, const std::string& outputName) {
        output_ = home.file(outputName);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("QUORIVEX_HOME", home.path().c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
            setenv("HOME", home.path().c_str(), 1);
            int fd = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execl(QVX_PROGRAM, QVX_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~RunningProgram() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    // Waits up to limit for the program to end; its exit status, or -1
    // when it is still running (or ended by a signal).
    int waitForExit(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    std::string output() const { return qvxtest::readFile(output_); }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string output_;
};

// Where the centred 773 x 530 window sits on the 1280 x 1024 screen.
const int kLeft = (1280 - 773) / 2;
const int kTop = (1024 - 530) / 2;

struct Rgb {
    int r, g, b;
};
Rgb pixel(const qvxtest::ReadBack& image, int x, int y) {
    const std::vector<uint8_t>& rgb = image.rgb.front();
    size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}
bool isSkin(Rgb c) { return c.g > c.r && c.g > c.b && c.g < 140; }
bool isWhite(Rgb c) { return c.r > 245 && c.g > 245 && c.b > 245; }

// Takes screenshots of the display until the main window's title bar is
// there; the last screenshot's file, empty when the window never came.
std::string waitForWindow(const std::string& file, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        qvxtest::CommandResult shot = qvxtest::runCommand({"import", "-window", "root", file});
        if (shot.exitCode == 0) {
            qvxtest::ReadBack image = qvxtest::readBack(file);
            if (image.ok && image.width == 1280 && image.height == 1024 &&
                isSkin(pixel(image, kLeft + 400, kTop + 45)) &&
                isWhite(pixel(image, kLeft + 175, kTop + 64))) {
                return file;
            }
        }
        std::this_thread::sleep_for(250ms);
    }
    return std::string();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        QVX_REQUIRE_REFERENCE(display && *display, "an X display (Xvfb)");
        QVX_REQUIRE_REFERENCE(qvxtest::haveTool("import"), "ImageMagick's import");
        QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "python3-pil");
    }
};

TEST_F(ProgramTest, SecondStartEndsAtOnceWithoutAWord) {
    qvxtest::TempDir home;
    RunningProgram first(home, "first.txt");
    ASSERT_TRUE(first.started());
    ASSERT_FALSE(waitForWindow(home.file("screen.png"), 180s).empty()) << first.output();
    RunningProgram second(home, "second.txt");
    // It ends by itself, with status 0; the bound only keeps a hang from
    // holding the test (generous: a busy machine starts programs slowly).
    EXPECT_EQ(second.waitForExit(180s), 0);
    EXPECT_EQ(second.output(), "");
    // The first copy still runs.
    EXPECT_EQ(first.waitForExit(100ms), -1);
}

TEST_F(ProgramTest, ScreenshotOfTheMainWindowAfterStart) {
    qvxtest::TempDir home;
    RunningProgram program(home, "program.txt");
    std::string screen = waitForWindow(home.file("screen.png"), 180s);
    ASSERT_FALSE(screen.empty()) << program.output();
    // The window's own rectangle, kept in the build tree.
    std::string folder = std::string(QVX_BINARY_DIR) + "/window-screenshots";
    std::filesystem::create_directories(folder);
    std::string shot = folder + "/main-window.png";
    std::string crop = "773x530+" + std::to_string(kLeft) + "+" + std::to_string(kTop);
    ASSERT_EQ(qvxtest::runCommand({"convert", screen, "-crop", crop, "+repage", shot}).exitCode, 0);
    qvxtest::ReadBack image = qvxtest::readBack(shot);
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.width, 773);
    ASSERT_EQ(image.height, 530);
    // The three tab images on the left strip, the marker of tab 1, the
    // white panel frame and the list's white body.
    for (int tab = 0; tab < 3; ++tab) {
        int top = 49 + tab * 49;
        EXPECT_TRUE(isSkin(pixel(image, 20, top + 5))) << tab;
    }
    EXPECT_TRUE(isWhite(pixel(image, 167, 71)));
    EXPECT_FALSE(isWhite(pixel(image, 167, 120)));  // no marker at tab 2
    EXPECT_TRUE(isWhite(pixel(image, 175, 64)));
    EXPECT_TRUE(isWhite(pixel(image, 400, 200)));
    // The caption text draws in the caption colour somewhere in its box.
    bool captionColour = false;
    for (int y = 8; y < 29 && !captionColour; ++y) {
        for (int x = 30; x < 120; ++x) {
            Rgb c = pixel(image, x, y);
            if (c.r > 180 && c.g > 210 && c.b > 120 && c.b < 190) captionColour = true;
        }
    }
    EXPECT_TRUE(captionColour);
}

}  // namespace
