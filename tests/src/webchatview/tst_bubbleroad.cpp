/*
 * Plays whole conversations between an account of the program and a scripted contact on a private
 * server, with the chat and room pages running in real windows. Three ends are watched: the pages
 * through evaluate(), the stanzas the contact received through its event queue, and the program's
 * own objects. initTestCase() builds server, themes, login and mutual subscription once, and all
 * cases share them, so a case that changes a theme has to return to "Bubble". Nearly everything
 * arrives later and from another process, hence the polling with time limits. Reading the
 * contact's events uses them up, so the order of the readers matters.
 */
#include "testregistry.h"
#include "testwait.h"

#include "avatarfactory.h"
#include "chatedit.h"
#include "chatview.h"
#include "chatviewjsobject.h"
#include "chatviewthemeprovider.h"
#include "client.h"
#include "fakedns.h"
#include "faultyrelay.h"
#include "gcmaindlg.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivthememanager.h"
#include "kivthemeprovider.h"
#include "manualclock.h"
#include "mucmanager.h"
#include "programinfo.h"
#include "prosodyserver.h"
#include "reconnectschedule.h"
#include "room.h"
#include "rooms.h"
#include "roomsession.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "userlistitem.h"
#include "webserver.h"
#include "xmppfeatures.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// Used both to pick the feature out of the contact's list and to find the payload in a stanza, so
// the two checks cannot drift apart.
const QString reactionsFeature = QStringLiteral("urn:xmpp:reactions:0");
const QString retractFeature = QStringLiteral("urn:xmpp:message-retract:1");
const QString thumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D");

// The contact: slixmpp answering nothing on its own, reporting every presence with its
// capability hash and every message as it came, and asking our client what it can do.
const char peerScript[] = R"(
xmpp.register_plugin("xep_0030")
CAPS = "{http://jabber.org/protocol/caps}c"

def presence(p):
    if p["from"].bare == xmpp.boundjid.bare:
        return
    caps = p.xml.find(CAPS)
    peer.emit("presence", {"from": str(p["from"]), "type": p.xml.get("type", "available"),
                           "ver": caps.get("ver", "") if caps is not None else ""})
xmpp.add_event_handler("presence", presence)

from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

# Every message, those without a body too.
def message(m):
    peer.emit("message", {"from": str(m["from"]), "xml": str(m)})
xmpp.register_handler(Callback("every message", MatchXPath("{jabber:client}message"), message))

@peer.command("features")
async def features(args):
    info = await xmpp["xep_0030"].get_info(jid=args["jid"], cached=False, timeout=10)
    return sorted(info["disco_info"]["features"])
)";

// Reads the page of a chat view through its script; each call asks anew and answers
// with what arrived, waiting for it.
QVariant evaluate(ChatView *view, const QString &script)
{
    // A chat view whose content is not a web engine view gives an invalid value, the same answer
    // as a timeout below.
    auto *web = qobject_cast<QWebEngineView *>(view->contentWidget());
    if (!web)
        return QVariant();
    // A late answer must find nothing of this frame.
    auto result = std::make_shared<QVariant>();
    // A flag of its own is needed because a script that yields null or undefined also hands over
    // an empty value, which could not be told from no answer.
    auto answered = std::make_shared<bool>(false);
    web->page()->runJavaScript(script, [result, answered](const QVariant &value) {
        *result = value;
        *answered = true;
    });
    // Runs the event loop while waiting. After 10 seconds the caller gets an invalid value, which
    // converts to false, 0 or an empty string, so a surrounding QTRY check simply asks again.
    if (!KivoraTest::waitUntil([answered] { return *answered; }, 10000))
        return QVariant();
    return *result;
}

// Gives the middle of the first element that matches, in page pixels, or (-1, -1) when there is
// none or no answer came. An element at left 10 with width 25 gives 22.5, rounded to 23. The
// selector lands inside a double-quoted script string, so it must not contain double quotes
// itself.
QPoint centreOf(ChatView *view, const QString &selector)
{
    const QVariantList centre = evaluate(view,
        QStringLiteral("(function () { var e = document.querySelector(\"%1\");"
                       " if (!e) return [-1, -1]; var r = e.getBoundingClientRect();"
                       " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()")
            .arg(selector))
                                    .toList();
    // Page pixels are used as widget coordinates from here on, which fits as long as the page is
    // not zoomed and fills its widget.
    return centre.size() == 2 ? QPoint(centre.at(0).toInt(), centre.at(1).toInt()) : QPoint(-1, -1);
}

// The engine takes its input in a child widget, which the view names as its focus proxy. Before
// there is one the view itself is given, and null when the chat view has no content widget.
QWidget *surfaceOf(ChatView *view)
{
    QWidget *web = view->contentWidget();
    return web && web->focusProxy() ? web->focusProxy() : web;
}

