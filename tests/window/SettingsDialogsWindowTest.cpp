// The settings and password dialogs through their launchers in the main
// window (the file list's Settings and Password buttons): each opens with
// the saved values, and a scripted OK writes them back; a refused OK keeps
// the dialog open and the file as it was. The options panel reads and
// writes its settings as it is shown and hidden; the about panel's links,
// help page and update check (against a local web server).
#include "AboutPanel.h"
#include "FileListPanelWindow.h"
#include "HyperlinkControl.h"
#include "IniFile.h"
#include "MainDialog.h"
#include "OptionsPanel.h"
#include "PathHelpers.h"
#include "Settings.h"
#include "SettingsDialogs.h"
#include "WindowDialogs.h"
#include "WindowTestSupport.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedEnv.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

using qvxtest::FakeServices;

template <class T>
T* find(wxWindow& dialog, int id) {
    T* control = dynamic_cast<T*>(dialog.FindWindow(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
}

// What a user does, with the events a real action sends.
void choose(wxWindow& dialog, int id, int index) {
    auto* list = find<wxChoice>(dialog, id);
    list->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetInt(index);
    event.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(event);
}
void tick(wxWindow& dialog, int id, bool on) {
    auto* check = find<wxCheckBox>(dialog, id);
    check->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetInt(on ? 1 : 0);
    event.SetEventObject(check);
    check->GetEventHandler()->ProcessEvent(event);
}
void pick(wxWindow& dialog, int id) {
    auto* radio = find<wxRadioButton>(dialog, id);
    radio->SetValue(true);
    wxCommandEvent event(wxEVT_RADIOBUTTON, id);
    event.SetInt(1);
    event.SetEventObject(radio);
    radio->GetEventHandler()->ProcessEvent(event);
}
void type(wxWindow& dialog, int id, const std::string& text) {
    find<wxTextCtrl>(dialog, id)->ChangeValue(wxString::FromUTF8(text));
}
std::string textOf(wxWindow& dialog, int id) {
    return std::string(find<wxTextCtrl>(dialog, id)->GetValue().utf8_str());
}
void press(wxWindow& dialog, int id) {
    wxWindow* button = dialog.FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}
bool shown(wxWindow& dialog, int id) { return dialog.FindWindow(id)->IsShown(); }
bool enabled(wxWindow& dialog, int id) { return dialog.FindWindow(id)->IsEnabled(); }

class SettingsDialogsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVX_REQUIRE_DISPLAY();
        fakes = std::make_unique<FakeServices>();
        dialogs.setMessages(&fakes->messages);
        services = std::make_unique<WindowServices>(WindowServices{
            fakes->messages, dialogs, fakes->shell, fakes->power, fakes->links,
            fakes->services.settingsPath, [] {}});
        qvxtest::writeFile(services->settingsPath,
                           "[Settings]\noutType=0\n[Image]\ntype=16\ncolor=1\ncompression=7\n"
                           "tif_pos=33\npattern=$F-##\nrename=1\ncounter=12\nxdpi=300\n"
                           "[PS]\ntype=4\ncolor=5\ncompression=5\nPsSize=13\nPsWidth=500\n"
                           "PsHeight=700\n[EPS]\ntype=1\ncolor=2\n[Html]\nrange=1\nfrom=2\nto=9\n"
                           "dpi=200\n[Text]\ntxtmode=1\npagebreak=1\n");
        window = new MainDialog(*services, true);
        dialogs.setParent(window);
        window->Show();
        qvxtest::pumpEvents();
    }
    void TearDown() override {
        if (window) {
            window->Destroy();
            qvxtest::pumpEvents();
        }
    }
    FileListPanelWindow& panel() { return window->fileListPanel(); }
    // Runs script on the dialog that the launcher opens; a dialog the
    // script leaves open is cancelled, so that no test hangs.
    void launch(int button, std::function<void(wxDialog&)> script) {
        int runs = 0;
        dialogs.setScript([&runs, script](wxDialog& dialog) {
            ++runs;
            script(dialog);
            if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
        });
        wxCommandEvent event(wxEVT_BUTTON, button);
        event.SetEventObject(panel().control(button));
        panel().control(button)->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(runs, 1);
    }
    void chooseOutputType(int type) {
        auto* list = dynamic_cast<wxChoice*>(panel().control(FileListIds::TypeList));
        list->SetSelection(type);
        wxCommandEvent event(wxEVT_CHOICE, FileListIds::TypeList);
        event.SetInt(type);
        event.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(event);
    }
    IniFile settings() const { return IniFile::load(services->settingsPath); }

    std::unique_ptr<FakeServices> fakes;
    WindowDialogs dialogs;
    std::unique_ptr<WindowServices> services;
    MainDialog* window = nullptr;
};

