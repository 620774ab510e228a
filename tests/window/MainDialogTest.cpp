// The main window: its size and panel frame, hover images, tab switching,
// the refusal of tab switches and of closing while a conversion runs, and
// Enter and Escape swallowed.
#include "FileListPanelWindow.h"
#include "MainDialog.h"
#include "WindowTestSupport.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qvxtest::FakeServices;

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVX_REQUIRE_DISPLAY();
        fakes = std::make_unique<FakeServices>();
        window = new MainDialog(fakes->services, true);
        window->Show();
        qvxtest::pumpEvents();
    }
    void TearDown() override {
        if (window) {
            window->onConvertingChanged(0);
            window->Destroy();
            qvxtest::pumpEvents();
        }
    }
    static wxPoint centre(MainDialog::HotArea area) {
        wxRect r = MainDialog::hotRect(area);
        return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
    }

    // A second main window, shown, whose message boxes are the program's
    // real ones (the other services stay fakes); the test destroys it.
    // The window keeps a reference to its services: they live in the test.
    MainDialog* showWithRealBoxes() {
        realServices = std::make_unique<WindowServices>(WindowServices{
            realBoxes, fakes->dialogs, fakes->shell, fakes->power, fakes->links,
            fakes->services.settingsPath, [] {}});
        auto* shown = new MainDialog(*realServices, true);
        shown->Show();
        qvxtest::pumpEvents();
        return shown;
    }

    std::unique_ptr<FakeServices> fakes;
    SystemMessageBoxes realBoxes;
    std::unique_ptr<WindowServices> realServices;
    MainDialog* window = nullptr;
};

TEST_F(MainDialogTest, DesignSizeCaptionAndPanelFrame) {
    EXPECT_EQ(window->GetClientSize(), wxSize(773, 530));
    EXPECT_EQ(window->GetTitle(), "Quorivex");
    EXPECT_EQ(window->panelFrame()->GetRect(), wxRect(170, 59, 594, 456));
    EXPECT_EQ(MainDialog::hotRect(MainDialog::Tab3), wxRect(15, 146, 135, 33));
    // Tab 1 is current with the file list shown.
    EXPECT_EQ(window->currentTab(), 1);
    EXPECT_TRUE(window->fileListPanel().IsShown());
    EXPECT_FALSE(window->optionsPanel()->IsShown());
    EXPECT_FALSE(window->aboutPanel()->IsShown());
    EXPECT_EQ(window->fileListPanel().GetSize(), wxSize(594, 456));
}

TEST_F(MainDialogTest, DecoratedFallbackKeepsTheDesign) {
    // What the program shows where the desktop refuses a shaped window.
    auto* decorated = new MainDialog(fakes->services, false);
    decorated->Show();
    qvxtest::pumpEvents();
    EXPECT_FALSE(decorated->isShaped());
    EXPECT_EQ(decorated->GetClientSize(), wxSize(773, 530));
    EXPECT_EQ(decorated->panelFrame()->GetRect(), wxRect(170, 59, 594, 456));
    EXPECT_TRUE(decorated->fileListPanel().IsShown());
    decorated->Destroy();
    qvxtest::pumpEvents();
}

TEST_F(MainDialogTest, HoverImagesFollowThePointer) {
    window->mouseMovedTo(centre(MainDialog::CloseButton));
    EXPECT_TRUE(window->hoverShown(MainDialog::CloseButton));
    EXPECT_FALSE(window->hoverShown(MainDialog::MinimizeButton));
    window->mouseMovedTo(centre(MainDialog::Tab2));
    EXPECT_FALSE(window->hoverShown(MainDialog::CloseButton));
    EXPECT_TRUE(window->hoverShown(MainDialog::Tab2));
    window->mouseMovedTo(wxPoint(400, 300));
    for (auto area : {MainDialog::MinimizeButton, MainDialog::CloseButton, MainDialog::Tab1, MainDialog::Tab2,
                      MainDialog::Tab3}) {
        EXPECT_FALSE(window->hoverShown(area));
    }
}

