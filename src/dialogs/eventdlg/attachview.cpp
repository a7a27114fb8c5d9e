#include "attachview.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "openurl.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

namespace {

QIcon namedIcon(const char *name)
{
    const KivIcon *icon = IconsetFactory::iconPtr(QLatin1String(name));
    return icon ? icon->icon() : QIcon();
}

} // namespace

AttachViewItem::AttachViewItem(const QString &url, const QString &description, QListWidget *parent)
    : QListWidgetItem(parent)
    , url_(url)
    , description_(description)
    , kind_(Url)
{
    setIcon(namedIcon("kiv/www"));
    setText(url + QStringLiteral(" (") + description + QLatin1Char(')'));
}

AttachViewItem::AttachViewItem(
    const QString &room, const QString &inviter, const QString &reason, const QString &password, QListWidget *parent)
    : QListWidgetItem(parent)
    , room_(room)
    , password_(password)
    , kind_(Invitation)
{
    setIcon(namedIcon("kiv/groupChat"));
    QString text = inviter.isEmpty() ? AttachView::tr("Invitation to %1").arg(room)
                                     : AttachView::tr("Invitation to %1 from %2").arg(room, inviter);
    if (!reason.isEmpty())
        text += QStringLiteral(" (%1)").arg(reason);
    setText(text);
}

AttachView::AttachView(QWidget *parent)
    : QListWidget(parent)
{
    connect(this, &QListWidget::itemDoubleClicked, this, &AttachView::qlv_doubleClicked);
}

void AttachView::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
}

void AttachView::urlAdd(const QString &url, const QString &description)
{
    new AttachViewItem(url, description, this);
    emit childCountChanged();
}

void AttachView::gcAdd(const QString &room, const QString &inviter, const QString &reason, const QString &password)
{
    new AttachViewItem(room, inviter, reason, password, this);
    emit childCountChanged();
}

QList<AttachViewItem *> AttachView::attachments() const
{
    QList<AttachViewItem *> list;
    for (int i = 0; i < count(); ++i)
        list.append(static_cast<AttachViewItem *>(item(i)));
    return list;
}

QString AttachView::launchableUrl(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // A scheme is letters, digits, "+", "-" or "." before a colon; "host:8080" is no scheme.
    static const QRegularExpression schemeRx(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\d+(/|$))"));
    const QRegularExpressionMatch match = schemeRx.match(text);
    if (!match.hasMatch())
        return QStringLiteral("http://") + text;
    const QString scheme = match.captured(1).toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("xmpp"))
        return text;
    return QString();
}

void AttachView::goURL(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString url = launchableUrl(text);
    if (!url.isEmpty()) {
        openUrl(url);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, tr("Link not opened"),
        tr("This link is not opened by the program. Its full address is:\n%1").arg(text), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void AttachView::qlv_doubleClicked(QListWidgetItem *listItem)
{
    auto *item = static_cast<AttachViewItem *>(listItem);
    if (!item)
        return;
    if (item->kind() == AttachViewItem::Invitation)
        emit actionGCJoin(item->room(), item->password());
    else
        goURL(item->url());
}

void AttachView::removeAttachment(AttachViewItem *item)
{
    delete takeItem(row(item));
    emit childCountChanged();
}

void AttachView::contextMenuEvent(QContextMenuEvent *event)
{
    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.isEmpty())
        return;
    auto *item = static_cast<AttachViewItem *>(selected.first());

    QMenu menu(this);
    QAction *join = nullptr;
    QAction *go = nullptr;
    QAction *copy = nullptr;
    if (item->kind() == AttachViewItem::Invitation) {
        join = menu.addAction(tr("Join &Groupchat..."));
    } else {
        go = menu.addAction(tr("Go to &URL..."));
        copy = menu.addAction(tr("Copy location"));
    }
    menu.addSeparator();
    QAction *remove = menu.addAction(tr("Remove"));
    remove->setEnabled(!readOnly_);

    QAction *chosen = menu.exec(event->globalPos());
    if (!chosen)
        return;
    if (chosen == join) {
        emit actionGCJoin(item->room(), item->password());
    } else if (chosen == go) {
        goURL(item->url());
    } else if (chosen == copy) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(item->url(), QClipboard::Clipboard);
        if (clipboard->supportsSelection())
            clipboard->setText(item->url(), QClipboard::Selection);
    } else if (chosen == remove) {
        removeAttachment(item);
    }
}