TEST_F(SettingsDialogsWindowTest, ImageDialogShowsSavedValuesAndOkWritesThem) {
    chooseOutputType(0);
    launch(FileListIds::Settings, [](wxDialog& d) {
        using R = ImageSettingsRules;
        EXPECT_EQ(d.GetTitle(), "Image Settings");
        EXPECT_EQ(find<wxChoice>(d, R::TypeList)->GetStringSelection(), "MNG");
        EXPECT_EQ(find<wxChoice>(d, R::ColorsList)->GetStringSelection(), "256 Colorized (8bits)");
        EXPECT_TRUE(find<wxRadioButton>(d, 1124)->GetValue());  // Zip
        EXPECT_TRUE(shown(d, 1124));
        EXPECT_FALSE(shown(d, 1086));  // LZW is not MNG's
        EXPECT_TRUE(shown(d, R::TifSlider));
        EXPECT_EQ(find<wxSlider>(d, R::TifSlider)->GetValue(), 33);
        EXPECT_EQ(find<wxChoice>(d, R::XDpi)->GetStringSelection(), "300");
        EXPECT_EQ(textOf(d, R::Pattern), "$F-##");
        EXPECT_EQ(textOf(d, R::Counter), "12");
        EXPECT_TRUE(enabled(d, R::Pattern));
        EXPECT_FALSE(shown(d, R::Cmyk));
        // The user picks TIF, black/white, multi-page, and 72 dpi.
        choose(d, R::TypeList, R::TIF);
        EXPECT_TRUE(shown(d, R::MultiPage));
        choose(d, R::ColorsList, 5);
        EXPECT_TRUE(find<wxRadioButton>(d, 1089)->GetValue());  // CCITT G4
        EXPECT_FALSE(enabled(d, 1091));                         // JPEG
        tick(d, R::MultiPage, true);
        EXPECT_FALSE(enabled(d, R::Rename));
        EXPECT_FALSE(find<wxCheckBox>(d, R::Rename)->GetValue());
        EXPECT_FALSE(enabled(d, R::Pattern));
        // Back to JPG and to TIF: Rename comes back ticked, then greyed.
        choose(d, R::TypeList, R::JPG);
        EXPECT_TRUE(find<wxCheckBox>(d, R::Rename)->GetValue());
        EXPECT_TRUE(enabled(d, R::Pattern));
        choose(d, R::TypeList, R::TIF);
        choose(d, R::ColorsList, 5);
        EXPECT_FALSE(find<wxCheckBox>(d, R::Rename)->GetValue());
        choose(d, R::XDpi, 0);
        press(d, wxID_OK);
        EXPECT_FALSE(d.IsModal());
    });
    IniFile file = settings();
    EXPECT_EQ(file.readString("Image", "type", ""), "5");
    EXPECT_EQ(file.readString("Image", "compression", ""), "4");
    EXPECT_EQ(file.readString("Image", "multpage", ""), "1");
    // The greyed Rename keeps its stored value.
    EXPECT_EQ(file.readString("Image", "rename", ""), "1");
    EXPECT_EQ(file.readString("Image", "scolor", ""), "2 black/white (1bits)");
    EXPECT_EQ(file.readString("Image", "xdpi", ""), "72");
    EXPECT_EQ(file.readString("Image", "counter", ""), "12");
    // The panel read [Image] again.
    EXPECT_EQ(panel().panel().imageSettings, loadImageSettings(services->settingsPath));
    EXPECT_TRUE(fakes->messages.texts.empty());

    // Opening again shows what was written.
    launch(FileListIds::Settings, [](wxDialog& d) {
        EXPECT_EQ(find<wxChoice>(d, ImageSettingsRules::TypeList)->GetStringSelection(), "TIF");
        EXPECT_TRUE(find<wxCheckBox>(d, ImageSettingsRules::MultiPage)->GetValue());
        press(d, wxID_CANCEL);
    });
}

