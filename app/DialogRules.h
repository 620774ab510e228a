// What the settings dialogs have in common without a window: the shown and
// enabled state of their controls (by the controls' ids) and the outcome of
// OK (a message that keeps the dialog open, or the entries to write, which
// the dialog hands to writeSettingsEntries of Settings.h).
//
// Every dialog checks everything first and writes afterwards, all entries
// at once: an OK that a check refuses leaves the file as it was.
#pragma once

#include "Settings.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct ControlState {
    bool shown = true;
    bool enabled = true;
    bool operator==(const ControlState&) const = default;
};

// The controls of one dialog; an id never set counts as shown and enabled.
class DialogControls {
public:
    ControlState state(int id) const;
    bool shown(int id) const { return state(id).shown; }
    bool enabled(int id) const { return state(id).enabled; }
    void show(int id, bool shown) { states_[id].shown = shown; }
    void enable(int id, bool enabled) { states_[id].enabled = enabled; }

private:
    std::map<int, ControlState> states_;
};

// What OK of a dialog came to: accepted with the entries of its section to
// write (in order), or refused with the message to show.
struct DialogOutcome {
    bool accepted = false;
    std::string message;  // the message box text when refused
    std::string section;
    std::vector<SettingsEntry> entries;

    static DialogOutcome refused(std::string text) {
        DialogOutcome outcome;
        outcome.message = std::move(text);
        return outcome;
    }
};

// The lists that several dialogs share.
namespace DialogLists {
// The six colour entries, in the order the lists show them.
extern const char* const kColours[6];
// "72" .. "600".
extern const char* const kResolutions[9];
// A0 .. P11x17 with their width and height in points.
struct Paper {
    const char* name;
    int width;
    int height;
};
extern const Paper kPapers[12];
}  // namespace DialogLists

// The index of the entry whose text equals text (ASCII case ignored), or -1.
int findEntry(const std::vector<std::string>& entries, const std::string& text);
