// The program's entry: one running copy per user (a second start ends at
// once, silently), the temporary files of a run removed should a signal end
// it, then the window.
#include "ConverterApp.h"
#include "SingleInstance.h"
#include "TemporaryFiles.h"

#include <wx/app.h>

#include <cstdio>

wxIMPLEMENT_APP_NO_MAIN(ConverterApp);

int main(int argc, char** argv) {
    SingleInstanceLock lock(applicationName());
    if (!lock.acquired()) return 0;
    // A run ended by SIGTERM or SIGINT leaves no temporary output behind.
    removeTemporaryFilesOnSignals();
    // A failed check inside wxWidgets is reported on the standard error
    // stream, not in a dialog in front of the user's work.
    wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                          const wxString& message) {
        std::fprintf(stderr, "quorivex: %s:%d: %s %s\n", file.utf8_str().data(), line,
                     cond.utf8_str().data(), message.utf8_str().data());
    });
    // The program has no command line: wxWidgets sees the program's name
    // only.
    int wxArgc = argc > 0 ? 1 : 0;
    return wxEntry(wxArgc, argv);
}
