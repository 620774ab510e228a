#include "ConverterApp.h"

#include "ExternalConverter.h"
#include "FileListPanel.h"
#include "MainDialog.h"
#include "Settings.h"

#include <wx/image.h>

#include <cstdlib>

void startConversionWorker(FileListPanel&, WindowServices&) {
    // The conversion worker is not part of this build yet: the run stays
    // on until Stop is pressed.
}

bool ConverterApp::OnInit() {
    SetAppName("quorivex");
    wxInitAllImageHandlers();
    // A missing module is tolerated: the formats that need it produce no
    // file later.
    loadImageConverterLibrary();
    services_.reset(new WindowServices{
        messages_, dialogs_, shell_, power_, links_, settingsFilePath(), {},
        [] { std::_Exit(0); }});
    services_->startWorker = [this](FileListPanel& panel) { startConversionWorker(panel, *services_); };
    auto* window = new MainDialog(*services_, true);
    if (!window->isShaped()) {
        // The desktop refused the shaped, borderless window: a normal
        // decorated one instead.
        window->Destroy();
        window = new MainDialog(*services_, false);
    }
    dialogs_.setParent(window);
    SetTopWindow(window);
    window->Show();
    return true;
}

int ConverterApp::OnExit() {
    unloadImageConverterLibrary();
    return wxApp::OnExit();
}
