#pragma once

#include <QtCore/QString>
#include <QtWidgets/QMessageBox>

namespace KivoraTest {

// The message box on screen (a top-level window) whose text names that part; null when
// none is shown.
QMessageBox *shownMessageBoxSaying(const QString &part);
// The shown message box of that object name, once there is one; null after timeoutMs.
QMessageBox *waitForMessageBoxNamed(const QString &objectName, int timeoutMs = 10000);
// Clicks the button of the message box of that object name once it shows; false when none
// showed or it has no such button.
bool answerMessageBoxNamed(const QString &objectName, QMessageBox::StandardButton button);

} // namespace KivoraTest
