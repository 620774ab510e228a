/*
 * Turns the stored after-conversion number into at most one call on the power actions, the desktop
 * shell or the exit callback, and reports nothing back.
 */
#include "AfterConversion.h"

#include "FileListView.h"
#include "PathHelpers.h"

void runAfterConversionAction(int action, const std::string& location, PowerActions& power,
                              DesktopShell& shell, const std::function<void()>& exitProgram) {
    // The enum's underlying type is int, so casting any number is well defined; an unlisted one
    // such as 9 reaches default.
    switch (static_cast<AfterConversionAction>(action)) {
    case AfterConversionAction::ShutDown: power.powerOff(); break;
    case AfterConversionAction::StandBy: power.suspend(); break;
    case AfterConversionAction::Restart: power.reboot(); break;
    case AfterConversionAction::LogOff: power.endSession(); break;
    case AfterConversionAction::ExitProgram:
        // Calling an empty std::function would throw std::bad_function_call.
        if (exitProgram) exitProgram();
        break;
    case AfterConversionAction::OpenOutput:
        if (location.empty()) break;
        if (folderExists(location.c_str())) {
            shell.openFolder(location);
        } else if (fileExists(location.c_str())) {
            // A location that is neither an existing folder nor file opens nothing.
            std::string folder = splitPath(location).folder;
            if (!folder.empty() && folderExists(folder.c_str())) shell.openFolder(folder);
        }
        break;
    case AfterConversionAction::DoNothing:
    default:
        break;
    }
}
