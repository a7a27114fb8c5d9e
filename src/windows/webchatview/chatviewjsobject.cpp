/*
 * Answers what the chat page asks and passes on what the user does there. Questions about the
 * chat, its pictures, font and colours are read from the view at the time of the call, while
 * requests for links and embedded data are answered later through callbacks. Clicks mostly become
 * signals of the view, with quoted or copied markup turned to plain text first. Reactions and
 * retractions in a one-to-one chat are also sent straight back to the page as items.
 */
#include "chatviewjsobject.h"

#include "kivaccount.h"
#include "linkpreviews.h"
#include "screenhelpers.h"
#include "textformat.h"
#include "webchatview_p.h"
#include "webview.h"

#include <QtCore/QUrlQuery>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QNetworkAccessManager>

namespace {

// A QPointer, so that it turns null when the manager is destroyed elsewhere and network() then
// falls back to one of its own.
QPointer<QNetworkAccessManager> &sharedNetwork()
{
    static QPointer<QNetworkAccessManager> network;
    return network;
}

constexpr int maximumRedirects = 2;

// The page matches font names on its own and draws an unknown one in its default serif
// face: a family this computer lacks (an option written for another desktop, or a generic
// name of the desktop's font matching) goes to the page as the face Qt draws instead.
QString pageFamily(const QFont &font)
{
    // These names are compared in lower case and go through QFontInfo even if the font database
    // lists them. The database lookup is case-sensitive, so a family spelled in another case is
    // resolved by QFontInfo too.
    static const QStringList desktopGenerics = { QStringLiteral("sans serif"), QStringLiteral("sans"),
        QStringLiteral("serif"), QStringLiteral("monospace"), QStringLiteral("mono") };
    if (!desktopGenerics.contains(font.family().toLower()) && QFontDatabase::families().contains(font.family()))
        return font.family();
    return QFontInfo(font).family();
}

} // namespace

// The previews get a function instead of a manager, because a shared manager may be set only after
// this object is built; the choice is left to network() when it is called.
ChatViewJSObject::ChatViewJSObject(ChatView *view)
    : ChatViewThemeSession(view)
    , view(view)
    , previews(new LinkPreviews([this] { return network(); }, this))
{
    previews->setMaximumRedirects(maximumRedirects);
}

// Sets the manager for all objects of this class, without taking ownership. Null returns them to
// their own.
void ChatViewJSObject::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    sharedNetwork() = manager;
}

void ChatViewJSObject::setTrustedPreviewHosts(const QStringList &hosts)
{
    previews->setTrustedHosts(hosts);
}

// The shared manager comes first, even if an own one was made earlier. The own one is created on
// first need, reused afterwards and deleted with this object as its parent.
QNetworkAccessManager *ChatViewJSObject::network()
{
    if (sharedNetwork())
        return sharedNetwork();
    if (!ownNetwork)
        ownNetwork = new QNetworkAccessManager(this);
    return ownNetwork;
}

bool ChatViewJSObject::isMuc() const
{
    return view->d->items.isMuc;
}

QString ChatViewJSObject::chatName() const
{
    return view->d->name;
}

QString ChatViewJSObject::jid() const
{
    return view->d->items.jid.full();
}

// Empty when the view has no account.
QString ChatViewJSObject::account() const
{
    return view->d->account ? view->d->account->id() : QString();
}

QString ChatViewJSObject::remoteUserImage() const
{
    return ChatViewItems::avatarAddress(view->d->remoteImageId);
}

QString ChatViewJSObject::remoteUserAvatar() const
{
    return ChatViewItems::avatarAddress(view->d->remoteAvatarId);
}

QString ChatViewJSObject::localUserImage() const
{
    return ChatViewItems::avatarAddress(view->d->localImageId);
}

QString ChatViewJSObject::localUserAvatar() const
{
    return ChatViewItems::avatarAddress(view->d->localAvatarId);
}

