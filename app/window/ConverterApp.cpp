#include "ConverterApp.h"

#include "ExternalConverter.h"
#include "FileListPanel.h"
#include "MainDialog.h"
#include "Settings.h"

#include <wx/image.h>


bool ConverterApp::OnInit() {
    SetAppName("quorivex");
    wxInitAllImageHandlers();
    // A missing module is tolerated: the formats that need it produce no
    // file later.
    loadImageConverterLibrary();
    services_.reset(new WindowServices{messages_, dialogs_, shell_, power_, links_,
                                       settingsFilePath(), [this] { requestExit(); }});
    auto* window = new MainDialog(*services_, true);
    if (!window->isShaped()) {
        // The desktop refused the shaped, borderless window: a normal
        // decorated one instead.
        window->Destroy();
        window = new MainDialog(*services_, false);
    }
    dialogs_.setParent(window);
    dialogs_.setMessages(&messages_);
    SetTopWindow(window);
    window->Show();
    return true;
}

void ConverterApp::requestExit() {
    // The worker asks before it has given the controls back; the window
    // closes (saving its settings) once the run is over.
    CallAfter([this] {
        auto* window = dynamic_cast<MainDialog*>(GetTopWindow());
        if (!window) return;
        if (window->converting()) {
            requestExit();
            return;
        }
        window->Close(true);
    });
}

int ConverterApp::OnExit() {
    unloadImageConverterLibrary();
    return wxApp::OnExit();
}
