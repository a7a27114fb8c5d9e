/*
 * Presents an account's messages and questions as message boxes. show() passes its message to the
 * alert manager's queue, while tellNow() and confirmNow() block until the user responds. open(),
 * confirm() and choose() return at once with a box that deletes itself on closing; the last two
 * report through a callback that lives only as long as the given context object.
 */
#include "messageboxes.h"

#include "alertmanager.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

// There is no default label, so compilers can warn when a new kind is not handled. Critical leaves
// the switch, and the final return also covers a value outside the enumeration.
QMessageBox::Icon iconOf(AccountMessageKind kind)
{
    switch (kind) {
    case AccountMessageKind::Information:
        return QMessageBox::Information;
    case AccountMessageKind::Warning:
        return QMessageBox::Warning;
    case AccountMessageKind::Critical:
        break;
    }
    return QMessageBox::Critical;
}

} // namespace

MessageBoxes::MessageBoxes(AlertManager *queue)
    : queue(queue)
{
}

void MessageBoxes::show(AccountMessageKind kind, const QString &title, const QString &text)
{
    if (queue)
        queue->showMessageBox(50, iconOf(kind), title, text);
}

void MessageBoxes::tellNow(AccountMessageKind kind, const QString &title, const QString &text, QWidget *parent)
{
    switch (kind) {
    case AccountMessageKind::Information:
        QMessageBox::information(parent, title, text);
        return;
    case AccountMessageKind::Warning:
        QMessageBox::warning(parent, title, text);
        return;
    case AccountMessageKind::Critical:
        break;
    }
    QMessageBox::critical(parent, title, text);
}

// Runs a nested event loop, so other events are handled before it returns. Only Yes gives true.
bool MessageBoxes::confirmNow(const QString &title, const QString &text)
{
    return QMessageBox::question(nullptr, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void MessageBoxes::open(AccountMessageKind kind, const QString &title, const QString &text, const QString &name)
{
    auto *box = new QMessageBox(iconOf(kind), title, text, QMessageBox::Ok);
    // The box has no parent and open() does not wait, so closing it is what frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        box->setObjectName(name);
    box->open();
}

// Answers with an index into choices, not a button code. For choices A, B, C and fallback 2,
// clicking B answers 1, while Escape counts as C and answers 2.
void MessageBoxes::choose(const QString &title, const QString &text, const QStringList &choices, int fallback,
    QObject *context, std::function<void(int)> answer)
{
    auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> buttons;
    // The list keeps the order of choices however the platform arranges the buttons, so a position
    // in it is the answer.
    for (const QString &choice : choices)
        buttons += box->addButton(choice, QMessageBox::AcceptRole);
    // An out-of-range fallback, such as -1, sets no default or escape button. It is still passed
    // on unchanged if the clicked button is not in the list.
    if (fallback >= 0 && fallback < buttons.size()) {
        box->setDefaultButton(qobject_cast<QPushButton *>(buttons.at(fallback)));
        box->setEscapeButton(buttons.at(fallback));
    }
    // With context as receiver, the callback is dropped if that object is destroyed before the
    // user answers.
    QObject::connect(box, &QMessageBox::finished, context, [box, buttons, fallback, answer = std::move(answer)](int) {
        const int taken = int(buttons.indexOf(box->clickedButton()));
        answer(taken >= 0 ? taken : fallback);
    });
    box->open();
}

void MessageBoxes::confirm(
    const QString &title, const QString &text, QObject *context, std::function<void(bool)> answer)
{
    auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    // Pressing Enter straight away declines; agreeing takes a deliberate Yes.
    box->setDefaultButton(QMessageBox::No);
    QObject::connect(box, &QMessageBox::finished, context,
        [box, answer = std::move(answer)](int) { answer(box->clickedButton() == box->button(QMessageBox::Yes)); });
    box->open();
}
