// The notes of temporary files: a run ended by SIGTERM or SIGINT removes the
// temporary files and folders it was writing, and nothing else; a file put
// in place or removed is no longer noted.
#include "TemporaryFiles.h"

#include "OutputFile.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using qvxtest::TempDir;

// The names in folder, hidden ones included, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Each signal ends the process as it would have (the parent sees the
// signal), after the files being written (an output under its temporary
// name, a staging folder with the pages in it, a subfolder among them) are
// gone. The output put in place before, and a file nobody noted, stay.
TEST(TemporaryFiles, SignalsRemoveTheNotedFilesAndFolders) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const std::string folder = dir.path() + "/";
        EXPECT_EXIT(
            {
                removeTemporaryFilesOnSignals();
                OutputFile kept;
                if (!kept.create(folder + "kept.tif")) std::_Exit(2);
                qvxtest::writeFile(kept.temporaryPath(), "complete");
                if (!kept.commit()) std::_Exit(3);
                OutputFile big;
                if (!big.create(folder + "big.tif")) std::_Exit(4);
                qvxtest::writeFile(big.temporaryPath(), std::string(1 << 20, 'x'));
                const std::string staging = folder + ".qvx-stage";
                ::mkdir(staging.c_str(), 0777);
                ::mkdir((staging + "/sub").c_str(), 0777);
                for (int page = 1; page <= 300; ++page) {
                    qvxtest::writeFile(staging + "/page" + std::to_string(page) + ".html", "page");
                }
                const TemporaryNote note(staging, true);
                qvxtest::writeFile(folder + "other.txt", "not ours to remove");
                std::raise(signal);
                std::_Exit(5);
            },
            ::testing::KilledBySignal(signal), "");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"kept.tif", "other.txt"}));
        EXPECT_EQ(qvxtest::readFile(folder + "kept.tif"), "complete");
    }
}

// A note lives as long as its file under the temporary name: committed,
// discarded or dropped with its object, the file is no longer noted; a
// path too long for a slot is not noted at all.
TEST(TemporaryFiles, NotesLastAsLongAsTheirFiles) {
    TempDir dir;
    const int before = temporaryFiles().count();
    {
        OutputFile committed, discarded, dropped;
        ASSERT_TRUE(committed.create(dir.file("a.png")));
        ASSERT_TRUE(discarded.create(dir.file("b.png")));
        ASSERT_TRUE(dropped.create(dir.file("c.png")));
        EXPECT_EQ(temporaryFiles().count(), before + 3);
        EXPECT_TRUE(committed.commit());
        discarded.discard();
        EXPECT_EQ(temporaryFiles().count(), before + 1);
    }
    EXPECT_EQ(temporaryFiles().count(), before);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.png"});

    TemporaryNote moved(dir.file("d"), false);
    TemporaryNote taken(std::move(moved));
    EXPECT_EQ(temporaryFiles().count(), before + 1);
    taken.release();
    EXPECT_EQ(temporaryFiles().count(), before);
    const TemporaryNote tooLong(std::string(TemporaryFileRegistry::kPathBytes, 'x'), false);
    EXPECT_EQ(temporaryFiles().count(), before);
}
