// The fonts of every page of the corpus, as `pdfinspect -f` lists them,
// against `mutool info -F`: the base names per page must agree, with the
// differences named below.
//
// mutool lists each font object once, on the first page that uses it; so
// every name mutool gives for a page must be among ours for that page, and
// every name we list first on a page must be among mutool's for that page.
// Allowed differences:
// - A font without "BaseFont" has an empty base name here; mutool shows
//   another name of its dictionary (the "Name" of a Type 3 font).
// - mutool also lists the fonts of the resources of Type 3 fonts (fonts used
//   inside glyph procedures), which are no font resources of the page.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/InspectFonts.h"
#include "document/PdfDocument.h"
#include "fonts/FontDict.h"
#include "fonts/PdfSimpleFont.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "support/TestPaths.h"

namespace {

using PageNames = std::map<int, std::set<std::string>>;
using InnerNames = std::map<int, std::multiset<std::string>>;

// Names of the fonts in the resources of Type 3 fonts on each page, nested
// Type 3 fonts followed a few levels deep; fonts without a base name are
// counted under "".
void collectType3Fonts(PdfFont* font, CrossRefTable* xref, int depth,
                       std::multiset<std::string>* out) {
    if (depth > 4 || font->fontType != PdfFontType::Type3) return;
    PdfDict* resources = static_cast<PdfSimpleFont*>(font)->resourcesDict();
    PdfObject fonts;
    if (!resources || !resources->lookup("Font", &fonts)->isDict()) return;
    FontDict inner(xref, nullptr, fonts.getDict());
    for (int i = 0; i < inner.getFontCount(); ++i) {
        PdfFont* f = inner.getFont(i);
        if (!f) continue;
        out->insert(inspect::fontText(f->baseFontName.get()));
        collectType3Fonts(f, xref, depth + 1, out);
    }
}

InnerNames type3Inner(PdfDocument* doc) {
    InnerNames names;
    if (!doc->isOk()) return names;
    CrossRefTable* xref = doc->crossRefTable();
    for (int n = 1; n <= doc->catalog()->pageCount(); ++n) {
        PdfDict* resources = doc->catalog()->page(n)->resources();
        PdfObject fonts;
        if (!resources || !resources->lookup("Font", &fonts)->isDict()) continue;
        FontDict dict(xref, nullptr, fonts.getDict());
        for (int i = 0; i < dict.getFontCount(); ++i) {
            if (dict.getFont(i)) collectType3Fonts(dict.getFont(i), xref, 0, &names[n]);
        }
    }
    return names;
}

PageNames mutoolFonts(const std::string& path, const std::string& password) {
    std::vector<std::string> argv = {"mutool", "info"};
    if (!password.empty()) {
        argv.push_back("-p");
        argv.push_back(password);
    }
    argv.push_back("-F");
    argv.push_back(path);
    PageNames names;
    // Lines "\t<page>\t(<ref>):\t<Subtype> '<name>' [<encoding>] (<ref>)".
    for (const std::string& l : qvxtest::splitLines(qvxtest::runCommand(argv).output)) {
        const auto f = qvxtest::splitTabs(l);
        if (f.size() < 4 || !f[0].empty() || f[1].empty() ||
            f[1].find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const size_t open = f[3].find('\''), close = f[3].rfind('\'');
        if (open == std::string::npos || close <= open) continue;
        names[std::stoi(f[1])].insert(f[3].substr(open + 1, close - open - 1));
    }
    return names;
}

// The corpus in groups, a test each.
constexpr int kFontGroups = 6;

class FontsCorpusGroups : public ::testing::TestWithParam<int> {};

TEST_P(FontsCorpusGroups, PageFontsAgreeWithMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool (mupdf-tools)");
    const std::vector<qvxtest::CorpusFile> corpus =
        qvxtest::corpusFilesOfGroup(GetParam(), kFontGroups);
    QVX_REQUIRE_REFERENCE(!corpus.empty(), qvxtest::corpusDir());
    acquireRasterEngineConfig();
    int files = 0, fontsListed = 0;
    for (const qvxtest::CorpusFile& file : corpus) {
        const std::string path = qvxtest::corpusDir() + "/" + file.path;
        const std::string& password = file.password;
        SCOPED_TRACE(file.path);
        std::vector<inspect::FontLine> ours;
        InnerNames inner;
        try {
            ByteString pw(password.c_str());
            PdfDocument doc(new ByteString(path.c_str()), password.empty() ? nullptr : &pw,
                            password.empty() ? nullptr : &pw);
            ours = inspect::describeFonts(&doc);
            inner = type3Inner(&doc);
        } catch (const MemoryException&) {
            ADD_FAILURE() << "out of memory";
            continue;
        }
        ++files;
        fontsListed += static_cast<int>(ours.size());
        PageNames ourNames, firstSeen;
        std::map<int, int> unnamed;  // fonts without a base name per page
        std::set<std::string> seen;
        for (const auto& l : ours) {
            if (!l.made) continue;
            if (l.baseName.empty()) ++unnamed[l.page];
            ourNames[l.page].insert(l.baseName);
            if (seen.insert(l.baseName).second) firstSeen[l.page].insert(l.baseName);
        }
        const PageNames theirs = mutoolFonts(path, password);
        for (const auto& [page, names] : theirs) {
            int otherNames = 0;
            for (const std::string& name : names) {
                if (ourNames[page].count(name) || inner[page].count(name)) continue;
                ++otherNames;  // must be a font without BaseFont
            }
            const int allowed = unnamed[page] + static_cast<int>(inner[page].count(""));
            EXPECT_LE(otherNames, allowed) << "page " << page << ": mutool lists fonts we miss";
        }
        for (const auto& [page, names] : firstSeen) {
            for (const std::string& name : names) {
                if (name.empty()) continue;
                const auto it = theirs.find(page);
                EXPECT_TRUE(it != theirs.end() && it->second.count(name))
                    << "page " << page << ": '" << name << "' not listed by mutool";
            }
        }
    }
    releaseRasterEngineConfig();
    std::printf("group %d: %d files, %d fonts\n", GetParam(), files, fontsListed);
    EXPECT_GT(files, 20);
    EXPECT_GT(fontsListed, 20);
}

INSTANTIATE_TEST_SUITE_P(CorpusGroups, FontsCorpusGroups, ::testing::Range(0, kFontGroups));

}  // namespace