TEST_F(SettingsDialogsWindowTest, RefusedOkKeepsTheDialogOpenAndTheFileAsItWas) {
    chooseOutputType(0);
    std::string before = qvxtest::readFile(services->settingsPath);
    launch(FileListIds::Settings, [](wxDialog& d) {
        pick(d, 1072);  // Range
        EXPECT_TRUE(enabled(d, ImageSettingsRules::RangeEdit));
        type(d, ImageSettingsRules::RangeEdit, "");
        type(d, ImageSettingsRules::Pattern, "");
        press(d, wxID_OK);
        EXPECT_TRUE(d.IsModal());
        type(d, ImageSettingsRules::RangeEdit, "1-3");
        press(d, wxID_OK);
        EXPECT_TRUE(d.IsModal());
        press(d, wxID_CANCEL);
    });
    EXPECT_EQ(fakes->messages.texts,
              (std::vector<std::string>{"Page Range can not empty, Please check it.",
                                        "Name Pattern can not empty, Please check it."}));
    EXPECT_EQ(fakes->messages.captions.back(), "Quorivex");
    EXPECT_EQ(qvxtest::readFile(services->settingsPath), before);
}

TEST_F(SettingsDialogsWindowTest, PostScriptAndEpsDialogsRoundTrip) {
    using P = PostScriptSettingsRules;
    chooseOutputType(1);
    launch(FileListIds::Settings, [](wxDialog& d) {
        EXPECT_EQ(d.GetTitle(), "PS Settings");
        EXPECT_TRUE(shown(d, P::PsKindList));
        EXPECT_FALSE(shown(d, P::EpsKindList));
        EXPECT_EQ(find<wxChoice>(d, P::PsKindList)->GetSelection(), 4);
        EXPECT_EQ(find<wxChoice>(d, P::ColorsList)->GetSelection(), 5);
        EXPECT_TRUE(find<wxRadioButton>(d, 1147)->GetValue());  // FAX
        EXPECT_TRUE(enabled(d, 1147));
        EXPECT_FALSE(enabled(d, 1091));
        EXPECT_EQ(textOf(d, P::Width), "500");
        EXPECT_TRUE(enabled(d, P::Width));
        // Width 0 is refused; then a valid size and the Level 3 raster kind.
        type(d, P::Width, "0");
        press(d, wxID_OK);
        EXPECT_TRUE(d.IsModal());
        type(d, P::Width, "600");
        choose(d, P::PsKindList, 7);
        EXPECT_TRUE(shown(d, 1124));
        choose(d, P::ColorsList, 0);
        pick(d, 1091);  // JPEG
        EXPECT_TRUE(enabled(d, P::Slider));
        tick(d, P::Duplex, true);
        press(d, wxID_OK);
        EXPECT_FALSE(d.IsModal());
    });
    EXPECT_EQ(fakes->messages.texts,
              std::vector<std::string>{"The page width and height must be greater than 0 !"});
    PostScriptSettings ps = loadPostScriptSettings(services->settingsPath);
    EXPECT_EQ(ps.type, 7);
    EXPECT_EQ(ps.PsWidth, 600);
    EXPECT_EQ(ps.compression, 2);
    EXPECT_EQ(ps.color, 0);
    EXPECT_EQ(ps.Duplex, 1);
    EXPECT_EQ(panel().panel().psSettings, ps);

    chooseOutputType(2);
    launch(FileListIds::Settings, [](wxDialog& d) {
        EXPECT_EQ(d.GetTitle(), "EPS Settings");
        EXPECT_TRUE(shown(d, P::EpsKindList));
        EXPECT_FALSE(shown(d, P::PsKindList));
        EXPECT_FALSE(shown(d, 1085));
        EXPECT_TRUE(shown(d, P::ColorsList));  // the raster kind
        EXPECT_EQ(find<wxChoice>(d, P::ColorsList)->GetSelection(), 2);
        choose(d, P::PaperList, 0);
        EXPECT_EQ(textOf(d, P::Width), "Original");
        press(d, wxID_OK);
    });
    EXPECT_EQ(settings().readString("EPS", "compression", ""), "-1");
    EXPECT_EQ(settings().readString("EPS", "PsSize", ""), "0");
}

