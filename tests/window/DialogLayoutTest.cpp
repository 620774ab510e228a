// The settings, password and update dialogs and the main window's panels
// lay their controls out without overlap: for every dialog (and the image
// dialog at several types) and every panel, no two shown sibling controls overlap,
// every control lies inside its parent, and every label, check, radio and
// button is at least as wide and as high as its text needs, at the
// desktop's font and at that font scaled by 1.25 (GTK's GDK_DPI_SCALE).
#include "AboutPanel.h"
#include "ImageButton.h"
#include "MainDialog.h"
#include "SettingsDialogs.h"
#include "Settings.h"
#include "WindowTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

std::string describe(wxWindow* window) {
    std::string label(window->GetLabel().utf8_str());
    return std::string(wxString(window->GetClassInfo()->GetClassName()).utf8_str()) + " " +
           std::to_string(window->GetId()) + " \"" + label + "\"";
}

bool hasText(wxWindow* window) {
    return dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxCheckBox*>(window) ||
           dynamic_cast<wxRadioButton*>(window) || dynamic_cast<wxButton*>(window) ||
           dynamic_cast<ImageButton*>(window);
}

// Every fault of the layout under parent, one line each.
void checkLayout(wxWindow* parent, std::vector<std::string>& faults) {
    std::vector<wxWindow*> shown;
    for (wxWindow* child : parent->GetChildren()) {
        if (child->IsShown() && !child->IsTopLevel()) shown.push_back(child);
    }
    wxSize area = parent->GetClientSize();
    for (size_t i = 0; i < shown.size(); ++i) {
        wxRect rect = shown[i]->GetRect();
        // A check box that a captionless group box takes as its caption is
        // placed by the desktop's frame on the box's edge, outside what the
        // box reports as its area.
        bool caption = dynamic_cast<wxStaticBox*>(parent) && parent->GetLabel().empty() &&
                       dynamic_cast<wxCheckBox*>(shown[i]);
        if (!caption && (rect.GetLeft() < 0 || rect.GetTop() < 0 || rect.GetRight() >= area.x ||
                         rect.GetBottom() >= area.y)) {
            faults.push_back(describe(shown[i]) + " runs out of " + describe(parent));
        }
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (rect.Intersects(shown[j]->GetRect())) {
                faults.push_back(describe(shown[i]) + " overlaps " + describe(shown[j]));
            }
        }
        bool ellipsized = (shown[i]->GetWindowStyle() & wxST_ELLIPSIZE_MASK) != 0 &&
                          dynamic_cast<wxStaticText*>(shown[i]);
        if (hasText(shown[i]) && !ellipsized && !shown[i]->GetLabel().empty()) {
            shown[i]->InvalidateBestSize();
            if (rect.width < shown[i]->GetBestSize().x) {
                faults.push_back(describe(shown[i]) + " is narrower than its text (" +
                                 std::to_string(rect.width) + " < " +
                                 std::to_string(shown[i]->GetBestSize().x) + ")");
            }
            if (rect.height < shown[i]->GetBestSize().y) {
                faults.push_back(describe(shown[i]) + " is lower than its text (" +
                                 std::to_string(rect.height) + " < " +
                                 std::to_string(shown[i]->GetBestSize().y) + ")");
            }
        }
        checkLayout(shown[i], faults);
    }
}

// The faults of the layout once the desktop has placed everything: GTK
// allocates sizes when its main loop runs, and a group box's caption check
// is moved to the box's edge only then, so the layout is read again until it
// has no fault or two seconds have passed; the last reading counts.
std::vector<std::string> settledFaults(wxWindow* window) {
    std::vector<std::string> faults;
    qvxtest::pumpUntil(
        [&] {
            faults.clear();
            checkLayout(window, faults);
            return faults.empty();
        },
        std::chrono::milliseconds(2000));
    return faults;
}

struct DialogCase {
    const char* name;
    std::function<wxDialog*(qvxtest::FakeServices&)> make;
};

}  // namespace

