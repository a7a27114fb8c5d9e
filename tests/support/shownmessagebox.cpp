/*
 * Finds visible message boxes among the application's widgets, by their text or object name, and
 * can click one of their buttons.
 */
#include "shownmessagebox.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace KivoraTest {

QMessageBox *shownMessageBoxSaying(const QString &part)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        // The comparison is case-sensitive, and hidden boxes are passed over.
        if (box && box->isVisible() && box->text().contains(part))
            return box;
    }
    return nullptr;
}

QMessageBox *waitForMessageBoxNamed(const QString &objectName, int timeoutMs)
{
    QMessageBox *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // Unlike the search by text, this one also covers boxes that are not top-level
            // windows. If several match, the last one found wins.
            for (QWidget *widget : QApplication::allWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (box && box->objectName() == objectName && box->isVisible())
                    found = box;
            }
            return found != nullptr;
        },
        timeoutMs);
    return shown ? found : nullptr;
}

bool answerMessageBoxNamed(const QString &objectName, QMessageBox::StandardButton button)
{
    QMessageBox *box = waitForMessageBoxNamed(objectName);
    // button() gives null for a standard button the box lacks, so nothing is clicked then.
    if (!box || !box->button(button))
        return false;
    QTest::mouseClick(box->button(button), Qt::LeftButton);
    return true;
}

} // namespace KivoraTest