TEST_F(SettingsDialogsWindowTest, HtmlAndTextDialogsRoundTrip) {
    chooseOutputType(3);
    launch(FileListIds::Settings, [](wxDialog& d) {
        using H = HtmlSettingsRules;
        EXPECT_TRUE(find<wxRadioButton>(d, H::Custom)->GetValue());
        EXPECT_EQ(textOf(d, H::From), "2");
        EXPECT_EQ(textOf(d, H::To), "9");
        EXPECT_EQ(textOf(d, H::Dpi), "200");
        type(d, H::From, "12");
        press(d, wxID_OK);
        EXPECT_TRUE(d.IsModal());
        pick(d, H::AllPages);
        EXPECT_FALSE(enabled(d, H::From));
        type(d, H::Dpi, "96");
        press(d, wxID_OK);
    });
    EXPECT_EQ(fakes->messages.texts,
              std::vector<std::string>{"The last page must be greater than or equal to first page!"});
    EXPECT_EQ(loadHtmlSettings(services->settingsPath),
              (HtmlSettings{12, 9, 96, 0}));
    EXPECT_EQ(panel().panel().htmlSettings.dpi, 96);

    chooseOutputType(4);
    launch(FileListIds::Settings, [](wxDialog& d) {
        using T = TextSettingsRules;
        EXPECT_TRUE(find<wxRadioButton>(d, T::Raw1)->GetValue());
        EXPECT_TRUE(find<wxCheckBox>(d, T::PageBreak)->GetValue());
        EXPECT_TRUE(find<wxRadioButton>(d, T::AllPages)->GetValue());
        pick(d, T::Raw2);
        tick(d, T::PageBreak, false);
        press(d, wxID_OK);
    });
    TextSettings text = loadTextSettings(services->settingsPath);
    EXPECT_EQ(text.txtmode, 2);
    EXPECT_EQ(text.pagebreak, 0);
}

TEST_F(SettingsDialogsWindowTest, PasswordIsMaskedShownAgainAndClearedByAnEmptyEntry) {
    launch(FileListIds::Password, [](wxDialog& d) {
        auto* edit = find<wxTextCtrl>(d, PasswordDialog::Password);
        EXPECT_TRUE(edit->HasFlag(wxTE_PASSWORD));
        EXPECT_EQ(edit->GetValue(), "");
        EXPECT_EQ(d.FindWindow(PasswordDialog::FileText)->GetLabel(),
                  "Set PDF User Password or Owner Password");
        edit->ChangeValue("open sesame");
        press(d, wxID_OK);
    });
    EXPECT_EQ(panel().panel().listPassword, "open sesame");
    launch(FileListIds::Password, [](wxDialog& d) {
        auto* edit = find<wxTextCtrl>(d, PasswordDialog::Password);
        EXPECT_EQ(edit->GetValue(), "open sesame");
        // The previous value is selected: typing replaces it.
        long from = -1, to = -1;
        edit->GetSelection(&from, &to);
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, edit->GetLastPosition());
        edit->ChangeValue("");
        press(d, wxID_OK);
    });
    EXPECT_EQ(panel().panel().listPassword, "");
    EXPECT_TRUE(fakes->messages.texts.empty());
    // Never in the settings file.
    EXPECT_EQ(qvxtest::readFile(services->settingsPath).find("sesame"), std::string::npos);
}

