// The desktop's side of the file list on Linux: the power and session
// actions through systemd-logind, and opening PDF files and folders with
// the user's viewer and file browser. Programs are started directly (no
// shell), by absolute path; no text from a file or a setting becomes an
// option of theirs.
#pragma once

#include "AfterConversion.h"
#include "FileListView.h"

#include <string>

// True when path names a regular, readable file whose name ends in ".pdf"
// (any case) and whose first 1024 bytes hold the "%PDF-" header.
bool isPdfFile(const std::string& path);

// Power off, reboot and suspend through "systemctl --check-inhibitors=yes"
// (never forced: a program's block inhibitor stops the action); ending the
// session asks logind to terminate the caller's own session, whose
// programs get the usual termination signal first.
class SystemPowerActions : public PowerActions {
public:
    void powerOff() override;
    void reboot() override;
    void suspend() override;
    void endSession() override;
};

// Opens a PDF file with the desktop's handler for PDF documents and a folder
// with the file browser ("xdg-open", else "gio open"). Anything else is
// refused: openPdf checks isPdfFile, openFolder folderExists.
class SystemDesktopShell : public DesktopShell {
public:
    void openPdf(const std::string& path) override;
    void openFolder(const std::string& path) override;
};
