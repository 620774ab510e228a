#include "WindowTestSupport.h"

#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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

void movePointerQuickly(const wxPoint& from, const wxPoint& to, int steps) {
    // From a connection to the X server of its own and a thread of its
    // own, as a hand on a real mouse: the program handles the moves as they
    // come, while the pointer is still on its way.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "no connection to the X server";
        return;
    }
    steps = std::max(steps, 1);
    std::atomic<bool> moved{false};
    std::thread hand([&] {
        for (int step = 0; step <= steps; ++step) {
            const wxPoint at = from + (to - from) * step / steps;
            XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        XSync(display, False);
        moved = true;
    });
    while (!moved) {
        pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    hand.join();
    XCloseDisplay(display);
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