TEST_F(SettingsDialogsWindowTest, OptionsPanelReadsWhenShownAndWritesWhenHidden) {
    OptionsPanel& options = *window->optionsPanel();
    window->leftReleasedAt(MainDialog::hotRect(MainDialog::Tab2).GetPosition() + wxPoint(5, 5));
    ASSERT_TRUE(options.IsShown());
    // A fresh file: the defaults, the log folder disabled.
    EXPECT_EQ(find<wxChoice>(options, OptionsPanel::AfterList)->GetStringSelection(), "Do Nothing");
    EXPECT_EQ(find<wxChoice>(options, OptionsPanel::ExistsList)->GetStringSelection(), "Create new file");
    EXPECT_EQ(find<wxChoice>(options, OptionsPanel::PriorityList)->GetStringSelection(), "Normal");
    EXPECT_EQ(textOf(options, OptionsPanel::LogFolder), applicationDataFolder());
    EXPECT_FALSE(enabled(options, OptionsPanel::LogFolder));
    tick(options, OptionsPanel::RecordLog, true);
    EXPECT_TRUE(enabled(options, OptionsPanel::LogFolder));
    EXPECT_TRUE(enabled(options, OptionsPanel::LogFolderBrowse));
    options.setFolderBrowser([](wxWindow*) { return std::optional<std::string>("/tmp/logs"); });
    press(options, OptionsPanel::LogFolderBrowse);
    choose(options, OptionsPanel::PriorityList, 4);
    choose(options, OptionsPanel::AfterList, 6);
    window->leftReleasedAt(MainDialog::hotRect(MainDialog::Tab1).GetPosition() + wxPoint(5, 5));
    OptionSettings saved = loadOptionSettings(services->settingsPath);
    EXPECT_EQ(saved, (OptionSettings{6, 2, 4, 1, "/tmp/logs"}));
    // What the file says is shown the next time.
    IniFile file = settings();
    file.set("Settings", "exists", "1");
    file.save(services->settingsPath);
    window->leftReleasedAt(MainDialog::hotRect(MainDialog::Tab2).GetPosition() + wxPoint(5, 5));
    EXPECT_EQ(find<wxChoice>(options, OptionsPanel::ExistsList)->GetStringSelection(), "Overwrite");
    // A log folder whose name is not UTF-8 is kept as the bytes it is.
    options.setFolderBrowser([](wxWindow*) { return std::optional<std::string>("/tmp/l\xE9gs"); });
    press(options, OptionsPanel::LogFolderBrowse);
    window->leftReleasedAt(MainDialog::hotRect(MainDialog::Tab1).GetPosition() + wxPoint(5, 5));
    EXPECT_EQ(loadOptionSettings(services->settingsPath).logpath, "/tmp/l\xE9gs");
}

TEST_F(SettingsDialogsWindowTest, AboutPanelLinksAndHelp) {
    AboutPanel& about = *window->aboutPanel();
    // The version is the build's (the project's version).
    EXPECT_EQ(about.FindWindow(AboutPanel::ProductLine)->GetLabel(),
              "Kestrova Quorivex  -  Version: " QVX_VERSION);
    about.homePageLink().click();
    about.mailLink().click();
    press(about, AboutPanel::Help);
    ASSERT_EQ(fakes->links.opened.size(), 3u);
    EXPECT_EQ(fakes->links.opened[0].rfind("https://", 0), 0u);
    EXPECT_EQ(fakes->links.opened[0].substr(fakes->links.opened[0].size() - 14), "/quorivex.html");
    EXPECT_EQ(fakes->links.opened[1].rfind("mailto:", 0), 0u);
    EXPECT_EQ(fakes->links.opened[2].substr(fakes->links.opened[2].size() - 10), "/help.html");
    // The page is there, installed beside the program by the build, and
    // is one the desktop opener hands on; it covers what the program does.
    const std::string& help = fakes->links.opened[2];
    EXPECT_TRUE(isLocalWebPage(help)) << help;
    std::string page = qvxtest::readFile(help);
    for (const char* topic : {"<title>Quorivex Help</title>", "id=\"types\"", "id=\"ranges\"",
                              "id=\"patterns\"", "id=\"existing\"", "id=\"passwords\"",
                              "id=\"after\"", "id=\"log\"", "Settings.ini", "zarnrc",
                              "id=\"limits\""}) {
        EXPECT_NE(page.find(topic), std::string::npos) << topic;
    }
}

