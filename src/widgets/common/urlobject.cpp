/*
 * Turns a link into a context menu and sends the chosen way of opening it out through one signal,
 * openURL. createPopupMenu stores the link in the shared Private object and picks actions by
 * scheme; a triggered action reads that stored link, rewrites its scheme or query where needed,
 * and then emits or copies it. URLLabel is the visible end: a left click goes straight to
 * popupAction, a right click runs the menu. Nothing here opens a link itself, so a receiver has to
 * be connected to openURL.
 */
#include "urlobject.h"

#include "iconaction.h"
#include "kivoptions.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QMenu>

namespace {

const QString atStyleScheme = QStringLiteral("x-kiv-atstyle");

QString schemeOf(const QString &link)
{
    const int colon = link.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : link.left(colon);
}

} // namespace

// Holds the one set of actions that the menus borrow and the link these act on. As a QObject child
// of its owner it is deleted along with it.
class URLObject::Private : public QObject {
    Q_OBJECT

public:
    explicit Private(URLObject *owner)
        : QObject(owner)
        , q(owner)
    {
        // The handlers carry no link of their own but read the member when triggered, so the
        // actions are made once and serve every later menu.
        open = make("Open", "kiv/jabber");
        connect(open, &QAction::triggered, this, [this]() { xmppAction(QString()); });
        chat = make("Chat with", "kiv/chat");
        connect(chat, &QAction::triggered, this, [this]() { xmppAction(QStringLiteral("message;type=chat")); });
        send = make("Send message to", "kiv/message");
        connect(send, &QAction::triggered, this, [this]() { xmppAction(QStringLiteral("message")); });
        join = make("Join groupchat", "kiv/groupChat");
        connect(join, &QAction::triggered, this, [this]() { xmppAction(QStringLiteral("join")); });
        add = make("Add to Roster", "kiv/addContact");
        connect(add, &QAction::triggered, this, [this]() { xmppAction(QStringLiteral("roster")); });
        info = make("User Info", "kiv/vCard");
        connect(info, &QAction::triggered, this, [this]() { xmppAction(QStringLiteral("vcard")); });
        mail = make("Open mail composer", "kiv/email");
        connect(mail, &QAction::triggered, this, &Private::mailAction);
        browser = make("Open web browser", "kiv/www");
        // qOverload<> picks the overload without arguments, the one that uses the stored link.
        connect(browser, &QAction::triggered, this, qOverload<>(&Private::popupAction));
        const QString copyTitle = QCoreApplication::translate("URLLabel", "Copy location");
        copy = new IconAction(copyTitle, copyTitle, QKeySequence(), this, QString());
        connect(copy, &QAction::triggered, this, qOverload<>(&Private::popupCopy));
    }

    IconAction *make(const char *title, const char *icon)
    {
        const QString text = QCoreApplication::translate("URLLabel", title);
        return new IconAction(text, QString::fromLatin1(icon), text, QKeySequence(), this, QString());
    }

    // Set by createPopupMenu before a menu is shown; a later call changes the target for a menu
    // that is still open, too.
    QString link;
    URLObject *q;
    IconAction *open, *chat, *send, *join, *add, *info, *mail, *browser, *copy;

public slots:
    void popupAction(QString lnk)
    {
        if (lnk.startsWith(atStyleScheme + QLatin1Char(':')))
            lnk.replace(0, atStyleScheme.length(), QStringLiteral("xmpp"));
        emit q->openURL(lnk);
    }

    void popupAction() { popupAction(link); }

    // An at-style address may as well be a mail address; asked for mail, write to it.
    void mailAction()
    {
        if (link.startsWith(atStyleScheme + QLatin1Char(':'))) {
            // The extra 1 skips the old colon, since "mailto:" brings its own.
            emit q->openURL(QStringLiteral("mailto:") + link.mid(atStyleScheme.length() + 1));
            return;
        }
        popupAction(link);
    }

    void popupCopy(QString lnk)
    {
        static const QStringList addressSchemes { QStringLiteral("mailto"), QStringLiteral("jabber"),
            QStringLiteral("jid"), QStringLiteral("xmpp"), atStyleScheme };
        const QString scheme = schemeOf(lnk);
        if (!scheme.isEmpty() && addressSchemes.contains(scheme)) {
            lnk = lnk.mid(scheme.length() + 1);
            while (lnk.startsWith(QLatin1Char('/')))
                lnk.remove(0, 1);
        }
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(lnk, QClipboard::Clipboard);
        // Only some platforms, such as X11, have a separate selection for pasting with the middle
        // button.
        if (clipboard->supportsSelection())
            clipboard->setText(lnk, QClipboard::Selection);
    }

