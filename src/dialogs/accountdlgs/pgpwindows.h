#pragma once

#include <QtCore/QString>

// The error box of a failed encrypted send, with gpg's own text behind "Diagnostics".
void showEncryptedSendError(const QString &reason, const QString &diagnostics);
// gpg's version text in a window of its own, once gpg has answered.
void showGpgInfo();