// A quick move of the real pointer from the Convert button to a tab passes
// over others (to Options over About); the tab under the pointer when it
// stops is the one drawn highlighted, and no other.
TEST_F(MainDialogTest, QuickMoveHighlightsTheTabUnderThePointer) {
    wxWindow* convert = window->fileListPanel().control(FileListIds::Convert);
    const wxPoint start = convert->ClientToScreen(wxPoint(convert->GetSize().x / 2, convert->GetSize().y / 2));
    for (int round = 0; round < 4; ++round) {
        for (MainDialog::HotArea target : {MainDialog::Tab2, MainDialog::Tab1, MainDialog::Tab3}) {
            SCOPED_TRACE(std::to_string(round) + " tab " + std::to_string(target - MainDialog::Tab1 + 1));
            wxUIActionSimulator().MouseMove(start);
            ASSERT_TRUE(qvxtest::pumpUntil([&] { return wxGetMousePosition() == start; }, 60s));
            qvxtest::pumpEvents();
            qvxtest::movePointerQuickly(start, window->ClientToScreen(centre(target)));
            auto onlyTarget = [&] {
                for (auto area : {MainDialog::Tab1, MainDialog::Tab2, MainDialog::Tab3}) {
                    if (window->hoverShown(area) != (area == target)) return false;
                }
                return true;
            };
            EXPECT_TRUE(qvxtest::pumpUntil(onlyTarget, 5s))
                << window->hoverShown(MainDialog::Tab1) << window->hoverShown(MainDialog::Tab2)
                << window->hoverShown(MainDialog::Tab3);
        }
    }
}

TEST_F(MainDialogTest, TabsShowOnePanelAtATime) {
    window->leftReleasedAt(centre(MainDialog::Tab2));
    EXPECT_EQ(window->currentTab(), 2);
    EXPECT_TRUE(window->optionsPanel()->IsShown());
    EXPECT_FALSE(window->fileListPanel().IsShown());
    window->leftReleasedAt(centre(MainDialog::Tab3));
    EXPECT_EQ(window->currentTab(), 3);
    EXPECT_TRUE(window->aboutPanel()->IsShown());
    EXPECT_FALSE(window->optionsPanel()->IsShown());
    // The current tab again changes nothing; areas 4 and 5 are not tabs.
    window->leftReleasedAt(centre(MainDialog::Tab3));
    window->leftReleasedAt(centre(MainDialog::Tab4));
    EXPECT_EQ(window->currentTab(), 3);
    window->leftReleasedAt(centre(MainDialog::Tab1));
    EXPECT_TRUE(window->fileListPanel().IsShown());
    EXPECT_TRUE(fakes->messages.texts.empty());
}

TEST_F(MainDialogTest, WhileConvertingTabsAndCloseAreRefused) {
    window->onConvertingChanged(1);
    // Every tab, the current one included, and the close button.
    window->leftReleasedAt(centre(MainDialog::Tab2));
    window->leftReleasedAt(centre(MainDialog::Tab1));
    window->leftReleasedAt(centre(MainDialog::CloseButton));
    // A close request from the desktop is refused as well.
    EXPECT_FALSE(window->Close(false));
    qvxtest::pumpEvents();
    ASSERT_EQ(fakes->messages.texts.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fakes->messages.texts[i], "Converting, don't allow this operation.");
        EXPECT_EQ(fakes->messages.captions[i], "Quorivex");
    }
    EXPECT_EQ(window->currentTab(), 1);
    EXPECT_TRUE(window->fileListPanel().IsShown());
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(window));
    // After the run the tab switches.
    window->onConvertingChanged(0);
    window->leftReleasedAt(centre(MainDialog::Tab2));
    EXPECT_EQ(window->currentTab(), 2);
}

