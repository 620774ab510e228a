#include "WindowTestSupport.h"

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

bool g_ready = false;

class WindowTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(WindowTestApp);

namespace qvxtest {

bool windowSystemReady() { return g_ready; }

void pumpEvents() {
    if (!wxTheApp) return;
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

// Runs moves (fake pointer events through a connection to the X server of
// its own) on a thread of its own, as a hand on a real mouse: the program
// handles the events as they come, while the hand is still moving.
void byHand(const std::function<void(Display*)>& moves) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "no connection to the X server";
        return;
    }
    std::atomic<bool> done{false};
    std::thread hand([&] {
        moves(display);
        XSync(display, False);
        done = true;
    });
    while (!done) {
        pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    hand.join();
    XCloseDisplay(display);
}

void moveTo(Display* display, const wxPoint& at) {
    XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
    XFlush(display);
}

}  // namespace

void movePointerQuickly(const wxPoint& from, const wxPoint& to, int steps) {
    steps = std::max(steps, 1);
    byHand([&](Display* display) {
        for (int step = 0; step <= steps; ++step) {
            moveTo(display, from + (to - from) * step / steps);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
}

void movePointerAndClick(const wxPoint& to, int button, std::chrono::milliseconds delay,
                         const wxPoint& drift) {
    byHand([&](Display* display) {
        moveTo(display, to);
        std::this_thread::sleep_for(delay);
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
        XFlush(display);
        for (int step = 1; step <= 3; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            moveTo(display, to + drift * step / 3);
        }
    });
}

FakeServices::FakeServices()
    : services{messages, dialogs, shell, power, links, home.file("Settings.ini"),
               [this] { ++exits; }} {}

}  // namespace qvxtest

// The window tests' own entry: wxWidgets is started once for all tests when
// a display is there; listing the tests needs no display.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    bool listing = GTEST_FLAG_GET(list_tests);
    const char* display = std::getenv("DISPLAY");
    // A failed wxWidgets check fails the running test instead of opening
    // a dialog.
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                          const wxString& message) {
        ADD_FAILURE_AT(file.utf8_str().data(), line)
            << "wxWidgets check failed: " << cond.utf8_str().data() << " "
            << message.utf8_str().data();
    });
    if (!listing && display && *display) {
        g_ready = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
    }
    int result = RUN_ALL_TESTS();
    if (g_ready) {
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    return result;
}
