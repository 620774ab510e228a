/*
 * Holds the state behind three dialogs and turns it into displayed text or settings entries. For
 * the HTML and text dialogs, open copies the settings into editable fields, chooseRange follows
 * the range choice, and ok either refuses with a message or returns the entries for one settings
 * section. Call open before ok: until then range is -1 and the page texts are empty, and ok would
 * accept them as they are.
 */
#include "SmallDialogRules.h"

#include "IniFile.h"

std::optional<std::string> pageRangeProblem(const std::string& fromText, const std::string& toText) {
    int first = leadingDecimal(fromText);
    int last = leadingDecimal(toText);
    if (first < 1) return std::string("The first page must be greater than 0 !");
    // Reached only with first at least 1, so a pair that passes has both pages positive: 3 and 2
    // fail here, 0 and 0 already failed above.
    if (last < first) return std::string("The last page must be greater than or equal to first page!");
    return std::nullopt;
}

void HtmlSettingsRules::open(const HtmlSettings& settings) {
    dpiText = std::to_string(settings.dpi);
    fromText = std::to_string(settings.from);
    toText = std::to_string(settings.to);
    range = settings.range;
    // Setting range alone would leave From and To enabled as they were before.
    chooseRange(range);
}

void HtmlSettingsRules::chooseRange(int choice) {
    range = choice;
    controls_.enable(From, range == SwitchOn);
    controls_.enable(To, range == SwitchOn);
}

DialogOutcome HtmlSettingsRules::ok() const {
    if (range == SwitchOn) {
        // A refusal returns before any entry is built.
        if (auto problem = pageRangeProblem(fromText, toText)) return DialogOutcome::refused(*problem);
    }
    DialogOutcome outcome;
    outcome.accepted = true;
    outcome.section = "Html";
    outcome.entries = {{"from", fromText}, {"to", toText}, {"dpi", dpiText},
                       {"range", std::to_string(range)}};
    return outcome;
}

void TextSettingsRules::open(const TextSettings& settings) {
    fromText = std::to_string(settings.pageFirst);
    toText = std::to_string(settings.pageEnd);
    range = settings.PageRange;
    // The template has From and To disabled; a custom range enables them.
    controls_.enable(From, range == SwitchOn);
    controls_.enable(To, range == SwitchOn);
    mode = settings.txtmode;
    // Any nonzero value becomes true, so a stored 2 is written back by ok as 1.
    pageBreak = settings.pagebreak != 0;
}

void TextSettingsRules::chooseRange(int choice) {
    range = choice;
    controls_.enable(From, range == SwitchOn);
    controls_.enable(To, range == SwitchOn);
}

DialogOutcome TextSettingsRules::ok() const {
    if (range == SwitchOn) {
        if (auto problem = pageRangeProblem(fromText, toText)) return DialogOutcome::refused(*problem);
    }
    DialogOutcome outcome;
    outcome.accepted = true;
    outcome.section = "Text";
    outcome.entries = {{"PageRange", std::to_string(range)},
                       {"pageFirst", fromText},
                       {"pageEnd", toText},
                       {"txtmode", std::to_string(mode)},
                       {"pagebreak", std::to_string(pageBreak ? 1 : 0)}};
    return outcome;
}

std::string PasswordRules::fileText(const std::string& first, const std::string& last, size_t rows) {
    if (rows == 0) return "Set PDF User Password or Owner Password";
    const size_t limit = 511;
    if (rows == 1) return first.size() > limit ? first.substr(0, limit) : first;
    std::string joined = first + "..." + last;
    if (joined.size() <= limit) return joined;
    // Each path keeps the end that names the file.
    const size_t share = (limit - 3) / 2;
    auto tail = [share](const std::string& path) {
        return path.size() > share ? path.substr(path.size() - share) : path;
    };
    // At most 254 + 3 + 254 = 511 bytes. The share is fixed: paths of 10 and 600 bytes give 10 + 3
    // + 254 = 267.
    return tail(first) + "..." + tail(last);
}

void PasswordRules::open(const std::string& shownText, const std::string& currentPassword) {
    text = shownText;
    password = currentPassword;
}