// Help hands the page beside the program to the desktop's openers in turn
// without waiting for them on the window's thread (a browser that stays
// open leaves the window live), and when none opens the page, says so with
// the page's path.
TEST_F(SettingsDialogsWindowTest, HelpOpensWithoutWaitingAndSaysWhenItCannot) {
    qvxtest::TempDir scratch;
    // The first opener stays until the test lets it go and then fails;
    // the second fails at once.
    std::string stays = scratch.file("stays.sh"), fails = scratch.file("fails.sh");
    qvxtest::writeFile(stays, "#!/bin/sh\necho \"$1\" > " + scratch.file("started") +
                                  "\ni=0\nwhile [ ! -e " + scratch.file("release") +
                                  " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\ntouch " +
                                  scratch.file("ended") + "\nexit 4\n");
    qvxtest::writeFile(fails, "#!/bin/sh\ntouch " + scratch.file("second") + "\nexit 3\n");
    for (const std::string& script : {stays, fails}) ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    SystemUrlOpener opener({{stays}, {fails}});
    WindowServices local{fakes->messages, dialogs,  fakes->shell, fakes->power,
                         opener,          services->settingsPath, [] {}};
    auto* shown = new MainDialog(local, true);
    shown->Show();
    qvxtest::pumpEvents();
    wxRect tab3 = MainDialog::hotRect(MainDialog::Tab3);
    shown->leftReleasedAt(tab3.GetPosition() + wxPoint(5, 5));
    press(*shown->aboutPanel(), AboutPanel::Help);
    // Help came back while the first opener still runs.
    EXPECT_FALSE(fileExists(scratch.file("ended").c_str()));
    std::string page = moduleFilePath("help.html");
    ASSERT_TRUE(qvxtest::pumpUntil([&] { return fileExists(scratch.file("started").c_str()); },
                                   std::chrono::seconds(60)));
    EXPECT_EQ(qvxtest::readFile(scratch.file("started")), page + "\n");
    EXPECT_TRUE(fakes->messages.texts.empty());
    qvxtest::writeFile(scratch.file("release"), "");
    ASSERT_TRUE(qvxtest::pumpUntil([&] { return !fakes->messages.texts.empty(); },
                                   std::chrono::seconds(60)));
    EXPECT_TRUE(fileExists(scratch.file("second").c_str()));
    EXPECT_EQ(fakes->messages.texts, std::vector<std::string>{"Can't open the help page:\n" + page});
    shown->Destroy();
    qvxtest::pumpEvents();
}

// The update check against a local server, through the about panel's
// button: the box says "Checking..." beside a turning indicator until the
// answer comes, then the versions and the result; OK ends it.
TEST_F(SettingsDialogsWindowTest, UpdateCheckAnswers) {
    qvxtest::LocalHttpServer server;
    QVX_REQUIRE_REFERENCE(server.running(), "Python's http.server");
    qvxtest::ScopedEnv noProxy("http_proxy", std::nullopt), noProxy2("HTTP_PROXY", std::nullopt);
    struct Case {
        const char* path;
        const char* latest;
        const char* result;
        bool link;
    };
    const Case cases[] = {
        {"/newer", "v 5.2", "Download latest version:", true},
        {"/equal", "v 5.0", "You are running the latest version.", false},
        {"/garbage", "v 0.0", "You are running the latest version.", false},
        {"/missing", "unknown", "Cannot connect to remote server.", false},
        {"/big", "unknown", "Cannot connect to remote server.", false},
    };
    AboutPanel& about = *window->aboutPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        IniFile file = settings();
        file.set("Settings", "updateurl", server.url(c.path));
        file.save(services->settingsPath);
        press(about, AboutPanel::CheckForUpdates);
        UpdateCheckDialog* box = about.updateBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(qvxtest::pumpUntil([&] { return box->finished(); }, std::chrono::seconds(120)));
        EXPECT_FALSE(box->showsActivity());
        EXPECT_EQ(box->text(UpdateCheckDialog::OwnVersion), "v " QVX_VERSION);
        EXPECT_EQ(box->text(UpdateCheckDialog::LatestVersion), c.latest);
        EXPECT_EQ(box->text(UpdateCheckDialog::ResultLine), c.result);
        EXPECT_EQ(box->FindWindow(UpdateCheckDialog::DownloadLink)->IsShown(), c.link);
        if (c.link) {
            EXPECT_EQ(box->downloadLink().url().rfind("https://", 0), 0u);
            EXPECT_EQ(box->downloadLink().url().find(".exe"), std::string::npos);
        }
        press(*box, wxID_OK);
        EXPECT_TRUE(qvxtest::pumpUntil([&] { return about.updateBox() == nullptr; },
                                       std::chrono::seconds(60)));
    }
}

