// The window layer's rules that need no display: the progress cell, the
// placement of a button's icon and caption, the file dialogs' filters, the
// addresses a link may open, and the single-instance lock.
#include "FileListControl.h"
#include "ImageButton.h"
#include "SingleInstance.h"
#include "WindowDialogs.h"
#include "WindowServices.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ProgressCase {
    const char* text;
    bool bar;
    int fillRight;  // cell from 10 to 90 (80 wide)
    const char* shown;
};

TEST(ProgressCell, BarOnlyFromOneToHundredWithPercentText) {
    const ProgressCase cases[] = {
        {"57", true, 11 + 80 * 57 / 100, "57%"},
        {"100", true, 11 + 80, "100%"},  // one pixel past the cell, as designed
        {"1", true, 11 + 0, "1%"},
        {"12 pages", true, 11 + 80 * 12 / 100, "12%"},
        {"  +42", true, 11 + 80 * 42 / 100, "42%"},
        {"0", false, 0, "0"},
        {"150", false, 0, "150"},
        {"-2", false, 0, "-2"},
        {"-", false, 0, "-"},
        {"Converting...", false, 0, "Converting..."},
        {"Completed", false, 0, "Completed"},
        {"Path too long", false, 0, "Path too long"},
        {"", false, 0, ""},
        {"99999999999999999999999", false, 0, "99999999999999999999999"},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.text);
        ProgressCellContent content = progressCellContent(c.text, 10, 90);
        EXPECT_EQ(content.bar, c.bar);
        EXPECT_EQ(content.text, c.shown);
        if (c.bar) {
            EXPECT_EQ(content.fillLeft, 11);
            EXPECT_EQ(content.fillRight, c.fillRight);
        }
    }
}

TEST(ImageButtonPlacement, IconAndCaptionByAlignment) {
    const wxPoint margin(3, 3), offset(1, 1);
    // Convert: a 32 x 32 icon above the caption, centred, 3 pixels down;
    // the caption in the part below the icon's height.
    auto above = ImageButton::placeContent(wxSize(108, 142), wxSize(32, 32), true, 1, false,
                                           margin, offset);
    EXPECT_EQ(above.icon, wxRect(38, 3, 32, 32));
    EXPECT_EQ(above.caption, wxRect(0, 32, 108, 110));
    // The small buttons: a 16 x 16 icon 3 pixels from the left, centred
    // vertically; the caption in the rest of the face.
    auto left = ImageButton::placeContent(wxSize(72, 30), wxSize(16, 16), true, 0, false, margin,
                                          offset);
    EXPECT_EQ(left.icon, wxRect(3, 7, 16, 16));
    EXPECT_EQ(left.caption, wxRect(19, 0, 53, 30));
    // Pressed: the icon moves one pixel right and down.
    auto pressed = ImageButton::placeContent(wxSize(72, 30), wxSize(16, 16), true, 0, true,
                                             margin, offset);
    EXPECT_EQ(pressed.icon, wxRect(4, 8, 16, 16));
    // Without a caption the icon is centred.
    auto alone = ImageButton::placeContent(wxSize(40, 30), wxSize(16, 16), false, 1, false,
                                           margin, offset);
    EXPECT_EQ(alone.icon, wxRect(12, 7, 16, 16));
    // Icon right: caption from the margin to the icon, icon at the right.
    auto right = ImageButton::placeContent(wxSize(80, 30), wxSize(16, 16), true, 2, false,
                                           margin, offset);
    EXPECT_EQ(right.icon, wxRect(61, 7, 16, 16));
    EXPECT_EQ(right.caption, wxRect(3, 0, 58, 30));
}

TEST(FileDialogFilter, ExtensionsMatchBothCasesAndAllFilesMatchesAll) {
    EXPECT_EQ(fileDialogFilter("PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*||"),
              "PDF Files (*.pdf)|*.pdf;*.PDF|All Files (*.*)|*");
    EXPECT_EQ(fileDialogFilter("PostScript File(*.ps)|*.ps||"), "PostScript File(*.ps)|*.ps;*.PS");
    EXPECT_EQ(fileDialogFilter("Images|*.png;*.jpg||"), "Images|*.png;*.PNG;*.jpg;*.JPG");
}

