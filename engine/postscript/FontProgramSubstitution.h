// FontProgramSubstitution: one embedded font program that the PostScript
// output could not write (a damaged or unreadable program), and what the
// pages show in its place. The PostScript device records one per font;
// the front end hands them to its caller, which tells the user.
#pragma once

#include <string>

struct FontProgramSubstitution {
    // The font's name as the PDF gives it (BaseFont, else the program's
    // own name), printable bytes only.
    std::string fontName;
    // The first page of the run whose resources use the font; 0 for a font
    // of the interactive form's default resources, which belong to no page.
    int page = 0;
    // The standard font printed in its place ("Helvetica", ...), or empty
    // when nothing stands in (a CID font: its text is not printed).
    std::string standIn;

    bool operator==(const FontProgramSubstitution& other) const = default;
};
