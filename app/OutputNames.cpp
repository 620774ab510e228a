/*
 * Settles the name an output is written under. resolveOutputName() keeps a free name; for a taken
 * one the policy picks between overwriting, asking with a filter text from saveFilterFor(), and
 * numbering through numberedFreeName(). Image types are zero-based indexes into kImageExtensions,
 * so the table's order is part of the interface.
 */
#include "OutputNames.h"

#include "PathHelpers.h"

#include <cctype>
#include <cstdio>

namespace {

// The extensions of the image types, by index (format code minus 1).
const char* const kImageExtensions[] = {
    "bmp",  "gif",  "jpg",  "png",  "ico",  "tif",  "tga",  "pcx",  "wbmp", "wmf",
    "j2k",  "j2c",  "pgx",  "pnm",  "ras",  "jbg",  "mng",  "ska",  "dcx",  "emf",
    "psd",  "fits", "xpm",  "xbm",  "viff", "pcl",  "ps",   "eps",  "ps2",  "eps2",
    "ps3",  "eps3", "pdb",  "art",  "jng",  "palm", "sgi",  "vicar", "sun", "ptif",
    "ppm",  "pgm",  "pbm",  "pam",  "pict", "pcd",  "epsf", "mat",  "fax",  "dpx",
    "dib",  "avs",
};
constexpr int kImageTypeCount = sizeof kImageExtensions / sizeof kImageExtensions[0];

// Filter titles that are not the extension in capitals.
const char* filterTitle(int imageType) {
    // The cases use the table's indexes (2 is "jpg", 5 is "tif"), so an extension inserted before
    // them would shift the titles.
    switch (imageType) {
    case 2: return "JPEG";
    case 5: return "TIFF";
    case 10: return "JP2";
    case 11: return "JPC";
    case 19: return "WMD";
    default: return nullptr;
    }
}

}  // namespace

std::string outputBaseName(std::string_view name) {
    std::string safe = fileNameSafe(name);
    // Holds for an empty name too. "." and ".." stand for folders, so a name of dots alone is
    // replaced.
    if (safe.find_first_not_of('.') == std::string::npos) return "untitled";
    return safe;
}

ExistingFilePolicy existingFilePolicyFrom(int value) {
    if (value == 0) return ExistingFilePolicy::Ask;
    if (value == 1) return ExistingFilePolicy::Overwrite;
    // Any other number, negative ones included, gets the policy that neither asks nor overwrites.
    return ExistingFilePolicy::NewName;
}

std::string formatTypeExtension(int imageType) {
    if (imageType < 0 || imageType >= kImageTypeCount) return std::string();
    return std::string(".") + kImageExtensions[imageType];
}

std::string saveFilterFor(OutputNameKind kind, int imageType) {
    switch (kind) {
    case OutputNameKind::PostScript: return "PostScript File(*.ps)|*.ps||";
    case OutputNameKind::Eps: return "Encapsulated PostScript(*.eps)|*.eps||";
    case OutputNameKind::Text: return "Text Document(*.txt)|*.txt||";
    case OutputNameKind::Image: break;
    }
    std::string extension = formatTypeExtension(imageType);
    if (extension.empty()) return std::string();
    std::string title;
    if (const char* fixed = filterTitle(imageType)) {
        title = fixed;
    } else {
        for (size_t i = 1; i < extension.size(); ++i) {
            // toupper() is undefined for negative values other than EOF, hence the cast from a
            // possibly signed char.
            title += static_cast<char>(std::toupper(static_cast<unsigned char>(extension[i])));
        }
    }
    // Index 3 gives "PNG File(*.png)|*.png||".
    return title + " File(*" + extension + ")|*" + extension + "||";
}

std::optional<std::string> numberedFreeName(const std::string& path) {
    PathParts parts = splitPath(path);
    for (int k = 1; k <= kMaxNumberedNames; ++k) {
        char number[16];
        // "scan.pdf" becomes "scan001.pdf", or "scan002.pdf" when that is taken. Three digits are
        // the minimum width, not a limit.
        std::snprintf(number, sizeof number, "%03d", k);
        std::string candidate = parts.folder + parts.name + number + parts.extension;
        if (!fileExists(candidate.c_str())) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> resolveOutputName(const std::string& proposed,
                                             ExistingFilePolicy policy, OutputNameKind kind,
                                             int imageType, const SaveAsQuestion& ask) {
    // The policy matters only for a name already in use.
    if (!fileExists(proposed.c_str())) return proposed;
    switch (policy) {
    case ExistingFilePolicy::Overwrite:
        return proposed;
    case ExistingFilePolicy::Ask:
        if (ask) {
            std::optional<std::string> chosen = ask(saveFilterFor(kind, imageType), proposed);
            // The answer is final, even if it names an existing file. Without an ask function, or
            // with no or an empty answer, numbering takes over.
            if (chosen && !chosen->empty()) return chosen;
        }
        return numberedFreeName(proposed);
    case ExistingFilePolicy::NewName:
        break;
    }
    // Empty when every number up to kMaxNumberedNames is taken, so callers must check the result.
    return numberedFreeName(proposed);
}