// The pointer moved over the page without a button, sent to the page's surface itself:
// QTest moves the X pointer for that, which the page in a chat window does not hear here.
void hover(ChatView *view, const QPoint &at)
{
    QWidget *surface = surfaceOf(view);
    // No button is given as pressed or held, which makes this a plain hover and not a drag.
    QMouseEvent move(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
}

// Moves the pointer there first, so whatever the page shows or arms on hovering is in place before
// the button goes down.
void click(ChatView *view, const QPoint &at)
{
    hover(view, at);
    QTest::mouseClick(surfaceOf(view), Qt::LeftButton, Qt::NoModifier, at);
}

// The theme the page runs, told by the style sheets it brought.
QString pageStyleSheets(ChatView *view)
{
    // Joins the href attributes as the page wrote them, not the resolved addresses, so callers
    // look for a file name such as bubble.css in the result.
    return evaluate(view,
        QStringLiteral("Array.prototype.map.call(document.querySelectorAll('link[rel=stylesheet]'),"
                       " function (l) { return l.getAttribute('href'); }).join(' ')"))
        .toString();
}

// The object that links page and program is a child of the view. The cases attach their spies to
// it before the window is shown.
ChatViewJSObject *sessionOf(ChatView *view)
{
    return view ? view->findChild<ChatViewJSObject *>() : nullptr;
}

// The element of the stanza in that namespace, from the text slixmpp wrote.
QDomElement payloadOf(const QString &xml, const QString &ns, const QString &name)
{
    QDomDocument doc;
    // The second argument turns on namespace processing, without which the lookup by namespace
    // below would find nothing.
    if (!doc.setContent(xml, true))
        return QDomElement();
    // Takes the first match at any depth. Without one the result is a null element, which callers
    // test with isNull().
    return doc.documentElement().elementsByTagNameNS(ns, name).item(0).toElement();
}

// A web server on this machine that writes down every request and answers each with a
// small picture.
class PictureServer : public QObject {
public:
    // The picture is encoded before the server listens, so the first request already finds it. Its
    // width of 8 pixels is what a page later reports as proof that it loaded.
    PictureServer()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QBuffer buffer(&picture);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Without a port the system picks a free one; port() tells which, and the cases build
        // their links from it.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // A buffer for each connection, shared with its handler, because a request may
                // arrive in several pieces.
                auto head = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    *head += socket->readAll();
                    const int end = int(head->indexOf("\r\n\r\n"));
                    // The blank line that ends the headers has not arrived yet; the next piece
                    // calls this again.
                    if (end < 0)
                        return;
                    // Keeps the request line and the headers without the closing blank line, which
                    // is enough to tell the method and who asked.
                    requests.append(head->left(end));
                    // A HEAD request gets the same headers, the length included, but no body, as
                    // HTTP requires.
                    const bool headOnly = head->startsWith("HEAD ");
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                        + QByteArray::number(picture.size()) + "\r\nConnection: close\r\n\r\n"
                        + (headOnly ? QByteArray() : picture));
                    // Closes only after the waiting bytes are written; the disconnected signal
                    // then deletes the socket.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    // The first word of each request in order of arrival, so "GET /garden.png HTTP/1.1" counts as
    // GET.
    QStringList methods() const
    {
        QStringList found;
        for (const QByteArray &request : requests)
            found.append(QString::fromLatin1(request.left(request.indexOf(' '))));
        return found;
    }

    QList<QByteArray> requests;

private:
    QTcpServer server;
    QByteArray picture;
};

// The refusals the program told the page so far.
int refusalsOf(const QSignalSpy &items)
{
    int refused = 0;
    for (const QList<QVariant> &call : items) {
        const QVariantMap item = call.first().value<QVariant>().toMap();
        // Adds one for an item that ends a lookup and carries a reason for refusal. Ordinary
        // messages and lookups that succeeded add nothing.
        refused += item.value(QStringLiteral("type")).toString() == QLatin1String("tranend")
            && !item.value(QStringLiteral("refused")).toString().isEmpty();
    }
    return refused;
}

} // namespace

// The themes' abilities on the road through the program's pieces: an account of a private
// prosody announces what the chosen chat and room themes can show, to a slixmpp contact
// that asks; in a chat window with "Bubble" the page's like button, picker and "Reply"
// reach the contact and the editor, and the contact's reactions and retractions reach the
// page; open windows follow a change of the theme options.
class BubbleRoadTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture { { QStringLiteral("romeo") } };
    // Parent of the web server and of the theme manager, which are therefore not deleted by hand.
    QObject controller;
    // Borrowed: the controller above owns it, and the fixture's environment holds the same
    // pointer.
    KivThemeManager *themes = nullptr;
    KivAccount *romeo = nullptr;
    // Ended by hand in cleanupTestCase(), before the server it is connected to.
    std::unique_ptr<KivoraTest::ScriptedPeer> juliet;
    XMPP::Jid julietJid;

    // Sets theme and style for chats and rooms together. "Bubble" gets its "Light" style; any
    // other theme gets an empty style, so that no style of the former theme stays behind.
    static void chooseThemes(const QString &chat, const QString &room)
    {
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("options.ui.chat.theme"), chat);
        options->setOption(QStringLiteral("options.ui.chat.theme-style"),
            chat == QLatin1String("kiv/bubble") ? QStringLiteral("Light") : QString());
        options->setOption(QStringLiteral("options.ui.muc.theme"), room);
        options->setOption(QStringLiteral("options.ui.muc.theme-style"),
            room == QLatin1String("kiv/bubble") ? QStringLiteral("Light") : QString());
    }

    KivThemeProvider *provider(const char *type) const { return themes->provider(QString::fromLatin1(type)); }

    // What the contact learns by asking our client.
    QStringList announcedAbilities()
    {
        // Asks the full address, because features belong to one connected client and not to the
        // account. The script asks with its cache off, so each call shows the present state.
        const auto features = juliet->call(
            QStringLiteral("features"), { { QStringLiteral("jid"), romeo->client()->jid().full() } }, 15000);
        // Keeps a missing answer apart from an empty list, which one of the cases expects as a
        // valid result.
        if (!features)
            return { QStringLiteral("no answer") };
        QStringList found;
        for (const QJsonValue &feature : features->toArray()) {
            // The script sorts the features and this keeps their order, so the retraction feature
            // always stands before the reactions feature in the expected lists.
            if (feature.toString() == reactionsFeature || feature.toString() == retractFeature)
                found << feature.toString();
        }
        return found;
    }

    // Empty for a presence that is not available and for one without a capability element. The
    // script reports "available" where the stanza has no type, as XMPP writes it.
    static QString hashOf(const QJsonObject &presence)
    {
        return presence.value(QStringLiteral("type")).toString() == QLatin1String("available")
            ? presence.value(QStringLiteral("ver")).toString()
            : QString();
    }

    // The capability hash of the next available presence of ours the contact receives that
    // announces something other than the hash in effect before; presences sent for other
    // reasons meanwhile (the own card's photo learnt after the login) repeat the old one.
    QString nextAnnouncedHash(const QString &previous)
    {
        // The 15 seconds apply to each wait and not to the whole search. Presences that do not fit
        // are used up on the way.
        while (const auto presence = juliet->waitForEvent(QStringLiteral("presence"), 15000)) {
            if (!hashOf(*presence).isEmpty() && hashOf(*presence) != previous)
                return hashOf(*presence);
        }
        return QString();
    }

    // The hash of the last available presence of ours the contact has received so far;
    // every presence received is taken.
    QString lastAnnouncedHash()
    {
        QString hash;
        int received = 0;
        // Only looks at the waiting events, so that messages stay in the queue for other readers;
        // just the presences are counted here.
        for (const KivoraTest::ScriptedPeer::Event &event : juliet->pendingEvents()) {
            if (event.name != QLatin1String("presence"))
                continue;
            ++received;
            if (!hashOf(event.data).isEmpty())
                hash = hashOf(event.data);
        }
        // Takes exactly the presences counted above. They have already arrived, so no waiting time
        // is needed.
        while (received-- > 0)
            juliet->waitForEvent(QStringLiteral("presence"), 0);
        return hash;
    }

    // The next message of ours at the contact that carries that element.
    QDomElement nextPayloadAtContact(const QString &ns, const QString &name)
    {
        // Messages without the element, such as a plain text line, are dropped on the way, so a
        // case has to look for its payloads in the order they were sent.
        while (const auto message = juliet->waitForEvent(QStringLiteral("message"), 15000)) {
            const QDomElement payload = payloadOf(message->value(QStringLiteral("xml")).toString(), ns, name);
            if (!payload.isNull())
                return payload;
        }
        return QDomElement();
    }

    // Hands the stanza to the contact's client unchanged, which lets a case choose ids and
    // payloads freely. A failed call marks the case as failed, but returns only from this helper.
    void send(const QString &xml) { QVERIFY(juliet->call(QStringLiteral("send_raw"), { { "xml", xml } })); }

    // The caller owns the window and puts it into a unique_ptr. It is not shown yet, so that spies
    // can be attached before its page starts.
    KivChatDlg *openChat()
    {
        KivChatDlg *chat = KivChatDlg::create(julietJid, romeo, nullptr);
        // Answers yes without asking, so closing the window cannot stop at a question.
        chat->setCloseConfirmation([] { return true; });
        // Carries what the window sends to the account; without it a reaction or a typed line
        // would never leave. With the account as context the link ends when the account does.
        connect(chat, &ChatDlg::aSend, romeo, [this](XMPP::Message &m) { romeo->dj_sendMessage(m, true); });
        chat->resize(560, 440);
        return chat;
    }

