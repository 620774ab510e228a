// Sections of the settings file written the way their dialogs write them:
// the dialog opened on the record and OK pressed at once, its entries handed
// to the settings file's one writer. Tests that need a section in the file
// use these, so that they write it through the code the dialogs use.
#pragma once

#include "DialogRules.h"
#include "ImageSettingsRules.h"
#include "PostScriptSettingsRules.h"
#include "Settings.h"
#include "SmallDialogRules.h"

#include <string>

namespace apptest {

// False when OK was refused or the file was not written.
inline bool writeOutcome(const std::string& settingsPath, const DialogOutcome& outcome) {
    return outcome.accepted && writeSettingsEntries(settingsPath, outcome.section, outcome.entries);
}

inline bool writeImageSection(const std::string& settingsPath, const ImageSettings& settings) {
    ImageSettingsRules rules;
    rules.open(settings);
    return writeOutcome(settingsPath, rules.ok());
}

// eps: the [EPS] section, else [PS].
inline bool writePostScriptSection(const std::string& settingsPath,
                                   const PostScriptSettings& settings, bool eps) {
    PostScriptSettingsRules rules;
    rules.open(settings, eps);
    return writeOutcome(settingsPath, rules.ok());
}

inline bool writeHtmlSection(const std::string& settingsPath, const HtmlSettings& settings) {
    HtmlSettingsRules rules;
    rules.open(settings);
    return writeOutcome(settingsPath, rules.ok());
}

inline bool writeTextSection(const std::string& settingsPath, const TextSettings& settings) {
    TextSettingsRules rules;
    rules.open(settings);
    return writeOutcome(settingsPath, rules.ok());
}

}  // namespace apptest
