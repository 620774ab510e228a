// What the converter does after a run that was not stopped ([Settings]
// after): nothing, shut down, stand by, restart, log off, exit the program,
// or open the output location.
#pragma once

#include <functional>
#include <string>

class DesktopShell;

enum class AfterConversionAction {
    DoNothing = 0,
    ShutDown = 1,
    StandBy = 2,
    Restart = 3,
    LogOff = 4,
    ExitProgram = 5,
    OpenOutput = 6,
};

// The system's power and session actions. Each asks politely: programs
// that hold an inhibitor or have unsaved work are not overridden, and
// nothing is reported back.
class PowerActions {
public:
    virtual ~PowerActions() = default;
    virtual void powerOff() = 0;
    virtual void reboot() = 0;
    virtual void suspend() = 0;
    virtual void endSession() = 0;
};

// Carries out action (the value of [Settings] after; other values do
// nothing). location is the first row's output location: a folder opens
// in the file browser; a file opens its folder, so no output file is ever
// run. exitProgram ends the process (the real one: std::_Exit(0)).
void runAfterConversionAction(int action, const std::string& location, PowerActions& power,
                              DesktopShell& shell, const std::function<void()>& exitProgram);