TEST(WebAddress, OnlyWebAndMailAddressesAreOpened) {
    EXPECT_TRUE(isWebAddress("https://quorivex.example/download"));
    EXPECT_TRUE(isWebAddress("http://quorivex.example"));
    EXPECT_TRUE(isWebAddress("mailto:support@quorivex.example"));
    EXPECT_TRUE(isWebAddress("HTTPS://QUORIVEX.EXAMPLE"));
    EXPECT_FALSE(isWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(isWebAddress("/usr/bin/xterm"));
    EXPECT_FALSE(isWebAddress("--help"));
    EXPECT_FALSE(isWebAddress("https://"));
    EXPECT_FALSE(isWebAddress("https://a.example/\nrm"));
    // Refused addresses never reach a program: the answer is no, at once.
    SystemUrlOpener opener;
    std::optional<bool> answer;
    opener.openUrl("file:///etc/passwd", [&answer](bool opened) { answer = opened; });
    EXPECT_EQ(answer, std::optional<bool>(false));
}

// The help page opener takes an existing local web page only: no program,
// no other file, nothing that could be read as an option.
TEST(WebAddress, OnlyExistingLocalWebPagesAreOpenedAsPages) {
    qvxtest::TempDir dir;
    qvxtest::writeFile(dir.file("help.html"), "<html></html>");
    qvxtest::writeFile(dir.file("tool.sh"), "#!/bin/sh\n");
    EXPECT_TRUE(isLocalWebPage(dir.file("help.html")));
    EXPECT_FALSE(isLocalWebPage(dir.file("missing.html")));
    EXPECT_FALSE(isLocalWebPage(dir.file("tool.sh")));
    EXPECT_FALSE(isLocalWebPage("help.html"));
    EXPECT_FALSE(isLocalWebPage(dir.path() + "/"));
    EXPECT_FALSE(isLocalWebPage(dir.file("a\nb.html")));
    SystemUrlOpener opener;
    for (const char* name : {"tool.sh", "missing.html"}) {
        std::optional<bool> answer;
        opener.openLocalPage(dir.file(name), [&answer](bool opened) { answer = opened; });
        EXPECT_EQ(answer, std::optional<bool>(false)) << name;
    }
}

namespace {

// A document's words with its markup dropped (HTML tags and entities,
// Markdown's backticks and stars) and every run of white space one blank.
std::string plainWords(const std::string& text) {
    std::string out;
    bool inTag = false, blank = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inTag) {
            inTag = c != '>';
            continue;
        }
        if (c == '<') {
            inTag = true;
            continue;
        }
        if (c == '&' && text.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 4;
            blank = false;
            continue;
        }
        if (c == '`' || c == '*') continue;
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

// The help page beside the program and the README tell the same: what the
// program does not do (fonts, the largest page, files it cannot repair, the
// module's formats), the configuration lines that change it, the
// question the next Convert asks after a stopped run and when a file
// counts as done, pages without area in image output, the default
// destination folder, the names a run gives when its outputs would meet,
// how names are logged, HTML sets that fail, settings and ranges out of
// their bounds, and how rows tell what PostScript could not carry.
TEST(HelpPage, AgreesWithTheReadme) {
    std::string readme = plainWords(qvxtest::readFile(QVX_SOURCE_DIR "/README.md"));
    std::string help = plainWords(qvxtest::readFile(QVX_SOURCE_DIR "/app/help/help.html"));
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(help.empty());
    for (const char* fact :
         {"a ToUnicode map under Identity-H or Identity-V", "neither a program nor Unicode values",
          "fontFileCC Adobe-Japan1", "psPassThroughXObjects yes", "131,072 pixels", "Page too large",
          "opens when its catalog and page tree are still in it", "compressed object streams hold out of reach",
          "16,000 pixels", "A page could not be written",
          "Yes = Continue convert, No = New convert",
          "done only for the output type and settings it was converted with",
          "cannot be drawn as an image: it is left out", "~/Kestrova/Quorivex/",
          "A run never replaces a file it wrote itself", "each later file gets a number added",
          "characters in file names are logged escaped", "takes its name only once every page is written",
          "leaves no folder and no page behind", "is read as its default, and the run log says so",
          "a range that ends before it starts", "No pages selected",
          "uses transparency that PostScript cannot carry; it is printed without it",
          "Completed (without transparency)", "Completed (in part, without transparency)",
          "the embedded font ABCDEF+Sans could not be written into PostScript; it is printed in "
          "Helvetica"}) {
        EXPECT_NE(readme.find(fact), std::string::npos) << "README.md lacks: " << fact;
        EXPECT_NE(help.find(fact), std::string::npos) << "help.html lacks: " << fact;
    }
    for (const char* stale : {"Continue converts what is left", "larger pages fail with Page too large",
                              "CID TrueType fonts of this kind are not drawn",
                              "CID fonts of every kind", "embedded whole, a few megabytes",
                              "Soft masks are not carried into PostScript",
                              "still ends Completed and names the pages"}) {
        EXPECT_EQ(readme.find(stale), std::string::npos) << "README.md still says: " << stale;
        EXPECT_EQ(help.find(stale), std::string::npos) << "help.html still says: " << stale;
    }
}

TEST(SingleInstance, SecondLockIsRefusedUntilTheFirstGoes) {
    qvxtest::TempDir runtime;
    qvxtest::ScopedEnv variable("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(SingleInstanceLock::lockPath("quorivex"), runtime.file("quorivex.lock"));
    {
        SingleInstanceLock first("quorivex");
        EXPECT_TRUE(first.acquired());
        SingleInstanceLock second("quorivex");
        EXPECT_FALSE(second.acquired());
        SingleInstanceLock other("another");
        EXPECT_TRUE(other.acquired());
    }
    SingleInstanceLock again("quorivex");
    EXPECT_TRUE(again.acquired());
}

}  // namespace
