// ConverterApp: the program's application object. It loads the external
// image-converter module, builds the desktop's services and shows the main
// window; when the window has gone it frees the module. The single-instance
// test runs before it, in main().
#pragma once

#include "DesktopActions.h"
#include "WindowDialogs.h"
#include "WindowServices.h"

#include <wx/app.h>

#include <memory>

class MainDialog;

class ConverterApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

private:
    // Closes the main window once the run that asked for it has ended
    // (any thread).
    void requestExit();

    SystemMessageBoxes messages_;
    WindowDialogs dialogs_;
    SystemDesktopShell shell_;
    SystemPowerActions power_;
    SystemUrlOpener links_;
    std::unique_ptr<WindowServices> services_;
};
