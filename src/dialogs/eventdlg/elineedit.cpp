#include "elineedit.h"

#include "eventdlg.h"
#include "jid.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>

ELineEdit::ELineEdit(EventDlg *parent)
    : QLineEdit(parent)
    , dialog_(parent)
{
    setAcceptDrops(true);
}

void ELineEdit::resourceMenuActivated(QAction *action)
{
    const QVariant data = action ? action->data() : QVariant();
    if (data.typeId() == QMetaType::QString && !data.toString().isNull())
        emit changeResource(data.toString());
}

void ELineEdit::keyPressEvent(QKeyEvent *event)
{
    QLineEdit::keyPressEvent(event);
    const QString typed = event->text();
    if (typed.size() == 1 && typed.at(0).isLetterOrNumber())
        emit tryComplete();
}

void ELineEdit::dragEnterEvent(QDragEnterEvent *event)
{
    event->setAccepted(event->mimeData()->hasText());
}

void ELineEdit::dropEvent(QDropEvent *event)
{
    takeDroppedText(event->mimeData()->text());
    event->acceptProposedAction();
}

void ELineEdit::takeDroppedText(const QString &dropped)
{
    if (dropped.isEmpty())
        return;
    const XMPP::Jid jid(dropped);
    if (jid.isValid()) {
        const QString entry = dialog_->addressFor(jid, QString());
        const QString old = text();
        const QString trimmed = old.trimmed();
        if (trimmed.isEmpty() || trimmed.endsWith(QLatin1Char(',')))
            setText(old + QLatin1Char(' ') + entry);
        else
            setText(old + QStringLiteral(", ") + entry);
    } else {
        setText(dropped);
    }
    setCursorPosition(int(text().size()));
    update();
}
