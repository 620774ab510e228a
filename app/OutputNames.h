// Names of output files: the extension an image type's names carry, the
// policy for an output file that exists already, and the numbered free
// variant of a name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The name part that outputs made from a source name carry: the name with
// the bytes a file name must not hold replaced (fileNameSafe), and
// "untitled" for a name that is empty or only dots (the source ".pdf" or
// "..pdf"), which would otherwise name a hidden file, the folder itself or
// its parent. Every output path is the output folder followed by such a name.
std::string outputBaseName(std::string_view name);

// What a proposed output name is for; chooses the save dialog's filter.
enum class OutputNameKind { PostScript = 0, Eps = 1, Text = 2, Image = 3 };

// [Settings] exists: 0 ask, 1 overwrite, any other value a new name.
enum class ExistingFilePolicy { Ask = 0, Overwrite = 1, NewName = 2 };
ExistingFilePolicy existingFilePolicyFrom(int value);

// The extension, with its dot, that the names of image type index
// imageType (0..51, the format code minus 1) carry in the run: the image
// writer's extension, except ".j2k", ".j2c" and ".vicar" for the indexes
// 10, 11 and 37. Empty for an index outside the table.
std::string formatTypeExtension(int imageType);

// The save dialog's filter for a kind: "PostScript File(*.ps)|*.ps||",
// "Encapsulated PostScript(*.eps)|*.eps||", "Text Document(*.txt)|*.txt||",
// or for images the type's own, such as "PNG File(*.png)|*.png||".
std::string saveFilterFor(OutputNameKind kind, int imageType);

// The numbered variants tried before numberedFreeName gives up.
constexpr int kMaxNumberedNames = 9999;

// The first of folder + name + "001" + extension, "002", ... (the number
// widens past 999) that names no existing file; nothing when all
// kMaxNumberedNames are taken.
std::optional<std::string> numberedFreeName(const std::string& path);

// Asks the user for another name: the filter and the proposed path in, the
// chosen path out, nothing when cancelled.
using SaveAsQuestion =
    std::function<std::optional<std::string>(const std::string& filter, const std::string& proposed)>;

// The name an output is written under. A proposed path that does not exist
// is taken as it is; an existing one is kept (overwrite), replaced by the
// user's choice (ask; a cancelled question gives the numbered free name,
// so a file is never skipped) or by the numbered free name (new name).
// Nothing when no numbered free name is left: the caller fails the file.
std::optional<std::string> resolveOutputName(const std::string& proposed,
                                             ExistingFilePolicy policy, OutputNameKind kind,
                                             int imageType, const SaveAsQuestion& ask);