private slots:
    // The order counts: the theme options are set before the themes load, the themes are in the
    // environment before the account logs in, and the contact comes last, because it needs an
    // account to subscribe to.
    void initTestCase()
    {
        // Holds for the whole process, so cleanupTestCase() switches it back.
        ProgramInfo::setWebEngineBuild(true);
        QVERIFY(KivIconset::instance()->loadAll());
        QCOMPARE(fixture.start(), QString());
        chooseThemes(QStringLiteral("kiv/bubble"), QStringLiteral("kiv/bubble"));
        auto *server = new WebServer(&controller);
        QVERIFY(server->isListening());
        themes = new KivThemeManager(&controller);
        // The manager is new and gets its providers nowhere else here, so this has to precede
        // loadAll() and the calls of provider().
        ChatView::prepareController(&controller, server, themes);
        // Made before loading starts, so that a quick success is not missed.
        QSignalSpy loaded(themes, &KivThemeManager::currentLoadSuccess);
        const int result = themes->loadAll();
        // Loading may go on after the call returns, in which case the signal tells the end.
        // Otherwise it has to have succeeded already.
        if (result == KivThemeProvider::LoadInProgress)
            QVERIFY(loaded.wait(30000));
        else
            QCOMPARE(result, int(KivThemeProvider::LoadSuccess));
        QCOMPARE(provider("chatview")->current().id(), QStringLiteral("kiv/bubble"));
        QCOMPARE(provider("groupchatview")->current().style(), QStringLiteral("Light"));

        fixture.newContactList();
        // Set before the login, since the account reads from here what it may announce about the
        // themes.
        fixture.environment()->themes = themes;
        romeo = fixture.loggedIn(QStringLiteral("romeo"));
        QVERIFY(romeo);

        const auto account = fixture.server()->account(fixture.freshUser(QStringLiteral("juliet")));
        julietJid = XMPP::Jid(account.jid());
        juliet = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
        // The part after the slash is the contact's resource, so the script logs in under a known
        // full address.
        QVERIFY(juliet->start(account.jid() + QStringLiteral("/balcony"), account.password, QLatin1String(peerScript)));
        // Each sees the other: the contact grants our request and asks back.
        romeo->dj_add(julietJid, QString(), {}, true);
        // The contact's own request has to arrive first; only then is there something for
        // dj_auth() to grant.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !KivoraTest::authEvents(romeo, julietJid, QStringLiteral("subscribe")).isEmpty(); }, 15000));
        romeo->dj_auth(julietJid);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const UserListItem *item = romeo->find(julietJid);
                // Subscribed both ways and seen online: from here on presences flow in both
                // directions, which the capability checks depend on.
                return item && item->subscription().type() == XMPP::Subscription::Both && item->isAvailable();
            },
            15000));
    }

    // The contact goes before the server it talks to. Options and build flag belong to the process
    // and outlast this class, so they return to their former values.
    void cleanupTestCase()
    {
        juliet.reset();
        fixture.endCase();
        chooseThemes(QStringLiteral("kiv/new_classic"), QStringLiteral("kiv/new_classic"));
        ProgramInfo::setWebEngineBuild(false);
    }

    // What the contact learns of our client follows the themes; each change goes out
    // with a presence of a new hash. One theme that shows reactions is enough.
    void announcedFeaturesFollowTheThemes()
    {
        QCOMPARE(announcedAbilities(), QStringList({ retractFeature, reactionsFeature }));
        // Also empties the queue of presences, so that the searches below meet only what was sent
        // after this point.
        const QString before = lastAnnouncedHash();
        QVERIFY(!before.isEmpty());

        // Both spies live to the end of the case, where their counts show how often each theme was
        // loaded.
        QSignalSpy chatChanged(provider("chatview"), &KivThemeProvider::themeChanged);
        QSignalSpy roomChanged(provider("groupchatview"), &KivThemeProvider::themeChanged);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.theme"), QStringLiteral("kiv/classic"));
        // Both options are set before the event loop runs again, and the two changes together are
        // to cause a single load.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.theme-style"), QString());
        QVERIFY(chatChanged.wait(30000));
        QCOMPARE(provider("chatview")->current().id(), QStringLiteral("kiv/classic"));
        // The room theme is still "Bubble", so nothing changes for the contact although the chat
        // theme no longer shows reactions.
        QCOMPARE(announcedAbilities(), QStringList({ retractFeature, reactionsFeature }));

        KivOptions::instance()->setOption(QStringLiteral("options.ui.muc.theme"), QStringLiteral("kiv/classic"));
        KivOptions::instance()->setOption(QStringLiteral("options.ui.muc.theme-style"), QString());
        QVERIFY(roomChanged.wait(30000));
        // Now neither theme shows them, and the retraction feature goes along with the reactions.
        QCOMPARE(announcedAbilities(), QStringList());
        // The change of the chat theme alone left the features as they were, so the first hash
        // that differs belongs to the plain set.
        const QString plain = nextAnnouncedHash(before);
        QVERIFY(!plain.isEmpty());

        chooseThemes(QStringLiteral("kiv/bubble"), QStringLiteral("kiv/bubble"));
        // The two providers load independently, so each is awaited before the contact is asked.
        QTRY_COMPARE_WITH_TIMEOUT(provider("groupchatview")->current().id(), QStringLiteral("kiv/bubble"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(provider("chatview")->current().id(), QStringLiteral("kiv/bubble"), 30000);
        QCOMPARE(announcedAbilities(), QStringList({ retractFeature, reactionsFeature }));
        // The hash is computed from what the client announces, so the same set of features has to
        // lead back to the very same hash.
        QCOMPARE(nextAnnouncedHash(plain), before);
        // Each option change loaded its theme once.
        QCOMPARE(chatChanged.size(), 2);
        // Two loads: once to the classic theme and once back.
        QCOMPARE(roomChanged.size(), 2);
    }

    // At the program's start the themes wait for the first chat to load: what they
    // showed when they last loaded is announced meanwhile, not nothing.
    void announcedFeaturesDoNotWaitForTheFirstChat()
    {
        // The starting point: the loaded themes announce both features, so a list that is the same
        // later is not there by accident of an earlier case.
        QCOMPARE(announcedAbilities(), QStringList({ retractFeature, reactionsFeature }));
        QObject starting;
        // A second manager that stays without a loaded theme, as at the start of the program. It
        // is only prepared, not loaded.
        KivThemeManager waiting;
        ChatViewThemeProvider::createProviders(&starting, &waiting);
        QCOMPARE(waiting.prepareAll(), int(KivThemeProvider::LoadSuccess));
        KivThemeManager *loaded = fixture.environment()->themes;
        fixture.environment()->themes = &waiting;
        // Runs also when a check fails and leaves the case early. The environment must not keep
        // pointing to the local manager, which ends with this function; the guard is declared
        // after it and so acts first.
        const auto restore = qScopeGuard([&] {
            fixture.environment()->themes = loaded;
            romeo->optionsUpdate();
        });
        // Makes the account work out its features again, this time from the manager that has
        // loaded nothing.
        romeo->optionsUpdate();
        QCOMPARE(announcedAbilities(), QStringList({ retractFeature, reactionsFeature }));
        // Neither theme was loaded for it.
        QVERIFY(!waiting.provider(QStringLiteral("chatview"))->current().isValid());
        // Were a theme valid here, the features could have come from loading it and the answer
        // above would prove nothing.
        QVERIFY(!waiting.provider(QStringLiteral("groupchatview"))->current().isValid());
    }

    // Follows one message through its life on the page: it arrives, gets a reaction from each side
    // and is quoted in a reply. A second message is then taken back. The ids given to the stanzas
    // are also the ids of the elements on the page, which is how the selectors find them.
    void bubbleChatReachesTheContact()
    {
        KivChatDlg *chat = openChat();
        // Takes over the window, so it is destroyed also when a check leaves the case early.
        std::unique_ptr<KivChatDlg> owner(chat);
        ChatView *log = chat->findChild<ChatView *>();
        // Attached before the window is shown, because the page reports itself ready only once.
        QSignalSpy inited(sessionOf(log), &ChatViewJSObject::inited);
        chat->show();
        QVERIFY(QTest::qWaitForWindowExposed(chat));
        QVERIFY(inited.wait(30000));
        QVERIFY(pageStyleSheets(log).contains(QLatin1String("bubble.css")));

        send(QStringLiteral("<message to='%1' type='chat' id='kiv-j1'><body>Shall we meet in the orchard?</body>"
                            "</message>")
                 .arg(romeo->jid().bare()));
        // Waits for the line itself, since the pointer needs a place to go to.
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(log, QStringLiteral("!!document.querySelector('#kiv-j1 .text')")).toBool(), 15000);

        // The like button shows over the message after a moment; it opens the picker,
        // whose choice goes to the contact.
        hover(log, centreOf(log, QStringLiteral("#kiv-j1 .text")));
        // The class noopacity marks the button as shown; waiting for it avoids clicking one that
        // is still hidden.
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(log, QStringLiteral("!!document.querySelector('#kiv-j1 > .like_button.noopacity')")).toBool(),
            10000);
        click(log, centreOf(log, QStringLiteral("#kiv-j1 > .like_button")));
        // The picker is always part of the page, so its computed display value tells whether it is
        // open.
        QTRY_VERIFY(evaluate(
            log, QStringLiteral("getComputedStyle(document.querySelector('.reactions_selector')).display == 'flex'"))
                        .toBool());
        // Read before it is clicked, so a picker in a different order fails here and does not send
        // some other reaction.
        const QString picked = evaluate(
            log, QStringLiteral("document.querySelector('.reactions_selector em:nth-of-type(4)').textContent"))
                                   .toString();
        QCOMPARE(picked, thumbsUp);
        click(log, centreOf(log, QStringLiteral(".reactions_selector em:nth-of-type(4)")));
        const QDomElement reactions = nextPayloadAtContact(reactionsFeature, QStringLiteral("reactions"));
        QVERIFY(!reactions.isNull());
        // The id attribute of the payload names the message reacted to, not the stanza that
        // carries it.
        QCOMPARE(reactions.attribute(QStringLiteral("id")), QStringLiteral("kiv-j1"));
        // The payload lists all current reactions of the sender to that message, so a single pick
        // means one element.
        QCOMPARE(reactions.elementsByTagNameNS(reactionsFeature, QStringLiteral("reaction")).size(), 1);
        QCOMPARE(reactions.firstChildElement(QStringLiteral("reaction")).text(), thumbsUp);

        // The contact's same reaction joins ours under the message.
        send(QStringLiteral("<message to='%1' type='chat' id='kiv-j1r'><reactions id='kiv-j1' "
                            "xmlns='urn:xmpp:reactions:0'><reaction>%2</reaction></reactions>"
                            "<store xmlns='urn:xmpp:hints'/></message>")
                 .arg(romeo->jid().bare(), thumbsUp));
        // Writes each group as its count and its sign, joined by bars. Two equal reactions in one
        // group begin with 2; kept apart they would show as two groups that begin with 1.
        const QString grouped = QStringLiteral(
            "Array.prototype.map.call(document.querySelectorAll('#kiv-j1 .reactions .reaction'),"
            " function (r) { return r.querySelector('.count').textContent + ' ' + r.querySelector('em').textContent; })"
            ".join('|')");
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(log, grouped).toString(), QStringLiteral("2 ") + thumbsUp, 15000);
        // The flag is set in the second animation frame, by which time the first has been drawn.
        // The script ends in true, so this check passes at once and the next one waits for the
        // flag.
        QTRY_VERIFY(evaluate(log,
            QStringLiteral("window.kivTestDrawn = false; requestAnimationFrame(function () {"
                           " requestAnimationFrame(function () { window.kivTestDrawn = true; });"
                           " }); true"))
                        .toBool());
        QTRY_VERIFY(evaluate(log, QStringLiteral("window.kivTestDrawn")).toBool());
        QVERIFY(chat->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath())
            + QStringLiteral("/webtheme-bubble-road.png")));

        // "Reply" quotes the message into the editor.
        click(log, centreOf(log, QStringLiteral("#chat .block.remote .reply-button")));
        auto *edit = chat->findChild<ChatEdit *>();
        QVERIFY(edit);
        // Each quoted line gets the mark "> ", and the closing line break puts the answer on a
        // line of its own.
        QTRY_COMPARE(edit->toPlainText(), QStringLiteral("> Shall we meet in the orchard?\n"));

        // The contact takes a message back; its fallback text for other clients shows
        // nowhere.
        send(QStringLiteral("<message to='%1' type='chat' id='kiv-j2'><body>At noon, not at dawn.</body></message>")
                 .arg(romeo->jid().bare()));
        // The line has to be there before it is taken back; otherwise its absence would prove
        // nothing.
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(log, QStringLiteral("!!document.getElementById('kiv-j2')")).toBool(), 15000);
        send(QStringLiteral("<message to='%1' type='chat' id='kiv-j2x'><retract id='kiv-j2' "
                            "xmlns='urn:xmpp:message-retract:1'/><fallback xmlns='urn:xmpp:fallback:0' "
                            "for='urn:xmpp:message-retract:1'/><body>/me retracted a previous message, but it's "
                            "unsupported by your client.</body><store xmlns='urn:xmpp:hints'/></message>")
                 .arg(romeo->jid().bare()));
        // Only the element's absence is checked here; the text of the whole page follows below.
        QTRY_VERIFY_WITH_TIMEOUT(!evaluate(log, QStringLiteral("!!document.getElementById('kiv-j2')")).toBool(), 15000);
        // innerText holds what is rendered, so a hidden remainder does not count as shown.
        const QString text = evaluate(log, QStringLiteral("document.getElementById('chat').innerText")).toString();
        QVERIFY2(text.contains(QLatin1String("Shall we meet")), qPrintable(text));
        QVERIFY2(
            !text.contains(QLatin1String("At noon")) && !text.contains(QLatin1String("unsupported")), qPrintable(text));
    }

    // A message the server never read before the connection was cut goes again when the
    // session resumes; its line on the page says so, the line after it does not.
    void aLineThatWentAgainSaysSo()
    {
        // Stands between this account and the server, so its connection can be stopped and cut
        // while the contact's goes on.
        KivoraTest::FaultyRelay relay;
        QVERIFY(relay.listen(fixture.server()->host(), fixture.server()->c2sPort()));
        // A user of its own, because cutting the line of the shared account would disturb the
        // other cases.
        UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("tybalt")));
        // Only the port leads through the relay; the rest of the record stays as the fixture made
        // it.
        record.port = relay.port();
        KivAccount *tybalt = fixture.loggedIn(record);
        QVERIFY(tybalt);
        // Reconnecting waits on this clock instead of real time, so the case decides when the next
        // attempt starts.
        ManualClock clock;
        tybalt->reconnectSchedule()->setClock(&clock);
        // The account outlives the local clock, so its pointer to it has to be taken back on each
        // way out.
        const auto noClock = qScopeGuard([tybalt] { tybalt->reconnectSchedule()->setClock(nullptr); });

        // The same preparation as in openChat(), but for this account, whose messages must go
        // through the relay.
        std::unique_ptr<KivChatDlg> chat(KivChatDlg::create(julietJid, tybalt, nullptr));
        chat->setCloseConfirmation([] { return true; });
        connect(chat.get(), &ChatDlg::aSend, tybalt, [tybalt](XMPP::Message &m) { tybalt->dj_sendMessage(m, true); });
        chat->resize(560, 440);
        ChatView *log = chat->findChild<ChatView *>();
        QSignalSpy inited(sessionOf(log), &ChatViewJSObject::inited);
        chat->show();
        QVERIFY(QTest::qWaitForWindowExposed(chat.get()));
        QVERIFY(inited.wait(30000));
        auto *edit = chat->findChild<ChatEdit *>();
        QVERIFY(edit);
        // Replaces the editor's text and sends it the way the window does, so the line takes the
        // usual path to page and account.
        const auto type = [edit, &chat](const QString &text) {
            edit->setFocus();
            edit->setPlainText(text);
            chat->doSend();
        };
        // Uses up the contact's messages until one contains the text, so lines have to be asked
        // for in the order they were sent. The search runs over the raw stanza, hence words
        // without characters that XML would escape.
        const auto reached = [this](const QString &body) {
            while (const auto message = juliet->waitForEvent(QStringLiteral("message"), 15000)) {
                if (message->value(QStringLiteral("xml")).toString().contains(body))
                    return true;
            }
            return false;
        };

        // From here on nothing reaches the server, while the client can still write: the next
        // message leaves the program but is never acknowledged.
        relay.freeze(KivoraTest::FaultyRelay::ToServer);
        type(QStringLiteral("Held at the gate"));
        const QString text = QStringLiteral("document.getElementById('chat').innerText");
        // The line must be on the page before the cut, since the mark is to be added to a line
        // already shown.
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(log, text).toString().contains(QLatin1String("Held at the gate")), 10000);
        relay.cut();
        // Fires the waits that have built up on each round, as a failed attempt may plan another.
        // A second connection at the relay shows that this is the new session and not the old one
        // seen late.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                while (!clock.waits.isEmpty())
                    clock.fireNext();
                return relay.connectionCount() >= 2 && tybalt->loggedIn() && tybalt->isAvailable();
            },
            20000));
        // The line was typed once and is typed nowhere else, so its arrival shows that the program
        // sent it again by itself.
        QVERIFY(reached(QStringLiteral("Held at the gate")));
        type(QStringLiteral("Through at last"));
        QVERIFY(reached(QStringLiteral("Through at last")));
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(log, text).toString().contains(QLatin1String("(sent again)")), 10000);
        const QString shown = evaluate(log, text).toString();
        // The mark has to stand between the two lines in the page's text, which ties it to the
        // first one.
        QVERIFY2(shown.indexOf(QLatin1String("Held at the gate")) < shown.indexOf(QLatin1String("(sent again)"))
                && shown.indexOf(QLatin1String("(sent again)")) < shown.indexOf(QLatin1String("Through at last")),
            qPrintable(shown));
        // Just one mark, so the line sent over the working connection carries none.
        QCOMPARE(shown.count(QLatin1String("(sent again)")), 1);
        QVERIFY(chat->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath())
            + QStringLiteral("/webtheme-sent-again.png")));
    }

    // The contact sends a line of its own under the id of the user's line, then takes
    // "that" id back: its own line goes, the user's stays.
    void aReusedIdTakesBackOnlyTheContactsOwnLine()
    {
        std::unique_ptr<KivChatDlg> chat(openChat());
        ChatView *log = chat->findChild<ChatView *>();
        QSignalSpy inited(sessionOf(log), &ChatViewJSObject::inited);
        chat->show();
        QVERIFY(QTest::qWaitForWindowExposed(chat.get()));
        QVERIFY(inited.wait(30000));
        auto *edit = chat->findChild<ChatEdit *>();
        QVERIFY(edit);
        // The conversation may already hold lines from an earlier case with the same contact, so
        // growth is what counts and not a fixed number.
        const qsizetype before = chat->conversation()->timeline().size();
        edit->setFocus();
        edit->setPlainText(QStringLiteral("Romeo's own words"));
        chat->doSend();
        QTRY_VERIFY_WITH_TIMEOUT(chat->conversation()->timeline().size() > before, 10000);
        QVERIFY(chat->conversation()->timeline().last().local);
        // The program chose this id itself; it is read back so that the contact can reuse it.
        const QString id = chat->conversation()->timeline().last().message.id();
        QVERIFY(!id.isEmpty());
        // The trimmed texts of all shown messages, joined by bars.
        const QString lines = QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#chat .msg .text'),"
                                             " function (t) { return t.textContent.trim(); }).join('|')");
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(log, lines).toString().contains(QLatin1String("Romeo's own words")), 15000);

        // The stanza carries the id of the user's own line, so two lines now share it and only the
        // sender tells them apart.
        send(QStringLiteral("<message to='%1' type='chat' id='%2'><body>Juliet's copy</body></message>")
                 .arg(romeo->jid().bare(), id));
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(log, lines).toString().contains(QLatin1String("Juliet's copy")), 15000);
        // Names the shared id. It comes from the contact, so it may reach only the line that the
        // contact sent.
        send(QStringLiteral("<message to='%1' type='chat' id='kiv-j7x'><retract id='%2' "
                            "xmlns='urn:xmpp:message-retract:1'/><store xmlns='urn:xmpp:hints'/></message>")
                 .arg(romeo->jid().bare(), id));
        QTRY_VERIFY_WITH_TIMEOUT(!evaluate(log, lines).toString().contains(QLatin1String("Juliet's copy")), 15000);
        QVERIFY2(evaluate(log, lines).toString().contains(QLatin1String("Romeo's own words")),
            qPrintable(evaluate(log, lines).toString()));
        // The user's line must also keep its element under that id, as later reactions or changes
        // look for it there.
        QVERIFY(evaluate(log, QStringLiteral("!!document.getElementById('%1')").arg(id)).toBool());
    }

    // A contact's links into this machine, by a name that leads here or by its address, in
    // the text or as an attached address, stay plain links: the program refuses to look
    // at them, and the page loads nothing from elsewhere by itself.
    void linksIntoThisMachineStayPlainLinks()
    {
        // Listens on this machine and writes down each request, so an empty list at the end shows
        // that nobody asked it.
        PictureServer local;
        FakeDns::reset();
        // The name resolves to the machine itself, so looking at the name alone would not show
        // where the link leads.
        FakeDns::addAddress("pics.kivora.example.org", QHostAddress::LocalHost);
        const QString named = QStringLiteral("http://pics.kivora.example.org:%1/").arg(local.port());
        const QString literal = QStringLiteral("http://127.0.0.1:%1/").arg(local.port());
        std::unique_ptr<KivChatDlg> chat(openChat());
        ChatView *log = chat->findChild<ChatView *>();
        QSignalSpy inited(sessionOf(log), &ChatViewJSObject::inited);
        // Collects what the program tells the page; the refusals are counted from it.
        QSignalSpy items(sessionOf(log), &ChatViewJSObject::newMessage);
        chat->show();
        QVERIFY(QTest::qWaitForWindowExposed(chat.get()));
        QVERIFY(inited.wait(30000));

        send(QStringLiteral("<message to='%1' type='chat' id='kiv-j5'><body>A cat %2cat.png and a dog %3dog.png"
                            "</body><x xmlns='jabber:x:oob'><url>%2attached.png</url><desc>Kivora</desc></x>"
                            "</message>")
                 .arg(romeo->jid().bare(), named, literal));
        QTRY_VERIFY_WITH_TIMEOUT(refusalsOf(items) == 2, 15000);
        // The file name at the end of the address is enough to tell the links apart: cat.png by
        // name, dog.png by address, attached.png from the attachment.
        QTRY_COMPARE(evaluate(log,
                         QStringLiteral("['cat.png', 'dog.png', 'attached.png'].filter(function (name) {"
                                        " return !!document.querySelector('#chat a[href$=\"' + name + '\"]'); })"
                                        ".length"))
                         .toInt(),
            3);
        // Neither a preview nor a picture with the server's port in its address may have been put
        // into the page.
        QCOMPARE(evaluate(log,
                     QStringLiteral("document.querySelectorAll('#chat .kiv-preview, #chat img[src*=\"%1\"]')"
                                    ".length")
                         .arg(local.port()))
                     .toInt(),
            0);

        // What the page would load straight from here or by the name gets nothing.
        evaluate(log,
            QStringLiteral("window.kivTestFailed = 0; ['%1direct.png', '%2direct.png'].forEach(function (u) {"
                           " var img = new Image(); img.onerror = function () { ++window.kivTestFailed; };"
                           " img.src = u; document.getElementById('chat').appendChild(img);"
                           " fetch(u).catch(function () { ++window.kivTestFailed; }); }); true")
                .arg(literal, named));
        // Two addresses, each tried as a picture and with fetch, make four failures.
        QTRY_COMPARE(evaluate(log, QStringLiteral("window.kivTestFailed")).toInt(), 4);
        // Leaves time for a late request before the list is compared.
        KivoraTest::expectNothingFor(200);
        QCOMPARE(local.requests, QList<QByteArray>());
    }

    // A picture on a host the program may ask (the account's own, even on this machine)
    // shows from the program's address for it: the program asked the host for its headers
    // and then for the picture, the page asked nothing of the host.
    void picturesComeThroughTheProgram()
    {
        PictureServer host;
        std::unique_ptr<KivChatDlg> chat(openChat());
        ChatView *log = chat->findChild<ChatView *>();
        ChatViewJSObject *session = sessionOf(log);
        QSignalSpy inited(session, &ChatViewJSObject::inited);
        chat->show();
        QVERIFY(QTest::qWaitForWindowExposed(chat.get()));
        QVERIFY(inited.wait(30000));
        // Allows this host for the one session, as the account's own host would be; without it the
        // address would be refused as in the case above.
        session->setTrustedPreviewHosts({ QStringLiteral("127.0.0.1") });

        // The page's question, as it asks for a link of a message.
        QSignalSpy items(session, &ChatViewJSObject::newMessage);
        // Calls the same method as the page's script would, so no message from the contact is
        // needed.
        session->getUrlHeaders(
            QStringLiteral("st-kiv"), QStringLiteral("http://127.0.0.1:%1/garden.png").arg(host.port()));
        QTRY_VERIFY_WITH_TIMEOUT(!items.isEmpty(), 15000);
        // Nothing else is sent in this window, so the first item is the answer to the question.
        const QVariantMap answer = items.first().first().value<QVariant>().toMap();
        QCOMPARE(answer.value(QStringLiteral("kind")).toString(), QStringLiteral("image"));
        const QString source = answer.value(QStringLiteral("source")).toString();
        // A relative address, so the page will ask the program's own web server and not the host.
        QVERIFY2(source.startsWith(QLatin1String("kivlink/")), qPrintable(source));
        // So far only the headers were asked for; the picture itself waits until the page wants
        // it.
        QCOMPARE(host.methods(), QStringList { QStringLiteral("HEAD") });

        evaluate(log,
            QStringLiteral("window.kivTestPicture = new Image(); kivTestPicture.src = '%1';"
                           " document.getElementById('chat').appendChild(kivTestPicture); true")
                .arg(source));
        // While the picture loads the expression is false, which converts to 0. The 8 is the width
        // of the picture the server hands out.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(log, QStringLiteral("kivTestPicture.complete && kivTestPicture.naturalWidth")).toInt(), 8, 15000);
        QCOMPARE(host.methods(), (QStringList { QStringLiteral("HEAD"), QStringLiteral("GET") }));
        // Browser engines add sec-fetch headers to their requests. None here means that the
        // program asked and not the page. Header names ignore case, hence the lower case.
        for (const QByteArray &request : std::as_const(host.requests))
            QVERIFY2(!request.toLower().contains("sec-fetch"), request.constData());
        // An address the program did not give out is none.
        evaluate(log,
            QStringLiteral("window.kivTestOther = new Image(); kivTestOther.onerror = function () {"
                           " window.kivTestOtherFailed = true; }; kivTestOther.src = 'kivlink/999999'; true"));
        QTRY_VERIFY(evaluate(log, QStringLiteral("window.kivTestOtherFailed === true")).toBool());
        // The unknown address must not have led to a third request.
        QCOMPARE(host.requests.size(), 2);
    }

    // An occupant who shows a new avatar after speaking gets it on the lines already
    // shown, not only on the next ones.
    void occupantsNewAvatarReachesTheShownLines()
    {
        // Lets the program accept a new room's default settings by itself, as the server keeps
        // others out until its owner has done so.
        KivOptions::instance()->setOption(QStringLiteral("options.muc.accept-defaults"), true);
        const XMPP::Jid room(QStringLiteral("balcony@") + fixture.server()->mucDomain());
        auto window = std::make_unique<GCMainDlg>(romeo, room.withResource(QStringLiteral("Romeo")), nullptr);
        ChatView *log = window->chatView();
        QSignalSpy inited(sessionOf(log), &ChatViewJSObject::inited);
        window->resize(560, 440);
        window->show();
        QVERIFY(inited.wait(30000));
        // We make the room; others may enter once the room has taken our default settings.
        // The room's administration, which its session keeps.
        Room *model = romeo->rooms()->find(room);
        // The room object must exist before the join, because the spy on its settings has to be
        // attached by then.
        QVERIFY(model && model->session());
        MUCManager *settings = model->session()->manager();
        QVERIFY(settings);
        QSignalSpy opened(settings, &MUCManager::setConfiguration_success);
        QSignalSpy joined(romeo->client(), &XMPP::Client::groupChatJoined);
        QVERIFY(romeo->groupChatJoin(room.domain(), room.node(), QStringLiteral("Romeo"), QString()));
        QVERIFY(joined.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(window->joinState(), GCMainDlg::Joined, 10000);
        // The server has accepted the settings, so the room is now open to the contact.
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 15000);

        // In a room a person is known by the room's address with the nick as resource. Presences
        // and avatars are kept under this address, not under her own.
        const XMPP::Jid occupant = room.withResource(QStringLiteral("Juliet"));
        // She comes in once our window has opened the new room.
        send(QStringLiteral("<presence to='%1'><x xmlns='http://jabber.org/protocol/muc'>"
                            "<history maxstanzas='0'/></x></presence>")
                 .arg(occupant.full()));
        // Skips presences of others and judges the first that comes from her own place in the
        // room: "available" means she is in, an error means she was turned away.
        const auto joinedRoom = [&] {
            while (const auto presence = juliet->waitForEvent(QStringLiteral("presence"), 15000)) {
                if (presence->value(QStringLiteral("from")).toString() == occupant.full())
                    return presence->value(QStringLiteral("type")).toString() == QLatin1String("available");
            }
            return false;
        };
        QVERIFY(joinedRoom());
        QTRY_VERIFY_WITH_TIMEOUT(window->occupantNicks().contains(QStringLiteral("Juliet")), 10000);
        send(QStringLiteral("<message to='%1' type='groupchat' id='kiv-r1'><body>Who is there?</body></message>")
                 .arg(room.bare()));
        // Gives the address of the picture beside her line, or null while there is no such line,
        // which reads as an empty string.
        const QString avatarOfJuliet = QStringLiteral(
            "(function () { var i = document.querySelector('.block.remote[data-nick=\"Juliet\"] .avatar img');"
            " return i ? i.getAttribute('src') : null; })()");
        QTRY_VERIFY_WITH_TIMEOUT(!evaluate(log, avatarOfJuliet).toString().isEmpty(), 15000);
        // Whatever stands there before she has a picture; only the difference from it matters
        // later.
        const QString before = evaluate(log, avatarOfJuliet).toString();

        // Her card gets a picture, and her presence in the room says so.
        QImage picture(32, 32, QImage::Format_RGB32);
        // A single strong colour, easy to recognise in the saved picture of the window.
        picture.fill(QColor(0xc0, 0x30, 0x60));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "PNG"));
        send(QStringLiteral("<iq type='set' id='kiv-card'><vCard xmlns='vcard-temp'><NICKNAME>Juliet</NICKNAME>"
                            "<PHOTO><TYPE>image/png</TYPE><BINVAL>%1</BINVAL></PHOTO></vCard></iq>")
                 .arg(QString::fromLatin1(png.toBase64())));
        // The presence carries the SHA-1 of the picture's bytes in hex. It differs from what the
        // program knows, which is its cue to fetch the card, so the card has to be stored first.
        send(QStringLiteral("<presence to='%1'><x xmlns='vcard-temp:x:update'><photo>%2</photo></x></presence>")
                 .arg(occupant.full(),
                     QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha1).toHex())));
        QTRY_VERIFY_WITH_TIMEOUT(!AvatarFactory::avatarHashes(occupant).first.isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(log, avatarOfJuliet).toString() != before, 15000);
        // The address contains the hash of the picture, so a new picture also means a new address
        // and the page cannot go on showing an old copy.
        QVERIFY(evaluate(log, avatarOfJuliet)
                    .toString()
                    .contains(QString::fromLatin1(AvatarFactory::avatarHashes(occupant).first.toHex())));
        // The page shows the picture itself, 32 pixels wide as she made it.
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(log,
                                      QStringLiteral("(function () { var i = document.querySelector("
                                                     "'.block.remote[data-nick=\"Juliet\"] .avatar img');"
                                                     " return i && i.complete ? i.naturalWidth : 0; })()"))
                                      .toInt(),
            32, 15000);
        // Waits for two animation frames again, so the new picture is drawn before the window is
        // saved.
        QTRY_VERIFY(evaluate(log,
            QStringLiteral("window.kivTestDrawn = false; requestAnimationFrame(function () {"
                           " requestAnimationFrame(function () { window.kivTestDrawn = true; });"
                           " }); true"))
                        .toBool());
        QTRY_VERIFY(evaluate(log, QStringLiteral("window.kivTestDrawn")).toBool());
        QVERIFY(window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath())
            + QStringLiteral("/webroom-occupant-avatar.png")));
        // She leaves the room, so the shared contact enters the next case without a place in it.
        send(QStringLiteral("<presence to='%1' type='unavailable'/>").arg(occupant.full()));
    }

    // A chat and a room window that are open take a theme chosen in the options.
    void openWindowsFollowTheThemeOptions()
    {
        std::unique_ptr<KivChatDlg> chat(openChat());
        // The window is opened without joining the room: its page loads all the same, and only the
        // theme matters here.
        auto room = std::make_unique<GCMainDlg>(romeo,
            XMPP::Jid(QStringLiteral("orchard@") + fixture.server()->mucDomain()).withResource(QStringLiteral("Romeo")),
            nullptr);
        ChatView *chatLog = chat->findChild<ChatView *>();
        ChatView *roomLog = room->chatView();
        // Each load of a page adds one to its spy, so the counts tell which window was reloaded
        // and how often: 1 after opening, 2 after its own change, 3 after the return.
        QSignalSpy chatInited(sessionOf(chatLog), &ChatViewJSObject::inited);
        QSignalSpy roomInited(sessionOf(roomLog), &ChatViewJSObject::inited);
        chat->show();
        room->resize(560, 440);
        room->show();
        QTRY_COMPARE_WITH_TIMEOUT(chatInited.size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(roomInited.size(), 1, 30000);
        QVERIFY(pageStyleSheets(chatLog).contains(QLatin1String("bubble.css")));
        QVERIFY(pageStyleSheets(roomLog).contains(QLatin1String("bubble.css")));

        KivOptions::instance()->setOption(QStringLiteral("options.ui.muc.theme"), QStringLiteral("kiv/classic"));
        KivOptions::instance()->setOption(QStringLiteral("options.ui.muc.theme-style"), QString());
        // Two option changes, theme and style, but one reload of the room page.
        QTRY_COMPARE_WITH_TIMEOUT(roomInited.size(), 2, 30000);
        QCOMPARE(sessionOf(roomLog)->theme().id(), QStringLiteral("kiv/classic"));
        // The theme is known before its style sheets are in the page, so this one waits.
        QTRY_VERIFY(pageStyleSheets(roomLog).contains(QLatin1String("classic.css")));
        // The chat window keeps its own theme.
        QCOMPARE(chatInited.size(), 1);
        QVERIFY(pageStyleSheets(chatLog).contains(QLatin1String("bubble.css")));

        // Only the style changes and the theme stays "Bubble"; that alone has to reload the chat
        // page.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.theme-style"), QStringLiteral("Dark"));
        QTRY_COMPARE_WITH_TIMEOUT(chatInited.size(), 2, 30000);
        QTRY_VERIFY(pageStyleSheets(chatLog).contains(QLatin1String("Dark.css")));
        // The room page must not reload for an option of the chats.
        QCOMPARE(roomInited.size(), 2);
        // The room returns from the classic theme and the chat from "Dark" to "Light", one reload
        // each. It also leaves the options as initTestCase() set them.
        chooseThemes(QStringLiteral("kiv/bubble"), QStringLiteral("kiv/bubble"));
        QTRY_COMPARE_WITH_TIMEOUT(roomInited.size(), 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(chatInited.size(), 3, 30000);
    }
};

KIVORA_TEST(BubbleRoadTest)

#include "tst_bubbleroad.moc"
