/*
 * Checks which extension and save filter an output gets, and what becomes of a proposed name that
 * is already on disk. The plain functions come first, with a callback that records its questions;
 * then a FileListPanel puts the question to a fake view. Taken names are real empty files in a
 * temporary folder of each test.
 */
#include "OutputNames.h"
#include "StatusCodes.h"

#include "FakeFileList.h"
#include "FileListPanel.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using qvxtest::TempDir;

void touch(const std::string& path) { qvxtest::writeFile(path, ""); }

}  // namespace

TEST(OutputNames, ExtensionsAndSaveFilters) {
    struct Case {
        OutputNameKind kind;
        int type;
        std::string extension;
        std::string filter;
    };
    // The extension follows from the type alone, while the filter looks at the kind first: the
    // PostScript row with type 0 has .bmp as extension but *.ps as filter. Types 52 and -1 give
    // empty strings, not a default.
    const Case cases[] = {
        {OutputNameKind::PostScript, 0, ".bmp", "PostScript File(*.ps)|*.ps||"},
        {OutputNameKind::Eps, 0, ".bmp", "Encapsulated PostScript(*.eps)|*.eps||"},
        {OutputNameKind::Text, 0, ".bmp", "Text Document(*.txt)|*.txt||"},
        {OutputNameKind::Image, 0, ".bmp", "BMP File(*.bmp)|*.bmp||"},
        {OutputNameKind::Image, 2, ".jpg", "JPEG File(*.jpg)|*.jpg||"},
        {OutputNameKind::Image, 3, ".png", "PNG File(*.png)|*.png||"},
        {OutputNameKind::Image, 5, ".tif", "TIFF File(*.tif)|*.tif||"},
        {OutputNameKind::Image, 10, ".j2k", "JP2 File(*.j2k)|*.j2k||"},
        {OutputNameKind::Image, 11, ".j2c", "JPC File(*.j2c)|*.j2c||"},
        {OutputNameKind::Image, 19, ".emf", "WMD File(*.emf)|*.emf||"},
        {OutputNameKind::Image, 37, ".vicar", "VICAR File(*.vicar)|*.vicar||"},
        {OutputNameKind::Image, 51, ".avs", "AVS File(*.avs)|*.avs||"},
        {OutputNameKind::Image, 52, "", ""},
        {OutputNameKind::Image, -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(formatTypeExtension(c.type), c.extension);
        EXPECT_EQ(saveFilterFor(c.kind, c.type), c.filter);
    }
    EXPECT_EQ(existingFilePolicyFrom(0), ExistingFilePolicy::Ask);
    EXPECT_EQ(existingFilePolicyFrom(1), ExistingFilePolicy::Overwrite);
    EXPECT_EQ(existingFilePolicyFrom(2), ExistingFilePolicy::NewName);
    // An out-of-range number lands on the same policy as 2, so it neither overwrites nor asks.
    EXPECT_EQ(existingFilePolicyFrom(-7), ExistingFilePolicy::NewName);
}

TEST(OutputNames, ExistingFilePolicies) {
    TempDir dir;
    const std::string taken = dir.file("name0001.png");
    const std::string free = dir.file("name0002.png");
    touch(taken);
    std::vector<std::string> asked;
    std::optional<std::string> answer;
    // Captures by reference: each case sets the reply by assigning to answer, where an empty
    // optional means Cancel.
    SaveAsQuestion ask = [&](const std::string& filter, const std::string& proposed) {
        asked.push_back(filter + " " + proposed);
        return answer;
    };
    struct Case {
        std::string proposed;
        ExistingFilePolicy policy;
        std::optional<std::string> answer;
        std::string expected;
        size_t questions;
    };
    // The first row asks nothing despite its policy, because that name is not on disk. The number
    // is appended to the whole name: name0001.png becomes name0001001.png, although name0002.png
    // is free.
    const Case cases[] = {
        {free, ExistingFilePolicy::Ask, std::nullopt, free, 0},
        {taken, ExistingFilePolicy::Overwrite, std::nullopt, taken, 0},
        {taken, ExistingFilePolicy::NewName, std::nullopt, dir.file("name0001001.png"), 0},
        // The dialog may give a new name; Cancel still writes the file.
        {taken, ExistingFilePolicy::Ask, dir.file("chosen.png"), dir.file("chosen.png"), 1},
        {taken, ExistingFilePolicy::Ask, std::nullopt, dir.file("name0001001.png"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The list outlives a case; uncleared, the last row would count two questions instead of
        // one.
        asked.clear();
        answer = c.answer;
        EXPECT_EQ(resolveOutputName(c.proposed, c.policy, OutputNameKind::Image, 3, ask),
                  c.expected);
        ASSERT_EQ(asked.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(asked[0], "PNG File(*.png)|*.png|| " + taken);
        }
    }
    // Must follow the loop, whose cases expect 001 to be free.
    touch(dir.file("name0001001.png"));
    EXPECT_EQ(numberedFreeName(taken), dir.file("name0001002.png"));
}

TEST(OutputNames, NumberedNamesAreBounded) {
    TempDir dir;
    const std::string proposed = dir.file("page.eps");
    touch(proposed);
    // Takes every numbered name the search may try, from page001.eps up to the limit itself.
    for (int k = 1; k <= kMaxNumberedNames; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "page%03d.eps", k);
        touch(dir.file(name));
    }
    EXPECT_EQ(numberedFreeName(proposed), std::nullopt);
    // The callback may be null here because NewName goes straight to numbering and asks nothing.
    EXPECT_EQ(resolveOutputName(proposed, ExistingFilePolicy::NewName, OutputNameKind::Eps, 0,
                                nullptr),
              std::nullopt);
}

TEST(OutputNames, PanelAsksThroughTheView) {
    TempDir dir;
    qvxtest::ScopedEnv home("QUORIVEX_HOME", dir.path());
    qvxtest::FakeFileListView view;
    qvxtest::FakeDialogs dialogs;
    qvxtest::FakeShell shell;
    FileListPanel panel(view, dialogs, shell, dir.file("Settings.ini"));
    const std::string existing = dir.file("doc.txt");
    touch(existing);
    panel.existsPolicy = 0;
    // The question names the existing file; its three answers.
    view.existingAnswer = ExistingFileAnswer::Overwrite;
    EXPECT_EQ(panel.resolveOutputName(existing, OutputNameKind::Text), existing);
    EXPECT_EQ(view.existingAsked, std::vector<std::string>{existing});
    view.existingAnswer = ExistingFileAnswer::NewName;
    EXPECT_EQ(panel.resolveOutputName(existing, OutputNameKind::Text), dir.file("doc001.txt"));
    view.existingAnswer = ExistingFileAnswer::Skip;
    EXPECT_EQ(panel.resolveOutputName(existing, OutputNameKind::Text), std::nullopt);
    // Makes index 0 valid for noOutputName, whose status reflects the Skip answer given just
    // before.
    panel.records.resize(1);
    EXPECT_EQ(panel.noOutputName(0), StatusCode::Skipped);
    // A name that does not exist is not asked about.
    EXPECT_EQ(panel.resolveOutputName(dir.file("new.txt"), OutputNameKind::Text),
              dir.file("new.txt"));
    EXPECT_EQ(view.existingAsked.size(), 3u);
    panel.existsPolicy = 2;
    // The view would still answer Skip, so getting a name shows that policy 2 did not ask.
    // doc001.txt comes up again because resolving a name does not create the file.
    EXPECT_EQ(panel.resolveOutputName(existing, OutputNameKind::Text), dir.file("doc001.txt"));
}
