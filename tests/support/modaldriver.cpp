/*
 * A five-millisecond poll finds the active modal window and passes it to the first scripted step
 * if the kind matches, else to the standing answers. The timer also fires inside a modal window's
 * own event loop, so the driver acts while the call that opened the window is still waiting.
 * look() only picks who gets the window; the work itself is queued as a zero timer, and handled_
 * and offered_ keep the following polls from picking the same window again.
 */
#include "modaldriver.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

namespace KivoraTest {

ModalDriver::ModalDriver(QObject *parent)
    : QObject(parent)
{
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::look);
    timer_.start();
}

ModalDriver &ModalDriver::thenClick(const QString &buttonText)
{
    return then<QMessageBox>([buttonText](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons()) {
            // text() returns a copy, so "&Delete" compares as "Delete" and the button keeps its
            // mnemonic.
            if (button->text().remove(QLatin1Char('&')) == buttonText) {
                button->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + buttonText + QStringLiteral(" in: ") + box->text()));
    });
}

ModalDriver &ModalDriver::thenClick(QMessageBox::StandardButton button)
{
    return then<QMessageBox>([button](QMessageBox *box) {
        QAbstractButton *chosen = box->button(button);
        QVERIFY2(chosen, qPrintable(QStringLiteral("no such button in: ") + box->text()));
        chosen->click();
    });
}

bool ModalDriver::done() const
{
    // Answered boxes pass through take() as well, so a queued standing answer also holds this
    // false.
    return steps_.isEmpty() && queued_ == 0;
}

bool ModalDriver::saw(const QString &part) const
{
    for (const QString &text : texts) {
        if (text.contains(part))
            return true;
    }
    return false;
}

ModalDriver &ModalDriver::step(const QMetaObject *kind, std::function<void(QWidget *)> run)
{
    steps_.append({ kind, std::move(run) });
    return *this;
}

bool ModalDriver::isOffered(const QWidget *window)
{
    // Hidden or destroyed windows are forgotten here, so a dialog shown again later can be offered
    // anew.
    offered_.removeIf([](const QPointer<QWidget> &offered) { return !offered || !offered->isVisible(); });
    for (const QPointer<QWidget> &offered : std::as_const(offered_)) {
        if (offered == window)
            return true;
    }
    return false;
}

void ModalDriver::look()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == handled_ || isOffered(modal))
        return;
    // Only the first step is tried: a message box that comes up while that step waits for an input
    // dialog falls through to the standing answers.
    if (!steps_.isEmpty() && steps_.first().kind->cast(modal)) {
        take(modal, steps_.takeFirst().run);
        return;
    }
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (box && answerBoxes) {
        take(box, [this](QWidget *window) { answerBox(static_cast<QMessageBox *>(window)); });
        return;
    }
    if (!otherModal)
        return;
    // Run outside this timer's slot, so that the windows the handler opens are met too.
    const QPointer<QWidget> offered(modal);
    offered_.append(offered);
    QTimer::singleShot(0, this, [this, offered] {
        if (!offered || !otherModal(offered))
            offered_.removeAll(offered);
    });
}

void ModalDriver::take(QWidget *window, const std::function<void(QWidget *)> &run)
{
    handled_ = window;
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        // Noted now, since the box may be gone before the queued handler runs.
        texts.append(box->text());
        titles.append(box->windowTitle());
        icons.append(box->icon());
    }
    // Neither the window nor this driver may be gone by then: a handler may call the driver.
    const QPointer<QWidget> target(window);
    ++queued_;
    QTimer::singleShot(0, this, [this, run, target] {
        // Lowered before the handler runs, so done() can already hold while the last handler keeps
        // a nested window open.
        --queued_;
        if (target)
            run(target);
    });
}

void ModalDriver::answerBox(QMessageBox *box)
{
    // An answer is used up by this box even when no button bears its text; the default button then
    // stays chosen.
    const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
    QAbstractButton *chosen = box->defaultButton();
    for (QAbstractButton *button : box->buttons()) {
        if (!answer.isEmpty() && button->text().remove(QLatin1Char('&')) == answer)
            chosen = button;
    }
    // With neither a match nor a default the first button is taken; value(0) yields null for a box
    // without buttons.
    if (!chosen)
        chosen = box->buttons().value(0);
    if (chosen)
        chosen->click();
}

} // namespace KivoraTest