TEST(DialogLayout, NoOverlapAndLabelsAtTheirBestSize) {
    QVX_REQUIRE_DISPLAY();
    qvxtest::FakeServices fakes;
    const std::string& path = fakes.services.settingsPath;
    auto image = [&path](int type, bool multiPage) {
        return [&path, type, multiPage](qvxtest::FakeServices& f) -> wxDialog* {
            ImageSettings settings;
            settings.type = type;
            settings.multpage = multiPage ? 1 : 0;
            return new ImageSettingsDialog(nullptr, settings, "Image Settings", f.messages, path);
        };
    };
    const DialogCase cases[] = {
        {"image PNG", image(3, false)},
        {"image TIF", image(5, true)},
        {"image JPG", image(2, false)},
        {"image GIF", image(1, false)},
        {"PostScript", [&path](qvxtest::FakeServices& f) -> wxDialog* {
             return new PostScriptSettingsDialog(nullptr, PostScriptSettings(), "PS Settings",
                                                 false, f.messages, path);
         }},
        {"EPS", [&path](qvxtest::FakeServices& f) -> wxDialog* {
             return new PostScriptSettingsDialog(nullptr, PostScriptSettings(), "EPS Settings",
                                                 true, f.messages, path);
         }},
        {"HTML", [&path](qvxtest::FakeServices& f) -> wxDialog* {
             return new HtmlSettingsDialog(nullptr, HtmlSettings(), f.messages, path);
         }},
        {"text", [&path](qvxtest::FakeServices& f) -> wxDialog* {
             return new TextSettingsDialog(nullptr, TextSettings(), f.messages, path);
         }},
        {"password", [](qvxtest::FakeServices&) -> wxDialog* {
             return new PasswordDialog(nullptr, "/home/someone/Documents/report.pdf", "");
         }},
        // The update box, with its answer (no server listens on port 1).
        {"update check", [](qvxtest::FakeServices& f) -> wxDialog* {
             auto* box = new UpdateCheckDialog(nullptr, f.links, "http://127.0.0.1:1/", 60000);
             qvxtest::pumpUntil([box] { return box->finished(); }, std::chrono::seconds(60));
             return box;
         }},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<wxDialog> dialog(c.make(fakes));
        dialog->Show();
        qvxtest::pumpEvents();
        for (const std::string& fault : settledFaults(dialog.get())) ADD_FAILURE() << fault;
        dialog->Hide();
    }
}

// The main window at its design size, each of its three panels shown in
// turn: the same checks.
TEST(DialogLayout, MainWindowPanelsAtTheirBestSize) {
    QVX_REQUIRE_DISPLAY();
    qvxtest::FakeServices fakes;
    auto* window = new MainDialog(fakes.services, true);
    window->Show();
    qvxtest::pumpEvents();
    for (MainDialog::HotArea tab : {MainDialog::Tab1, MainDialog::Tab2, MainDialog::Tab3}) {
        SCOPED_TRACE(tab);
        wxRect area = MainDialog::hotRect(tab);
        window->leftReleasedAt(area.GetPosition() + wxPoint(area.width / 2, area.height / 2));
        qvxtest::pumpEvents();
        EXPECT_EQ(window->GetClientSize(), wxSize(773, 530));
        for (const std::string& fault : settledFaults(window)) ADD_FAILURE() << fault;
    }
    window->Destroy();
    qvxtest::pumpEvents();
}

// The same at the desktop's font and at a font 1.25 times as large, in a
// test program of their own (GTK's font scale is read at its start),
// where the desktop libraries report no critical fault either.
TEST(DialogLayout, AtALargerDesktopFont) {
    QVX_REQUIRE_DISPLAY();
    for (const char* factor : {"1", "1.25"}) {
        SCOPED_TRACE(factor);
        qvxtest::ScopedEnv scale("GDK_DPI_SCALE", factor);
        // The desktop libraries report on the error output: it is read too.
        qvxtest::CommandResult result = qvxtest::runCommand(
            {"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1",
             std::filesystem::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=DialogLayout.NoOverlapAndLabelsAtTheirBestSize:"
             "DialogLayout.MainWindowPanelsAtTheirBestSize"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("[  PASSED  ] 2 tests"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("CRITICAL"), std::string::npos) << result.output;
    }
}