// The refusal box that a click during a run opens (the program's real
// boxes, not the fakes) closes when the run ends: nothing is left behind
// for the user to dismiss. A box still open after the run's end is closed
// by the test (or by Escape through the X server) and counted.
TEST_F(MainDialogTest, RefusalBoxClosesWhenTheRunEnds) {
    auto* shown = showWithRealBoxes();
    shown->onConvertingChanged(1);
    bool insideBox = false, runEndedInsideBox = false, leftOpen = false;
    wxTimer fallback;
    fallback.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        leftOpen = true;
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                dialog->EndModal(wxID_OK);
            }
        }
        wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    wxTheApp->CallAfter([&] {
        runEndedInsideBox = insideBox;
        shown->onConvertingChanged(0);
        fallback.StartOnce(3000);
    });
    insideBox = true;
    shown->leftReleasedAt(centre(MainDialog::Tab2));
    insideBox = false;
    fallback.Stop();
    EXPECT_TRUE(runEndedInsideBox);
    EXPECT_FALSE(leftOpen);
    // The click itself was refused: the tab stays.
    EXPECT_EQ(shown->currentTab(), 1);
    shown->Destroy();
    qvxtest::pumpEvents();
}

// A refused tab click leaves no hover image behind: the pointer rests on
// the Options tab, the click opens the refusal box (the program's real,
// modal box, which takes the pointer's events while it is open), the
// pointer moves over the file list while the box is open, and the run ends,
// closing the box. The Options tab is then drawn as the pointer left it.
TEST_F(MainDialogTest, RefusedTabClickLeavesNoHoverBehind) {
    auto* shown = showWithRealBoxes();
    shown->onConvertingChanged(1);
    wxUIActionSimulator pointer;
    pointer.MouseMove(shown->ClientToScreen(centre(MainDialog::Tab2)));
    ASSERT_TRUE(qvxtest::pumpUntil([&] { return shown->hoverShown(MainDialog::Tab2); }, 60s));

    // Steps taken while the box is open, each once its condition holds.
    const wxPoint overList = shown->ClientToScreen(MainDialog::panelFrameRect().GetPosition() +
                                                   wxPoint(500, 40));
    enum { WaitForBox, WaitForPointer, WaitForClose, Done } step = WaitForBox;
    auto openBox = [] {
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                return dialog;
            }
        }
        return static_cast<wxDialog*>(nullptr);
    };
    wxTimer steps;
    steps.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        switch (step) {
        case WaitForBox:
            if (openBox()) {
                pointer.MouseMove(overList);
                step = WaitForPointer;
            }
            break;
        case WaitForPointer:
            if (wxGetMousePosition() == overList) {
                shown->onConvertingChanged(0);  // the run ends: the box closes
                step = WaitForClose;
            }
            break;
        case WaitForClose:
            if (!openBox()) step = Done;
            break;
        case Done: break;
        }
    });
    steps.Start(50);
    pointer.MouseClick();
    EXPECT_TRUE(qvxtest::pumpUntil([&] { return step == Done; }, 120s));
    steps.Stop();
    if (wxDialog* left = openBox()) left->EndModal(wxID_OK);
    qvxtest::pumpEvents();
    EXPECT_EQ(shown->currentTab(), 1);
    EXPECT_FALSE(shown->hoverShown(MainDialog::Tab2));
    shown->Destroy();
    qvxtest::pumpEvents();
}

TEST_F(MainDialogTest, CloseButtonEndsTheWindowWhenIdle) {
    window->leftReleasedAt(centre(MainDialog::CloseButton));
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(window));
    qvxtest::pumpEvents();
    window = nullptr;
}

TEST_F(MainDialogTest, EnterAndEscapeAreSwallowed) {
    for (int key : {WXK_RETURN, WXK_ESCAPE, WXK_NUMPAD_ENTER}) {
        wxKeyEvent event(wxEVT_CHAR_HOOK);
        event.m_keyCode = key;
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
        EXPECT_FALSE(event.GetSkipped()) << key;
    }
    wxKeyEvent other(wxEVT_CHAR_HOOK);
    other.m_keyCode = 'A';
    window->GetEventHandler()->ProcessEvent(other);
    EXPECT_TRUE(other.GetSkipped());
    EXPECT_TRUE(window->IsShown());
}

}  // namespace