WebView *ChatViewJSObject::getWebEngineView()
{
    return view->d->webView;
}

// The result says whether the address belongs here, not whether the data was found. On false the
// callback has not been called and the caller must deal with the address; on true the answer goes
// through the callback, which without an account is called with a failure before this returns.
bool ChatViewJSObject::getContents(const QUrl &url, ContentsCallback callback)
{
    static const QString prefix = QStringLiteral("/kivbob/");
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(prefix))
        return false;
    KivAccount *account = view->d->account;
    if (!account) {
        callback(false, QByteArray(), QByteArray());
        return true;
    }
    // For "/kivbob/abc?sender=Ann" the id is "abc" and the owner is the chat's address with the
    // resource "Ann". Without a sender the data is asked of the chat's own address.
    const QString cid = path.mid(prefix.size());
    const QString sender = QUrlQuery(url).queryItemValue(QStringLiteral("sender"), QUrl::FullyDecoded);
    const XMPP::Jid owner = sender.isEmpty() ? view->d->items.jid : view->d->items.jid.withResource(sender);
    account->loadBitsOfBinary(owner, cid, this, callback);
    return true;
}

bool ChatViewJSObject::serveRequest(qhttp::server::QHttpRequest *request, qhttp::server::QHttpResponse *response)
{
    return previews->serve(request, response);
}

QString ChatViewJSObject::mucNickColor(const QString &nick, bool isSelf) const
{
    return view->d->items.getMucNickColor(nick, isSelf);
}

void ChatViewJSObject::signalInited()
{
    emit inited();
}

// Gives the text of a script object with CSS names, for example fontStyle:'italic' for an italic
// font. Capitalizations other than small caps are reported as normal.
QString ChatViewJSObject::getFont() const
{
    const QFont font = view->font();
    QString style = QStringLiteral("normal");
    if (font.style() == QFont::StyleItalic)
        style = QStringLiteral("italic");
    else if (font.style() == QFont::StyleOblique)
        style = QStringLiteral("oblique");
    const QString variant
        = font.capitalization() == QFont::SmallCaps ? QStringLiteral("small-caps") : QStringLiteral("normal");
    // Backslashes are doubled before quotes are escaped. In the other order the backslash put
    // before a quote would itself be doubled, and the quote would end the string after all.
    QString family = pageFamily(font);
    // The page evaluates the text: a quote in a family name must not end the string.
    family.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("{fontFamily:'%1',fontSize:'%2px',fontStyle:'%3',fontVariant:'%4',fontWeight:'%5'}")
        .arg(family)
        .arg(pointsToPixels(font.pointSizeF()))
        .arg(style, variant)
        .arg(int(font.weight()));
}

// Exact names are tested first, so "WindowText" and "HighlightedText" keep their own roles. Of the
// rest, a name ending in "Text" gets the text colour and others the base colour: "ButtonText"
// gives Text, "Button" gives Base. The result has the form "#rrggbb", without transparency.
QString ChatViewJSObject::getPaletteColor(const QString &name) const
{
    QPalette::ColorRole role = QPalette::Base;
    if (name == QLatin1String("WindowText"))
        role = QPalette::WindowText;
    else if (name == QLatin1String("Text"))
        role = QPalette::Text;
    else if (name == QLatin1String("Base"))
        role = QPalette::Base;
    else if (name == QLatin1String("Window"))
        role = QPalette::Window;
    else if (name == QLatin1String("Highlight"))
        role = QPalette::Highlight;
    else if (name == QLatin1String("HighlightedText"))
        role = QPalette::HighlightedText;
    else if (name.endsWith(QLatin1String("Text")))
        role = QPalette::Text;
    return view->palette().color(role).name(QColor::HexRgb);
}

void ChatViewJSObject::nickInsertClick(const QString &nick)
{
    emit view->nickInsertClick(nick);
}

