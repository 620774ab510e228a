// The drawn button, the hyperlink and the folder chooser, driven as a user
// would drive them.
#include "FileListControl.h"
#include "FolderChooser.h"
#include "HyperlinkControl.h"
#include "ImageButton.h"
#include "WindowTestSupport.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/panel.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Each test gets its own frame and panel. The controls are created with new as children of the
// panel and never deleted by the tests: destroying the frame destroys the panel and everything on
// it.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVX_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "controls", wxDefaultPosition, wxSize(400, 300));
        panel = new wxPanel(frame);
        frame->Show();
        qvxtest::pumpEvents();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp ended early, and the frame is then still null.
        if (frame) {
            frame->Destroy();
            // Destroy on a top-level window only queues the deletion, so events are pumped here to
            // let it happen before the next test starts.
            qvxtest::pumpEvents();
        }
    }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

// Hands the event straight to the window's handler and returns once it has been handled, so a test
// can check the result on the next line. The position is in client coordinates. The event type
// does not imply a button state: leftDown must be passed for a press or a drag.
void sendMouse(wxWindow* window, wxEventType type, wxPoint at, bool leftDown = false) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.m_leftDown = leftDown;
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

TEST_F(ControlsTest, ButtonClicksOnReleaseInsideAndTracksHover) {
    // Static because the button keeps being alive until TearDown, after the test body's locals are
    // gone, and it is given only a pointer to the library.
    static const ThemeLibrary unthemed(false);
    auto* button = new ThemedImageButton(panel, 1036, "Add", wxPoint(10, 10), wxSize(72, 30));
    button->setThemeLibrary(&unthemed);
    int clicks = 0;
    // Command events travel up from a control to its parent, so the panel sees the button's click.
    // The id check keeps other controls out of the count.
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        if (event.GetId() == 1036) ++clicks;
    });
    EXPECT_EQ(button->setAlign(4), 4);
    // The argument is 2 but the result is 6, which equals 4 | 2: the return value is not merely
    // the style passed in.
    EXPECT_EQ(button->setPressedStyle(2), 6);
    // Pressing from outside does not start hover feedback.
    sendMouse(button, wxEVT_ENTER_WINDOW, wxPoint(5, 5), true);
    EXPECT_FALSE(button->isHovered());
    sendMouse(button, wxEVT_ENTER_WINDOW, wxPoint(5, 5));
    EXPECT_TRUE(button->isHovered());
    sendMouse(button, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    EXPECT_TRUE(button->isPressed());
    sendMouse(button, wxEVT_LEFT_UP, wxPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    // Released outside: no click.
    sendMouse(button, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    // The button is 72 wide, so x = 200 lies outside it. The release still goes to the button
    // itself, as it would with the mouse captured.
    sendMouse(button, wxEVT_LEFT_UP, wxPoint(200, 5));
    EXPECT_EQ(clicks, 1);
    // A double click counts as a second press.
    sendMouse(button, wxEVT_LEFT_DCLICK, wxPoint(5, 5), true);
    sendMouse(button, wxEVT_LEFT_UP, wxPoint(5, 5));
    EXPECT_EQ(clicks, 2);
    sendMouse(button, wxEVT_LEAVE_WINDOW, wxPoint(-1, -1));
    EXPECT_FALSE(button->isHovered());
    // A disabled button takes no clicks.
    button->Enable(false);
    // The event bypasses the windowing system, which would normally keep input from a disabled
    // window, so the button's own handling has to refuse it. The count stays at 2.
    sendMouse(button, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    sendMouse(button, wxEVT_LEFT_UP, wxPoint(5, 5));
    EXPECT_EQ(clicks, 2);
}

// Colours as "r,g,b" text, so that a failure shows them.
std::string rgb(const wxColour& c) {
    return std::to_string(c.Red()) + "," + std::to_string(c.Green()) + "," + std::to_string(c.Blue());
}
std::string pixelAt(const wxImage& image, int x, int y) {
    return rgb(wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)));
}
// The drawing library rounds colours by a step or two and softens a line's
// edge pixel: colours count as the same within a small distance.
::testing::AssertionResult sameColour(const std::string& actual, const std::string& expected,
                                      int tolerance = 4) {
    int a[3], e[3];
    // Both texts must yield three numbers; "1,2" gives two and is reported as a failure rather
    // than compared with an unset channel.
    if (std::sscanf(actual.c_str(), "%d,%d,%d", &a[0], &a[1], &a[2]) != 3 ||
        std::sscanf(expected.c_str(), "%d,%d,%d", &e[0], &e[1], &e[2]) != 3) {
        return ::testing::AssertionFailure() << "not a colour";
    }
    for (int i = 0; i < 3; ++i) {
        // The limit holds for each channel by itself, not for their sum. With the default 4,
        // "55,149,251" matches "51,153,255", while a single channel that is 5 off fails.
        if (std::abs(a[i] - e[i]) > tolerance) {
            return ::testing::AssertionFailure() << actual << " is not " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// What the button shows, painted into a bitmap.
wxImage paintedFace(ImageButton& button) {
    // Sized to the client area, so a 72 by 30 button has its last pixel at (71, 29). Painting goes
    // directly into the bitmap and needs no paint event.
    wxBitmap bitmap(button.GetClientSize(), 24);
    wxMemoryDC dc(bitmap);
    button.paintFace(dc);
    // The bitmap has to be released from the DC before its pixels are read.
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

TEST_F(ControlsTest, UnthemedButtonIsFlatWithRaisedAndSunkenFrames) {
    static const ThemeLibrary unthemed(false);
    // The empty label leaves the middle of the face bare, so the sample at (36, 15) below can be
    // compared with the plain face colour.
    auto* button = new ThemedImageButton(panel, 1037, "", wxPoint(10, 10), wxSize(72, 30));
    button->setThemeLibrary(&unthemed);
    const std::string face = rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    const std::string light = rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    const std::string shadow = rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    wxImage normal = paintedFace(*button);
    EXPECT_TRUE(sameColour(pixelAt(normal, 0, 0), face));
    EXPECT_TRUE(sameColour(pixelAt(normal, 71, 29), face));
    sendMouse(button, wxEVT_ENTER_WINDOW, wxPoint(5, 5));
    wxImage hover = paintedFace(*button);
    EXPECT_TRUE(sameColour(pixelAt(hover, 0, 0), light));
    EXPECT_TRUE(sameColour(pixelAt(hover, 71, 29), shadow));
    EXPECT_TRUE(sameColour(pixelAt(hover, 36, 15), face));
    sendMouse(button, wxEVT_LEFT_DOWN, wxPoint(5, 5), true);
    wxImage pressed = paintedFace(*button);
    // Pressing swaps the two frame colours: the top left corner turns dark and the bottom right
    // one light, the reverse of the hover frame.
    EXPECT_TRUE(sameColour(pixelAt(pressed, 0, 0), shadow));
    EXPECT_TRUE(sameColour(pixelAt(pressed, 71, 29), light));
    // Ends the press before the window is torn down, at a point well outside the button.
    sendMouse(button, wxEVT_LEFT_UP, wxPoint(500, 500));
}

TEST_F(ControlsTest, ProgressCellDrawsBarOnlyForPercentages) {
    const std::string window = rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    const std::string fill = "51,153,255";
    auto paint = [](const std::string& text) {
        wxBitmap bitmap(100, 20, 24);
        wxMemoryDC dc(bitmap);
        // Red matches neither the fill nor the frame colour, so a pixel the cell leaves unpainted
        // shows up as a mismatch.
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        drawProgressCell(dc, wxRect(0, 0, 100, 20), text);
        dc.SelectObject(wxNullBitmap);
        return bitmap.ConvertToImage();
    };
    wxImage half = paint("50");
    EXPECT_TRUE(sameColour(pixelAt(half, 5, 10), fill));
    // In a cell 100 wide, 50 percent ends the bar near x = 50, so 45 is inside it and 60 beyond
    // it. Both samples are taken near the top edge, away from the middle of the cell.
    EXPECT_TRUE(sameColour(pixelAt(half, 45, 2), fill));
    EXPECT_FALSE(sameColour(pixelAt(half, 60, 2), fill));
    EXPECT_TRUE(sameColour(pixelAt(half, 0, 0), "0,0,0", 32));  // the frame
    // Zero, a negative number, a number above 100, a word and an empty text all leave the cell
    // plain. The samples sit just inside opposite corners, so drawing 150 as a full bar would be
    // caught.
    for (const char* text : {"0", "-2", "150", "Completed", ""}) {
        wxImage plain = paint(text);
        EXPECT_TRUE(sameColour(pixelAt(plain, 1, 1), window)) << text;
        EXPECT_TRUE(sameColour(pixelAt(plain, 98, 18), window)) << text;
    }
}

TEST_F(ControlsTest, HyperlinkOpensThroughTheOpenerAndShowsTheResult) {
    qvxtest::FakeUrlOpener opener;
    auto* link = new HyperlinkControl(panel, 1200, "www.quorivex.example", opener, wxPoint(20, 50));
    // The address differs from the shown text, so the checks below can tell which of the two is
    // used for the tooltip and for opening.
    link->setURL("https://www.quorivex.example/");
    // Fitted to its text.
    {
        wxClientDC dc(link);
        wxFont font = link->GetFont();
        // The link is not underlined at rest, yet its size is expected to match the text measured
        // in the underlined font it shows under the pointer.
        font.SetUnderlined(true);
        dc.SetFont(font);
        EXPECT_EQ(link->GetSize(), dc.GetTextExtent("www.quorivex.example"));
    }
    EXPECT_EQ(link->GetToolTipText(), "https://www.quorivex.example/");
    EXPECT_EQ(link->textColour(), wxColour(0, 0, 238));
    sendMouse(link, wxEVT_ENTER_WINDOW, wxPoint(2, 2));
    EXPECT_TRUE(link->isUnderlined());
    EXPECT_EQ(link->textColour(), wxColour(255, 0, 0));
    sendMouse(link, wxEVT_LEAVE_WINDOW, wxPoint(-1, -1));
    EXPECT_FALSE(link->isUnderlined());
    sendMouse(link, wxEVT_LEFT_UP, wxPoint(2, 2));
    // An ASSERT, because reading opened[0] from an empty list would be invalid.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], "https://www.quorivex.example/");
    EXPECT_TRUE(link->visited());
    EXPECT_EQ(link->textColour(), wxColour(85, 26, 139));
    // A failed opening shows the link unvisited again.
    opener.succeed = false;
    link->click();
    EXPECT_FALSE(link->visited());
    EXPECT_EQ(link->textColour(), wxColour(0, 0, 238));
    // Without an address of its own a link opens its text.
    auto* plain = new HyperlinkControl(panel, 1201, "mailto:support@quorivex.example", opener);
    plain->click();
    // Both links share the opener and its list still holds earlier entries, so the newest one is
    // checked.
    EXPECT_EQ(opener.opened.back(), "mailto:support@quorivex.example");
}

// The link's state setters: visited shows the visited colour; the
// underline mode underlines always (1), never (0) or while the pointer is
// over the link (-1); other modes are refused. Nothing asks the parent to
// be told of clicks, so no notice reaches it.
TEST_F(ControlsTest, HyperlinkVisitedAndUnderlineModes) {
    qvxtest::FakeUrlOpener opener;
    auto* link = new HyperlinkControl(panel, 1202, "https://www.quorivex.example/", opener);
    int notices = 0;
    panel->Bind(QVX_EVT_HYPERLINK_CLICKED, [&notices](wxCommandEvent&) { ++notices; });
    link->setVisited(true);
    EXPECT_EQ(link->textColour(), wxColour(85, 26, 139));
    link->setVisited(false);
    EXPECT_EQ(link->textColour(), wxColour(0, 0, 238));
    struct Case {
        int mode;
        bool away, over;  // underlined with the pointer away and over it
    };
    for (const Case& c : {Case{1, true, true}, Case{0, false, false}, Case{-1, false, true}}) {
        link->setUnderlineMode(c.mode);
        EXPECT_EQ(link->isUnderlined(), c.away) << c.mode;
        sendMouse(link, wxEVT_ENTER_WINDOW, wxPoint(2, 2));
        EXPECT_EQ(link->isUnderlined(), c.over) << c.mode;
        // Moves the pointer away again, so the next mode starts from the state its first check
        // expects.
        sendMouse(link, wxEVT_LEAVE_WINDOW, wxPoint(-1, -1));
    }
    // Mode 1 is set first because the loop ends in mode -1, which shows no underline with the
    // pointer away. The underline still being there after the call with 2 proves that mode 1 was
    // kept.
    link->setUnderlineMode(1);
    link->setUnderlineMode(2);
    EXPECT_TRUE(link->isUnderlined());
    link->click();
    EXPECT_EQ(notices, 0);
}

// Runs the folder chooser and, once its dialog is up, lets act() work on
// the dialog.
bool runChooser(FolderChooser& chooser, std::function<void(wxDialog&)> act) {
    // Queued before run() because that call blocks until the dialog closes; the dialog's own event
    // loop then runs the lambda. act has to end the dialog, or run() would not return.
    wxTheApp->CallAfter([act] {
        for (wxWindow* window : wxTopLevelWindows) {
            // The fixture's frame is in this list too; the cast and the modal check pass over it.
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                act(*dialog);
                return;
            }
        }
    });
    return chooser.run();
}

// The chooser's setters take their values while the dialog is closed: the
// dialog then opens over the owner, with the title and the initial folder
// given; while it is open they change nothing.
TEST_F(ControlsTest, FolderChooserSettersHoldOnlyWhileClosed) {
    qvxtest::TempDir base;
    std::filesystem::create_directories(base.file("a"));
    std::filesystem::create_directories(base.file("b"));
    // Owner and title start out empty and the folder is the base itself, so what the dialog shows
    // later can only come from the setters.
    FolderChooser chooser(nullptr, 2, "", base.path(), false, 0);
    chooser.setOwner(frame);
    chooser.setTitle("Please Select Folder");
    chooser.setInitialFolder(base.file("a"));
    chooser.setRoot("/");
    chooser.setFlags(0x41);
    EXPECT_EQ(chooser.flags(), 0x41u);
    wxWindow* parent = nullptr;
    std::string shownPath;
    bool titleShown = false;
    bool chosen = runChooser(chooser, [&](wxDialog& dialog) {
        parent = dialog.GetParent();
        for (wxWindow* child : dialog.GetChildren()) {
            if (child->GetLabel() == "Please Select Folder") titleShown = true;
        }
        auto* tree = dynamic_cast<wxGenericDirCtrl*>(dialog.FindWindow(FolderChooser::kTreeName));
        if (tree) shownPath = std::string(tree->GetPath().utf8_str());
        // From here each setter gets a value different from the one before, so any that took
        // effect while the dialog is open would show in the checks after it closes.
        chooser.setOwner(nullptr);
        chooser.setTitle("Other");
        chooser.setInitialFolder(base.file("b"));
        chooser.setRoot("/tmp");
        chooser.setFlags(0x273);
        dialog.EndModal(wxID_OK);
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(parent, frame);
    EXPECT_TRUE(titleShown);
    EXPECT_EQ(shownPath, base.file("a"));
    EXPECT_EQ(chooser.getPath(), base.file("a"));
    EXPECT_EQ(chooser.flags(), 0x41u);
    // Closed again, the setters take their values.
    chooser.setFlags(0x273);
    EXPECT_EQ(chooser.flags(), 0x273u);
}

TEST_F(ControlsTest, FolderChooserReturnsFolderAndSubfolderChoice) {
    qvxtest::TempDir base;
    std::filesystem::create_directories(base.file("a/b"));
    FolderChooser chooser(frame, 2, "Please Select Folder", base.file("a"), true, 3);
    EXPECT_EQ(chooser.mode(), 2);
    EXPECT_EQ(chooser.flags(), 0x273u);
    // Starts as false so that a missing checkbox or tree fails the check after the run. The dialog
    // is ended in either case, which keeps the test from hanging.
    bool boxStartedChecked = false;
    bool chosen = runChooser(chooser, [&](wxDialog& dialog) {
        auto* box = dynamic_cast<wxCheckBox*>(dialog.FindWindow(FolderChooser::kCheckBoxName));
        auto* tree = dynamic_cast<wxGenericDirCtrl*>(dialog.FindWindow(FolderChooser::kTreeName));
        if (box && tree) {
            boxStartedChecked = box->GetValue();
            EXPECT_EQ(box->GetLabel(), " Include Subfolder");
            // The chooser was built with subfolders on, so the 0 expected afterwards must come
            // from this change in the dialog. The new folder likewise differs from the initial
            // one.
            box->SetValue(false);
            tree->SetPath(wxString::FromUTF8(base.file("a/b")));
        }
        dialog.EndModal(wxID_OK);
    });
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(boxStartedChecked);
    EXPECT_EQ(chooser.getPath(), base.file("a/b"));
    EXPECT_EQ(chooser.getIncludeSubfolders(), 0);
    // Without the format list of mode 1 the filter index stays as given.
    EXPECT_EQ(chooser.getFilterIndex(), 3);

    FolderChooser cancelled(frame, 1, "", base.path(), false, 0);
    EXPECT_EQ(cancelled.mode(), 1);
    // Closing with the cancel id makes run() return false, unlike the wxID_OK used above.
    EXPECT_FALSE(runChooser(cancelled, [](wxDialog& dialog) { dialog.EndModal(wxID_CANCEL); }));
}

}  // namespace