// The update box is not modal: while the check waits on a server that
// never answers, the box shows that it is checking, sits over the main
// window, and the main window takes the user's clicks (the real pointer,
// through the X server, switches to the Options tab). A second press
// brings the same box to the front; its close box ends it and the check.
TEST_F(SettingsDialogsWindowTest, UpdateCheckKeepsTheWindowUsable) {
    qvxtest::LocalHttpServer server;
    QVX_REQUIRE_REFERENCE(server.running(), "Python's http.server");
    qvxtest::ScopedEnv noProxy("http_proxy", std::nullopt), noProxy2("HTTP_PROXY", std::nullopt);
    IniFile file = settings();
    file.set("Settings", "updateurl", server.url("/hang"));
    file.save(services->settingsPath);
    AboutPanel& about = *window->aboutPanel();
    about.setUpdateTimeout(600000);
    auto centre = [](const wxRect& r) { return wxPoint(r.x + r.width / 2, r.y + r.height / 2); };
    window->leftReleasedAt(centre(MainDialog::hotRect(MainDialog::Tab3)));
    qvxtest::pumpEvents();
    ASSERT_TRUE(about.IsShown());

    auto openBoxes = [] {
        std::vector<UpdateCheckDialog*> boxes;
        for (wxWindow* window : wxTopLevelWindows) {
            auto* box = dynamic_cast<UpdateCheckDialog*>(window);
            if (box && box->IsShown() && !wxTheApp->IsScheduledForDestruction(box)) {
                boxes.push_back(box);
            }
        }
        return boxes;
    };
    // Once the box is up, the Options tab is clicked; the steps run from a
    // timer, so they run even inside a modal loop (which a box that held the
    // window would start), and a box that holds the window is given up on.
    wxUIActionSimulator pointer;
    const wxPoint options = window->ClientToScreen(centre(MainDialog::hotRect(MainDialog::Tab2)));
    enum { WaitForBox, WaitForTab, Done } step = WaitForBox;
    bool checkingWhenSwitched = false;
    int ticks = 0;
    wxTimer steps;
    steps.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        std::vector<UpdateCheckDialog*> boxes = openBoxes();
        UpdateCheckDialog* box = boxes.empty() ? nullptr : boxes.front();
        switch (step) {
        case WaitForBox:
            if (box) {
                pointer.MouseMove(options);
                pointer.MouseClick();
                step = WaitForTab;
            }
            break;
        case WaitForTab:
            if (window->currentTab() == 2) {
                checkingWhenSwitched = box && !box->finished();
                step = Done;
            } else if (++ticks > 2400 && box && box->IsModal()) {
                box->EndModal(wxID_OK);
                step = Done;
            }
            break;
        case Done: break;
        }
    });
    steps.Start(50);
    press(about, AboutPanel::CheckForUpdates);
    EXPECT_TRUE(qvxtest::pumpUntil([&] { return step == Done; }, std::chrono::seconds(240)));
    steps.Stop();
    EXPECT_EQ(window->currentTab(), 2);
    EXPECT_TRUE(checkingWhenSwitched);

    UpdateCheckDialog* box = about.updateBox();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->IsModal());
    EXPECT_EQ(box->text(UpdateCheckDialog::ResultLine), "Checking...");
    EXPECT_TRUE(box->showsActivity());
    EXPECT_TRUE(window->GetScreenRect().Contains(box->GetScreenRect()))
        << "box at " << box->GetScreenPosition().x << "," << box->GetScreenPosition().y;
    press(about, AboutPanel::CheckForUpdates);
    EXPECT_EQ(about.updateBox(), box);
    EXPECT_EQ(openBoxes().size(), 1u);
    box->Close();
    EXPECT_TRUE(qvxtest::pumpUntil([&] { return about.updateBox() == nullptr; },
                                   std::chrono::seconds(60)));
}

}  // namespace