// Returns at once; the answer reaches the page later as a "tranend" item carrying the same tId, by
// which the page can match it to its request.
void ChatViewJSObject::getUrlHeaders(const QString &tId, const QString &url)
{
    const QUrl target = QUrl::fromEncoded(url.toLatin1(), QUrl::TolerantMode);
    // The answer may come after this object is gone, so the callback checks the guarded pointer
    // before it touches the view.
    QPointer<ChatViewJSObject> self(this);
    previews->inspect(target, [self, tId, target](const LinkPreviews::Answer &answer) {
        if (!self)
            return;
        QVariantMap item { { QStringLiteral("type"), QStringLiteral("tranend") }, { QStringLiteral("id"), tId },
            { QStringLiteral("value"), answer.headers } };
        // The page shows a medium only from the address given here; anything else stays a link.
        if (!answer.source.isEmpty()) {
            item.insert(QStringLiteral("kind"), answer.kind);
            item.insert(QStringLiteral("source"), answer.source);
        }
        if (!answer.refusal.isEmpty()) {
            item.insert(QStringLiteral("refused"), answer.refusal);
            qDebug("Link preview refused for %s: %s", qPrintable(target.toDisplayString()), qPrintable(answer.refusal));
        }
        self->view->d->emitDirect(item, false);
    });
}

// Toggles one reaction and sends out the resulting set. In a one-to-one chat the page is updated
// here as well; in a room only the signal is emitted, and a line appears when a reactions entry
// passes through itemsFor under the nick.
void ChatViewJSObject::react(const QString &messageId, const QString &reaction)
{
    if (messageId.isEmpty()) {
        qWarning("empty message id on sending reaction. broken theme?");
        return;
    }
    ChatView::Private *d = view->d;
    const QString sender = d->items.isMuc ? d->ownNick : QStringLiteral("l");
    const QSet<QString> set = d->items.toggleOwnReaction(sender, messageId, reaction);
    emit view->outgoingReactions(messageId, set);
    if (!d->items.isMuc)
        d->enqueue(d->items.reactionsItem(sender, messageId, set));
}

// In a one-to-one chat the page is told right away to retract the message; in a room only the
// signal goes out from here.
void ChatViewJSObject::deleteMessage(const QString &messageId)
{
    emit view->outgoingMessageRetraction(messageId);
    if (!view->d->items.isMuc) {
        view->d->emitDirect(
            { { QStringLiteral("type"), QStringLiteral("msgretract") }, { QStringLiteral("targetid"), messageId } },
            true);
    }
}

// The message id is not used: the quote is made from the markup the page passes along, as plain
// text.
void ChatViewJSObject::replyMessage(const QString &, const QString &quotedHtml)
{
    emit view->quote(TextFormat::richToPlain(quotedHtml, true));
}

// Writes to the clipboard proper and leaves the X11 mouse selection as it was.
void ChatViewJSObject::copyMessage(const QString &, const QString &html)
{
    QGuiApplication::clipboard()->setText(TextFormat::richToPlain(html, true), QClipboard::Clipboard);
}

void ChatViewJSObject::showInfo(const QString &nick)
{
    emit view->openInfoRequested(nick);
}

void ChatViewJSObject::openChat(const QString &nick)
{
    emit view->openChatRequested(nick);
}

void ChatViewJSObject::kick(const QString &nick)
{
    emit view->kickRequested(nick);
}

// The editor gets plain text made from the page's markup, together with the id of the message to
// be corrected.
void ChatViewJSObject::editMessage(const QString &messageId, const QString &messageHtml)
{
    emit view->editMessageRequested(messageId, TextFormat::richToPlain(messageHtml, true));
}

void ChatViewJSObject::forwardMessage(const QString &messageId, const QString &nick, const QString &messageHtml)
{
    emit view->forwardMessageRequested(messageId, nick, TextFormat::richToPlain(messageHtml, true));
}
