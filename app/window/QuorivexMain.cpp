// The program's entry: one running copy per user (a second start ends at
// once, silently), then the window.
#include "ConverterApp.h"
#include "SingleInstance.h"

#include <wx/app.h>

wxIMPLEMENT_APP_NO_MAIN(ConverterApp);

int main(int argc, char** argv) {
    SingleInstanceLock lock(applicationName());
    if (!lock.acquired()) return 0;
    return wxEntry(argc, argv);
}
