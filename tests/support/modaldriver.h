#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

#include <functional>

namespace KivoraTest {

// Works the modal windows a test opens, each of which would otherwise hold the test in
// its own event loop. Scripted steps take them in order, each the next shown modal window
// of its kind; a step waits while another kind is on top (between two message boxes the
// window under them is the active modal one for a moment). What no step takes goes to
// the standing answers: message boxes get the next of `answers` (a button's text without
// its '&'), else their default button, when `answerBoxes` is on; other windows go to
// `otherModal`. A driver lives as long as the case it serves, so that it never meets the
// windows of a later one.
//
//     KivoraTest::ModalDriver modals;
//     modals.thenClick(QStringLiteral("Delete it!")).then<QInputDialog>([](QInputDialog *input) { ... });
//     QTest::mouseClick(deleteButton, Qt::LeftButton);
//     QVERIFY(modals.done());
class ModalDriver : public QObject {
public:
    explicit ModalDriver(QObject *parent = nullptr);

    // The next shown modal window of type Window (QWidget: of any type) goes to act, from
    // the event loop, so that act may open further modal windows.
    template<typename Window, typename Act> ModalDriver &then(Act act)
    {
        return step(&Window::staticMetaObject, [act](QWidget *window) { act(static_cast<Window *>(window)); });
    }
    // The next message box: its button with that text (without the '&'), or that button.
    ModalDriver &thenClick(const QString &buttonText);
    ModalDriver &thenClick(QMessageBox::StandardButton button);
    // Every step has been taken and has started.
    bool done() const;

    bool answerBoxes = false;
    QStringList answers;
    // True when it dealt with the window; otherwise the window is offered again.
    std::function<bool(QWidget *)> otherModal;

    // The text and title of every message box a step or the answers took, in order.
    QStringList texts;
    QStringList titles;
    QList<QMessageBox::Icon> icons;
    bool saw(const QString &part) const;

private:
    struct Step {
        const QMetaObject *kind;
        std::function<void(QWidget *)> run;
    };

    ModalDriver &step(const QMetaObject *kind, std::function<void(QWidget *)> run);
    void look();
    void take(QWidget *window, const std::function<void(QWidget *)> &run);
    void answerBox(QMessageBox *box);

    bool isOffered(const QWidget *window);

    QList<Step> steps_;
    QTimer timer_;
    QPointer<QWidget> handled_;
    // Steps taken whose run has not started yet: the driver is not done before they start.
    int queued_ = 0;
    // Windows given to otherModal, while it runs and, when it dealt with them, while they
    // stay shown: its own message boxes close under it, and the window on top again must
    // not go to it a second time.
    QList<QPointer<QWidget>> offered_;
};

} // namespace KivoraTest
