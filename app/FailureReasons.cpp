/*
 * Turns the codes and page lists of a run into the texts its rows show, and finds out whether a
 * file's encryption is one the engine reads. The page notes share pagesNamed for their page lists,
 * and each returns an empty string when there is nothing to tell, so callers can join what they
 * get. An open that failed for a password goes through documentFailureReason, which reads the
 * file's encryption dictionary a second time before it blames the password.
 */
#include "FailureReasons.h"

#include "document/CrossRefTable.h"
#include "document/FileSourceStream.h"
#include "document/PdfObject.h"
#include "foundation/Memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

std::string openFailureReason(int openCode, bool passwordGiven) {
    switch (openCode) {
    case -2: return FailureReason::FileMissing;
    case -3: return FailureReason::NotPdfOrDamaged;
    case -4: return passwordGiven ? FailureReason::WrongPassword : FailureReason::PasswordNeeded;
    default: return FailureReason::OpenFailed;
    }
}

namespace {

// "Page 3", "Pages 3, 7", or for a long list its first pages and how many
// more there are ("Pages 1, 2, ..., 10 and 5 more").
std::string pagesNamed(const std::vector<int>& pages) {
    // Pages appear in the order given and are not sorted here. An empty list would give a bare
    // "Pages ", so callers check for that first.
    constexpr size_t kNamed = 10;
    std::string list = pages.size() == 1 ? "Page " : "Pages ";
    for (size_t i = 0; i < pages.size() && i < kNamed; ++i) {
        if (i > 0) list += ", ";
        list += std::to_string(pages[i]);
    }
    if (pages.size() > kNamed) list += " and " + std::to_string(pages.size() - kNamed) + " more";
    return list;
}

}  // namespace

std::string drawnInPartReason(const std::vector<int>& pages) {
    if (pages.empty()) return std::string();
    for (int page : pages) {
        // One page without a number makes the whole list unreliable, so pages 3 and 0 give the
        // general text and page 3 is not named.
        if (page < 1) return "Some pages drawn in part: they need too much work to draw";
    }
    if (pages.size() == 1) return pagesNamed(pages) + " drawn in part: it needs too much work to draw";
    return pagesNamed(pages) + " drawn in part: they need too much work to draw";
}

std::string leftOutReason(const std::vector<int>& pages) {
    if (pages.empty()) return std::string();
    if (pages.size() == 1) return pagesNamed(pages) + " left out: it has no area to draw";
    return pagesNamed(pages) + " left out: they have no area to draw";
}

std::string transparencyLeftOutReason(const std::vector<int>& pages) {
    if (pages.empty()) return std::string();
    const bool one = pages.size() == 1;
    return pagesNamed(pages) + (one ? " uses" : " use") +
           " transparency that PostScript cannot carry; " + (one ? "it is" : "they are") +
           " printed without it (the raster kinds print it as drawn)";
}

std::string fontsSubstitutedReason(const std::vector<FontProgramSubstitution>& fonts) {
    // One clause per font (and stand-in), with all the pages it was met on.
    struct Font {
        // Points into the caller's vector, which stays unchanged during the call.
        const FontProgramSubstitution* first;
        std::vector<int> pages;
    };
    std::vector<Font> named;
    for (const FontProgramSubstitution& font : fonts) {
        auto same = std::find_if(named.begin(), named.end(), [&](const Font& f) {
            return f.first->fontName == font.fontName && f.first->standIn == font.standIn;
        });
        // The result of insert is taken over, since growing the vector makes the iterator from
        // find_if invalid.
        if (same == named.end()) same = named.insert(named.end(), Font{&font, {}});
        if (font.page > 0 && std::find(same->pages.begin(), same->pages.end(), font.page) ==
                                 same->pages.end()) {
            same->pages.push_back(font.page);
        }
    }
    constexpr size_t kNamed = 10;
    std::string text;
    for (size_t i = 0; i < named.size() && i < kNamed; ++i) {
        const Font& font = named[i];
        std::string clause = "the embedded font " + font.first->fontName +
                             " could not be written into PostScript; " +
                             (font.first->standIn.empty() ? "its text is not printed"
                                                          : "it is printed in " + font.first->standIn);
        if (font.pages.empty()) {
            // Without a page prefix the clause starts the sentence, so "the embedded font" becomes
            // "The embedded font".
            clause[0] = 'T';
        } else {
            std::vector<int> pages = font.pages;
            std::sort(pages.begin(), pages.end());
            clause = pagesNamed(pages) + ": " + clause;
        }
        text += (text.empty() ? "" : ". ") + clause;
    }
    // With 12 fonts, ten have a clause and the text ends in "2 more embedded fonts could not be
    // written into PostScript".
    if (named.size() > kNamed) {
        const size_t more = named.size() - kNamed;
        text += ". " + std::to_string(more) + (more == 1 ? " more embedded font" : " more embedded fonts") +
                " could not be written into PostScript";
    }
    return text;
}

std::string documentFailureReason(const std::string& path, int openCode, bool passwordGiven) {
    // The file is opened again only for a password failure; the other codes need no look at its
    // encryption.
    if (openCode == -4 && !documentEncryptionSupported(path)) {
        return FailureReason::EncryptionNotSupported;
    }
    return openFailureReason(openCode, passwordGiven);
}

namespace {

// What the engine's standard security handler reads: revisions 2 to 5, and
// for crypt filters one filter shared by strings and streams.
bool encryptionDictSupported(PdfObject& encrypt) {
    PdfDict* dict = encrypt.getDict();
    PdfObject filter, r, stmF, strF;
    dict->lookup("Filter", &filter);
    if (!filter.isName("Standard")) return false;
    dict->lookup("R", &r);
    // A missing or non-integer revision is let through; only a number outside 2 to 5 refuses the
    // file.
    if (r.isInteger() && (r.getInteger() < 2 || r.getInteger() > 5)) return false;
    dict->lookup("StmF", &stmF);
    dict->lookup("StrF", &strF);
    if (stmF.isName() || strF.isName()) {
        // A filter that is not named counts as Identity. StmF "StdCF" with no StrF therefore
        // compares "StdCF" with "Identity" and is refused, while a dictionary naming neither skips
        // the comparison.
        const char* stream = stmF.isName() ? stmF.getName() : "Identity";
        const char* string = strF.isName() ? strF.getName() : "Identity";
        if (std::strcmp(stream, string) != 0) return false;
    }
    return true;
}

}  // namespace

bool documentEncryptionSupported(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened says nothing about its encryption, so the caller keeps its
    // ordinary reason.
    if (!file) return true;
    bool supported = true;
    try {
        std::unique_ptr<FileSourceStream> source(
            new FileSourceStream(file, 0, false, 0, nullptr));
        // The cross-reference table is read as it stands first and rebuilt only if that fails. The
        // first usable table decides, and each table is destroyed before the source it reads from.
        for (bool repair : {false, true}) {
            CrossRefTable table(source.get(), repair);
            if (!table.isOk()) continue;
            PdfObject* trailer = table.trailer();
            if (!trailer->isDict()) break;
            PdfObject encrypt;
            if (trailer->getDict()->lookup("Encrypt", &encrypt)->isDict()) {
                supported = encryptionDictSupported(encrypt);
            }
            break;
        }
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
    }
    // The stream leaves the file open.
    std::fclose(file);
    // Still true when memory ran out before the dictionary was judged.
    return supported;
}
