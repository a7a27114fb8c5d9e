// The chat view of the tests: records every operation the windows call.
#include "recordingchatview.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

// The record lives inside the view, so a reference from recordOf() is good only until that view is
// destroyed.
class ChatView::Private {
public:
    ChatViewRecord record;
    QTextEdit *content = nullptr;
};

// Gives the formatted texts of one type in the order they were shown, counting from the last
// clear().
QStringList ChatViewRecord::texts(ChatViewEntry::Type type) const
{
    QStringList out;
    for (const ChatViewEntry &entry : entries) {
        if (entry.type == type)
            out.append(entry.formattedText());
    }
    return out;
}

namespace {
// Leads from a view to its record without adding anything to the ChatView interface. Being local
// to the function, the map is built on first use.
QHash<const ChatView *, ChatViewRecord *> &records()
{
    static QHash<const ChatView *, ChatViewRecord *> all;
    return all;
}
} // namespace

// The view must be alive, as the constructor enters it and the destructor takes it out. For any
// other pointer the map has no record to refer to.
ChatViewRecord &recordOf(ChatView *view)
{
    return *records().value(view);
}

ChatView::ChatView(QWidget *parent, PluginManager *)
    : QFrame(parent)
    , d(new Private)
{
    // Shows the entries plainly, so a picture of the window has something to show.
    d->content = new QTextEdit(this);
    d->content->setReadOnly(true);
    d->content->setObjectName(QStringLiteral("recordingContent"));
    records().insert(this, &d->record);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(d->content);
}

ChatView::~ChatView()
{
    // Taken out before the record is freed, so the map does not keep a pointer to it. The text
    // widget is a child of the view and goes with it.
    records().remove(this);
    delete d;
}

void ChatView::setOwnerDialog(QWidget *) { }

void ChatView::setSessionInfo(bool, bool, const XMPP::Jid &jid, const QString &)
{
    d->record.sessionJid = jid;
}

void ChatView::setOwnNick(const QString &nick)
{
    d->record.ownNick = nick;
}

void ChatView::prepareController(QObject *, WebServer *, KivThemeManager *) { }

void ChatView::setAccount(KivAccount *) { }

void ChatView::setMediaOpener(ITEMediaOpener *) { }

void ChatView::init()
{
    d->record.inited = true;
}

void ChatView::displayEntry(const ChatViewEntry &entry)
{
    d->record.entries.append(entry);
    // The nick is escaped because append() may read its text as HTML: "a<b" becomes "a&lt;b: ".
    // The entry's own text is already formatted and goes in unchanged.
    const QString who = entry.type == ChatViewEntry::Message ? entry.nick.toHtmlEscaped() + QStringLiteral(": ")
                                                             : QStringLiteral("* ");
    d->content->append(who + entry.formattedText());
}

void ChatView::markDelivered(const QString &messageId)
{
    d->record.delivered.append(messageId);
}

void ChatView::markEncrypted(const QString &messageId)
{
    d->record.encryptedLater.append(messageId);
}

void ChatView::moveTrackBar()
{
    ++d->record.trackBarMoves;
}

void ChatView::clear()
{
    // Entries go, but the counters and the lists of delivered and encrypted messages stay, so a
    // test can still check them afterwards.
    ++d->record.clears;
    d->record.entries.clear();
    d->content->clear();
}

bool ChatView::handleCopyShortcut(QObject *, QKeyEvent *, QWidget *)
{
    // Tells the caller that the key was not handled here.
    return false;
}

QWidget *ChatView::contentWidget()
{
    return d->content;
}

void ChatView::updateAvatar(const XMPP::Jid &, UserType) { }

void ChatView::queueScript(const QString &) { }

void ChatView::contextMenuEvent(QContextMenuEvent *event)
{
    QFrame::contextMenuEvent(event);
}

void ChatView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
}

void ChatView::setEncryptionEnabled(bool enabled)
{
    d->record.encrypted = enabled;
}

void ChatView::scrollUp() { }

void ChatView::scrollDown() { }