    void popupCopy() { popupCopy(link); }

    void xmppAction(const QString &lnk, const QString &query)
    {
        QUrl url(lnk, QUrl::TolerantMode);
        if (!query.isEmpty()) {
            // The action is the part before the first semicolon, so "message;type=chat" is
            // compared as "message".
            const QString action = query.section(QLatin1Char(';'), 0, 0);
            QUrlQuery own;
            // XMPP links separate parameters with semicolons, not with the default ampersand;
            // without this, "join;password=x" would be read as one item and never equal "join".
            own.setQueryDelimiters(QLatin1Char('='), QLatin1Char(';'));
            own.setQuery(url.query(QUrl::FullyEncoded));
            const auto items = own.queryItems();
            if (items.isEmpty() || items.first().first != action)
                url.setQuery(query);
            else
                url.setQuery(own.query(QUrl::FullyEncoded));
        }
        url.setScheme(QStringLiteral("xmpp"));
        emit q->openURL(url.toString());
    }

    void xmppAction(const QString &query) { xmppAction(link, query); }
};

URLObject::URLObject(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
}

URLObject *URLObject::instance()
{
    static URLObject *object = nullptr;
    if (!object) {
        object = new URLObject(QCoreApplication::instance());
        // The application deletes the object as its child; clearing the pointer keeps it from
        // dangling after that.
        connect(object, &QObject::destroyed, []() { object = nullptr; });
    }
    return object;
}

QMenu *URLObject::createPopupMenu(const QString &link)
{
    d->link = link;
    if (link.isEmpty())
        return nullptr;
    const QString scheme = schemeOf(link);
    // An at-style link may be a chat or a mail address, so it gets both groups of actions. A link
    // that fits neither group gets the browser action instead.
    const bool atStyle = scheme == atStyleScheme;
    const bool xmppLike = atStyle || scheme == QLatin1String("jabber") || scheme == QLatin1String("jid")
        || scheme == QLatin1String("xmpp");
    const bool mail = atStyle || scheme == QLatin1String("mailto");
    auto *menu = new QMenu;
    if (xmppLike) {
        menu->addAction(d->open);
        menu->addAction(d->chat);
        menu->addAction(d->send);
        menu->addAction(d->join);
        menu->addAction(d->add);
        menu->addAction(d->info);
        if (atStyle)
            menu->addSeparator();
    }
    if (mail) {
        menu->addAction(d->mail);
        if (atStyle)
            menu->addSeparator();
    }
    if (!xmppLike && !mail)
        menu->addAction(d->browser);
    menu->addAction(d->copy);
    menu->setStyleSheet(KivOptions::instance()->getOption(QStringLiteral("options.ui.look.css")).toString());
    return menu;
}

void URLObject::popupAction(const QString &link)
{
    d->popupAction(link);
}

URLLabel::URLLabel(QWidget *parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QString URLLabel::url() const
{
    return linkUrl;
}

void URLLabel::setUrl(const QString &url)
{
    linkUrl = url;
    refresh();
}

QString URLLabel::title() const
{
    return linkTitle;
}

void URLLabel::setTitle(const QString &title)
{
    linkTitle = title;
    refresh();
}

void URLLabel::refresh()
{
    // Both may come from others: the title is shown as text, the target kept inside its attribute.
    setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(linkUrl.toHtmlEscaped(), linkTitle.toHtmlEscaped()));
    // A tool tip that looks like markup would be read as markup: show such a link as text.
    const QString tip
        = Qt::mightBeRichText(linkUrl) ? QStringLiteral("<qt>%1</qt>").arg(linkUrl.toHtmlEscaped()) : linkUrl;
    // The tool tip shows the target only where the title differs from it.
    setToolTip(linkTitle == linkUrl ? QString() : tip);
}

void URLLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        URLObject::instance()->popupAction(linkUrl);
    QLabel::mouseReleaseEvent(event);
}

void URLLabel::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = URLObject::instance()->createPopupMenu(linkUrl)) {
        menu->exec(event->globalPos());
        // exec() returns once the menu is closed. addAction() took no ownership, so the shared
        // actions outlive the menu.
        delete menu;
    }
    // Accepted even when an empty link gave no menu, so the event does not go on to the parent
    // widget.
    event->accept();
}

#include "urlobject.moc"
