#pragma once

class QString;

// Shows a file in the desktop's file manager.
namespace FileBrowser {

// Asks the file manager to show the file selected; falls back to opening its folder.
// The outcome is not reported: a desktop without a file manager just shows nothing.
void showFile(const QString &path);

} // namespace FileBrowser
