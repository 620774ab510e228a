// The HTML, text and password dialogs without their windows: what their
// controls hold, which are enabled, and what OK checks and writes.
#pragma once

#include "DialogRules.h"
#include "Settings.h"

#include <optional>
#include <string>

// The page checks of the HTML and text dialogs, made only for a custom
// range (From and To read by their leading digits): the message, or nothing
// when the pages pass.
std::optional<std::string> pageRangeProblem(const std::string& fromText, const std::string& toText);

// HTML settings: page range and resolution, section [Html].
class HtmlSettingsRules {
public:
    enum Id : int { AllPages = 1071, Custom = 1072, From = 1137, To = 1138, Dpi = 1157 };

    void open(const HtmlSettings& settings);
    void chooseRange(int choice);

    int range = -1;  // 0 All Pages, 1 Custom
    std::string fromText, toText, dpiText;

    const DialogControls& controls() const { return controls_; }
    // From, To and DPI are written as they stand, whatever the range; the
    // resolution is kept within its bounds when the section is read.
    DialogOutcome ok() const;

private:
    DialogControls controls_;
};

// Text settings: page range, text mode and page breaks, section [Text].
class TextSettingsRules {
public:
    enum Id : int {
        AllPages = 1184, Custom = 1185, From = 1137, To = 1138,
        Layout = 1181, Raw1 = 1189, Raw2 = 1190, PageBreak = 1191,
    };

    void open(const TextSettings& settings);
    void chooseRange(int choice);

    int range = -1;    // 0 All Pages, 1 Custom
    int mode = -1;     // 0 Layout, 1 Raw 1, 2 Raw 2
    bool pageBreak = false;
    std::string fromText, toText;

    const DialogControls& controls() const { return controls_; }
    DialogOutcome ok() const;

private:
    DialogControls controls_;
};

// The password of the file list. It is a secret: the field is masked, and
// the password is kept in memory by the file list, never in the settings
// file. An empty entry clears it.
class PasswordRules {
public:
    // The text the dialog shows: the prompt when no row is selected, the
    // one row's path, or the first and last paths joined by "...", cut to
    // the 511 characters the dialog shows (each path keeps the same share).
    static std::string fileText(const std::string& first, const std::string& last, size_t rows);

    void open(const std::string& text, const std::string& currentPassword);

    std::string text;
    std::string password;  // the masked field

    // The password OK hands back (at most 255 characters; empty clears).
    std::string ok() const { return password.substr(0, 255); }
};
