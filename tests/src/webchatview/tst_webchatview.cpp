/*
 * Tests the web chat view through its page session object: what the view sends to the page, what
 * page calls make the view emit, and how preview fetches and navigations are screened. Most tests
 * build a ChatView, take its session with sessionOf(), call signalInited() to stand in for a
 * loaded page, and read the newMessage items from a signal spy. Loopback servers, a recording
 * network manager and fake DNS entries take the place of the outside world. Link handlers, the
 * network manager and the default TLS configuration are shared by the whole process, so a test
 * that replaces one has it put back afterwards. The navigation tests ask the page class directly,
 * and one near the end loads a real page in the engine.
 */
#include "testregistry.h"

#include "chatview.h"
#include "chatviewcon.h"
#include "chatviewjsobject.h"
#include "chatviewpage.h"
#include "fakedns.h"
#include "kivthememanager.h"
#include "testcertificateauthority.h"
#include "testwait.h"
#include "webserver.h"
#include "webview.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

namespace {

// A bare HTTP peer on loopback that answers every request with the given head; with a
// certificate, over TLS.
class HeadAnswerer : public QObject {
public:
    // The server listens before the constructor returns, so serverPort() can go straight into a
    // URL. Requests are answered from the event loop, so a test must keep it running, as a spy's
    // wait() does.
    explicit HeadAnswerer(
        const QByteArray &head, const KivoraTest::TestCertificateAuthority::Certificate &certificate = {})
        : head(head)
    {
        if (certificate.isNull()) {
            server = new QTcpServer(this);
        } else {
            // QSslServer is a QTcpServer, so the connection code below serves both kinds through
            // the same pointer.
            auto *secure = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(certificate.certificate());
            configuration.setPrivateKey(certificate.key());
            // No certificate is asked of the client. The client still checks the one this server
            // shows.
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            secure->setSslConfiguration(configuration);
            server = secure;
        }
        // No port is given, so the system picks a free one and several answerers can run side by
        // side.
        server->listen(QHostAddress::LocalHost);
        // A TLS connection is handed over once its handshake is done.
        connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained until
            // it returns null.
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in pieces, so bytes are gathered until the blank line
                    // that ends an HTTP head.
                    received += socket->readAll();
                    if (received.contains("\r\n\r\n")) {
                        socket->write(this->head);
                        // disconnectFromHost() sends what is still buffered before it closes, so
                        // the answer is not cut short.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    quint16 serverPort() const { return server->serverPort(); }
    // Gathers the bytes of every connection in one buffer. Tests count the requests of a redirect
    // chain in it, or check that it stayed empty.
    QByteArray received;

private:
    QTcpServer *server = nullptr;
    QByteArray head;
};

// The network's part for requests that must not go out: each is written down and answered
// from a data address, so that nothing leaves the machine whatever the guard decides.
class RecordingNetwork : public QNetworkAccessManager {
public:
    QList<QUrl> sent;

protected:
    // Requests made through the manager pass here whatever their kind. The caller still gets a
    // real reply that finishes, but headers and attributes of the original request are dropped,
    // since only the address is replaced by a new request.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        sent.append(request.url());
        return QNetworkAccessManager::createRequest(
            op, QNetworkRequest(QUrl(QStringLiteral("data:text/plain,kivora"))), outgoingData);
    }
};

// The page's navigation decisions, asked directly.
class PageProbe : public ChatViewPage {
public:
    // No parent, so a probe can live on a test's stack. The using declaration below makes the
    // protected decision method callable without loading anything.
    PageProbe()
        : ChatViewPage(nullptr)
    {
    }
    using ChatViewPage::acceptNavigationRequest;
};

// Finds the session by its type among the view's descendants. The tests use the result unchecked,
// so the view must have created its session by the end of its constructor.
ChatViewJSObject *sessionOf(ChatView &view)
{
    return view.findChild<ChatViewJSObject *>();
}

// Unpacks the map carried by the index-th recorded signal. The index must exist. An argument that
// is not a map gives an empty one, so later lookups yield invalid values instead of failing here.
QVariantMap itemAt(const QSignalSpy &spy, int index)
{
    return spy.at(index).first().value<QVariant>().toMap();
}

// Flattens the recorded items to names that one comparison can check for order and completeness.
// An item of type "message" with mtype "lastDate" becomes "message/lastDate"; one without an
// mtype, such as "receipt", keeps its plain type.
QStringList typesOf(const QSignalSpy &spy)
{
    QStringList types;
    for (const QList<QVariant> &call : spy) {
        const QVariantMap item = call.first().value<QVariant>().toMap();
        const QString mtype = item.value(QStringLiteral("mtype")).toString();
        types.append(
            item.value(QStringLiteral("type")).toString() + (mtype.isEmpty() ? QString() : QLatin1Char('/') + mtype));
    }
    return types;
}

// The time is fixed, so messages made here fall on the same day and share a single date item.
ChatViewEntry peerMessage(const QString &text, const QString &id)
{
    ChatViewEntry entry = ChatViewEntry::fromPlainText(text, ChatViewEntry::Message);
    entry.messageId = id;
    entry.nick = QStringLiteral("Juliet");
    entry.time = QDateTime(QDate(2024, 5, 6), QTime(10, 0));
    return entry;
}

} // namespace

// The web chat view and its page session object with the real engine, without a theme:
// what the view queues, what the session answers and how a page's requests are screened.
class WebChatViewTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this after each test function and each data row, also after a failed one. The
    // handlers set by the tests capture local variables by reference, so they must not outlive the
    // test.
    void cleanup()
    {
        PageLinkHandler::setOpener({});
        PageLinkHandler::setQuestion({});
    }

    void itemsWaitForThePageInOrder()
    {
        ChatView view(nullptr);
        view.setSessionInfo(false, false, XMPP::Jid(QStringLiteral("juliet@example.org")), QStringLiteral("Juliet"));
        // The spy is attached before the page reports ready, so it would also catch an item sent
        // too early.
        QSignalSpy items(sessionOf(view), &ChatViewJSObject::newMessage);
        view.displayEntry(peerMessage(QStringLiteral("one"), QStringLiteral("m1")));
        view.displayEntry(peerMessage(QStringLiteral("two"), QStringLiteral("m2")));
        view.markDelivered(QStringLiteral("m2"));
        view.moveTrackBar();
        // Scrolling is not queued: with no page there is nobody to scroll.
        QSignalSpy scrolls(sessionOf(view), &ChatViewJSObject::scrollRequested);
        view.scrollUp();
        // Two messages, a receipt and a track bar are pending here, and none of them may have gone
        // out yet.
        QCOMPARE(items.size(), 0);

        // Plays the part of the page reporting that it is ready, which releases the queue.
        sessionOf(view)->signalInited();
        // The hook item comes before anything the view had queued. Both messages are from the same
        // day, so one date item precedes the pair.
        QCOMPARE(typesOf(items),
            QStringList(
                { "receivehooks", "message/lastDate", "message/message", "message/message", "receipt", "trackbar" }));
        // Index 2 is the first message, after the hook item and the date item.
        QCOMPARE(itemAt(items, 2).value("message").toString(), QStringLiteral("one"));
        QCOMPARE(itemAt(items, 3).value("id").toString(), QStringLiteral("m2"));
        // A peer outside the roster has its link previews wait for a click.
        QCOMPARE(itemAt(items, 2).value("previewOnClick").toBool(), true);
        // Counted after signalInited(), so a scroll that had been queued as well would show as a
        // second one. Upwards is negative.
        QCOMPARE(scrolls.size(), 1);
        QCOMPARE(scrolls.first().first().toInt(), -50);

        // Once ready, items go out at once.
        view.clear();
        QCOMPARE(typesOf(items).last(), QStringLiteral("clear"));
    }

    void ownMessagesPreviewAtOnce_data()
    {
        QTest::addColumn<bool>("muc");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("previewOnClick");
        QTest::newRow("room occupant") << true << false << true;
        QTest::newRow("own room message") << true << true << false;
        QTest::newRow("own chat message") << false << true << false;
    }

    void ownMessagesPreviewAtOnce()
    {
        QFETCH(bool, muc);
        QFETCH(bool, local);
        QFETCH(bool, previewOnClick);
        ChatView view(nullptr);
        view.setSessionInfo(muc, false, XMPP::Jid(QStringLiteral("room@conference.example.org")), QString());
        // The page is ready before the spy exists, so the hook item is not recorded and only the
        // entry's own items are.
        sessionOf(view)->signalInited();
        QSignalSpy items(sessionOf(view), &ChatViewJSObject::newMessage);
        ChatViewEntry entry = peerMessage(QStringLiteral("see https://example.org/"), QStringLiteral("m1"));
        // Passing false clears the flag, so the occupant row is certain to be a message from
        // someone else.
        entry.flags.setFlag(ChatViewEntry::Local, local);
        view.displayEntry(entry);
        // The last item is the message itself, since a date item may come before it.
        QCOMPARE(itemAt(items, items.size() - 1).value("previewOnClick").toBool(), previewOnClick);
    }

    void fontDescription()
    {
        // The expected pixel size depends on the resolution: 9 points at 96 dots per inch are 9 *
        // 96 / 72 = 12 pixels. On any other screen the literal strings below would not match.
        if (!qFuzzyCompare(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0))
            QSKIP("The screen does not have 96 logical dots per inch");
        ChatView view(nullptr);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        view.setFont(font);
        // The whole string is compared, so quoting, property order and the numeric weight are all
        // part of what is checked. Normal weight is 400 and bold is 700.
        QCOMPARE(sessionOf(view)->getFont(),
            QStringLiteral("{fontFamily:'DejaVu Sans',fontSize:'12px',fontStyle:'normal',fontVariant:'normal',"
                           "fontWeight:'400'}"));
        font.setItalic(true);
        font.setCapitalization(QFont::SmallCaps);
        font.setWeight(QFont::Bold);
        view.setFont(font);
        QCOMPARE(sessionOf(view)->getFont(),
            QStringLiteral("{fontFamily:'DejaVu Sans',fontSize:'12px',fontStyle:'italic',fontVariant:'small-caps',"
                           "fontWeight:'700'}"));
        // A family this computer lacks, or the desktop's generic name, reaches the page as the
        // face the widgets draw: the page would otherwise fall back to a serif face.
        for (const QString &missing : { QStringLiteral("Kivora Nonexistent Sans"), QStringLiteral("Sans Serif") }) {
            const QFont asked(missing, 9);
            view.setFont(asked);
            // Split at single quotes, section 0 is "{fontFamily:" and section 1 is the family
            // name. It must equal the family Qt resolved the request to, not the name asked for.
            QCOMPARE(sessionOf(view)->getFont().section(QLatin1Char('\''), 1, 1), QFontInfo(asked).family());
        }
    }

    void paletteColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::newRow("WindowText") << "WindowText" << int(QPalette::WindowText);
        QTest::newRow("Text") << "Text" << int(QPalette::Text);
        QTest::newRow("Window") << "Window" << int(QPalette::Window);
        QTest::newRow("Highlight") << "Highlight" << int(QPalette::Highlight);
        QTest::newRow("HighlightedText") << "HighlightedText" << int(QPalette::HighlightedText);
        // From here on the name and the role differ on purpose: ButtonText is answered with the
        // Text colour.
        QTest::newRow("ButtonText is text") << "ButtonText" << int(QPalette::Text);
        QTest::newRow("Button is base") << "Button" << int(QPalette::Base);
        // Names are matched with their case, so "windowtext" is not WindowText and gets the Base
        // colour.
        QTest::newRow("lower case is base") << "windowtext" << int(QPalette::Base);
    }

    void paletteColours()
    {
        QFETCH(QString, name);
        QFETCH(int, role);
        ChatView view(nullptr);
        QPalette palette = view.palette();
        // Covers the roles the rows expect. Entry i gets the colour (10 + 40i, 200 - 30i, 5i),
        // from (10, 200, 0) for WindowText to (210, 50, 25) for HighlightedText, so each component
        // stays within 0 to 255.
        const QList<QPalette::ColorRole> roles { QPalette::WindowText, QPalette::Text, QPalette::Base, QPalette::Window,
            QPalette::Highlight, QPalette::HighlightedText };
        // Every role its own colour, so a wrong role shows.
        for (int i = 0; i < roles.size(); ++i)
            palette.setColor(roles.at(i), QColor(10 + i * 40, 200 - i * 30, 5 * i));
        view.setPalette(palette);
        const QString colour = sessionOf(view)->getPaletteColor(name);
        QCOMPARE(colour, view.palette().color(QPalette::ColorRole(role)).name());
        // The page gets the form #rrggbb, seven characters without an alpha part.
        QVERIFY(colour.startsWith(QLatin1Char('#')) && colour.size() == 7);
    }

    void reactionsInAChat()
    {
        ChatView view(nullptr);
        view.setSessionInfo(false, false, XMPP::Jid(QStringLiteral("juliet@example.org")), QString());
        ChatViewJSObject *session = sessionOf(view);
        session->signalInited();
        QSignalSpy items(session, &ChatViewJSObject::newMessage);
        QSignalSpy outgoing(&view, &ChatView::outgoingReactions);
        // Each call does two things: it emits the view's outgoingReactions for the network side
        // and sends the page an item with the new state. Hence both counts below are 2 after two
        // calls.
        session->react(QStringLiteral("m1"), QStringLiteral("\U0001F44D"));
        // The page's toggle is applied once the window shows it; two toggles of the
        // same kind send the complete set each time.
        session->react(QStringLiteral("m1"), QStringLiteral("\U0001F389"));
        QCOMPARE(outgoing.size(), 2);
        // The second argument of the second signal is the full set, both emoji, and not just the
        // one that was added last.
        QCOMPARE(outgoing.at(1).at(1).value<QSet<QString>>(), QSet<QString>({ "\U0001F44D", "\U0001F389" }));
        QCOMPARE(items.size(), 2);
        QCOMPARE(itemAt(items, 1).value("type").toString(), QStringLiteral("reactions"));
        // The page item carries the complete list as well, so the page can replace what it shows
        // instead of merging.
        QCOMPARE(itemAt(items, 1).value("reactions").toList().size(), 2);

        // A reaction without a message id has nothing to attach to and is dropped, so the count
        // stays at 2.
        session->react(QString(), QStringLiteral("x"));
        QCOMPARE(outgoing.size(), 2);
    }

    void retractionAndMenuRequests()
    {
        // The retraction signal goes out in both cases. In a chat the page is also told at once to
        // retract the message; in a room it gets no item from this call.
        for (const bool muc : { false, true }) {
            ChatView view(nullptr);
            view.setSessionInfo(muc, false, XMPP::Jid(QStringLiteral("room@conference.example.org")), QString());
            ChatViewJSObject *session = sessionOf(view);
            session->signalInited();
            QSignalSpy items(session, &ChatViewJSObject::newMessage);
            QSignalSpy retractions(&view, &ChatView::outgoingMessageRetraction);
            session->deleteMessage(QStringLiteral("m7"));
            QCOMPARE(retractions.size(), 1);
            QCOMPARE(items.size(), muc ? 0 : 1);
            if (!muc) {
                QCOMPARE(itemAt(items, 0).value("type").toString(), QStringLiteral("msgretract"));
                QCOMPARE(itemAt(items, 0).value("targetid").toString(), QStringLiteral("m7"));
            }
        }

        // signalInited() is not called on this view: the requests below go from the page to the
        // view and do not wait for the queue.
        ChatView view(nullptr);
        ChatViewJSObject *session = sessionOf(view);
        QSignalSpy quotes(&view, &ChatView::quote);
        QSignalSpy edits(&view, &ChatView::editMessageRequested);
        QSignalSpy forwards(&view, &ChatView::forwardMessageRequested);
        QSignalSpy infos(&view, &ChatView::openInfoRequested);
        QSignalSpy chats(&view, &ChatView::openChatRequested);
        QSignalSpy nicks(&view, &ChatView::nickInsertClick);
        QSignalSpy kicks(&view, &ChatView::kickRequested);
        // The page hands over HTML and the receivers get plain text. The two spaces collapse to
        // one and the <br> becomes a line break, giving "to be or\nnot".
        session->replyMessage(QStringLiteral("m1"), QStringLiteral("<b>to  be</b> or<br>not"));
        session->editMessage(QStringLiteral("m2"), QStringLiteral("fixed <i>text</i>"));
        session->forwardMessage(QStringLiteral("m3"), QStringLiteral("Romeo"), QStringLiteral("hello &amp; bye"));
        session->showInfo(QStringLiteral("Romeo"));
        session->openChat(QStringLiteral("Tybalt"));
        session->nickInsertClick(QStringLiteral("Mercutio"));
        session->kick(QStringLiteral("Benvolio"));
        // Copying has no signal to spy on; its result is read from the clipboard at the end.
        session->copyMessage(QStringLiteral("m4"), QStringLiteral("<b>copied</b> &lt;text&gt;"));
        QCOMPARE(quotes.first().first().toString(), QStringLiteral("to be or\nnot"));
        QCOMPARE(edits.first().at(0).toString(), QStringLiteral("m2"));
        QCOMPARE(edits.first().at(1).toString(), QStringLiteral("fixed text"));
        QCOMPARE(forwards.first().at(1).toString(), QStringLiteral("Romeo"));
        QCOMPARE(forwards.first().at(2).toString(), QStringLiteral("hello & bye"));
        QCOMPARE(infos.first().first().toString(), QStringLiteral("Romeo"));
        QCOMPARE(chats.first().first().toString(), QStringLiteral("Tybalt"));
        QCOMPARE(nicks.first().first().toString(), QStringLiteral("Mercutio"));
        QCOMPARE(kicks.first().first().toString(), QStringLiteral("Benvolio"));
        // The tags are dropped while the escaped brackets turn into real ones, so text that merely
        // looks like markup survives.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied <text>"));
    }

    // Refused by the guard itself, with its reason, before any request: not a fetch that
    // went out and failed.
    void previewHeadersRefusedForPrivateTargets_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        const QString notWeb = QStringLiteral("Not a web address");
        const QString local = QStringLiteral("Refused to fetch from a local address");
        QTest::newRow("file") << "file:///etc/passwd" << notWeb;
        QTest::newRow("javascript") << "javascript:alert(1)" << notWeb;
        QTest::newRow("ftp") << "ftp://example.org/file" << notWeb;
        // %1 stands for the port of the local answerer, which is known only when the test runs.
        // Rows without it name addresses that nothing here listens on.
        QTest::newRow("loopback") << "http://127.0.0.1:%1/" << local;
        QTest::newRow("loopback name") << "http://localhost:%1/" << local;
        QTest::newRow("ipv6 loopback") << "http://[::1]/" << local;
        QTest::newRow("private 10") << "http://10.1.2.3/" << local;
        QTest::newRow("private 172") << "https://172.20.0.1/" << local;
        QTest::newRow("private 192") << "http://192.168.1.1/admin" << local;
        QTest::newRow("link local") << "http://169.254.169.254/latest/meta-data/" << local;
        QTest::newRow("unique local") << "http://[fd00::1]/" << local;
        // An IPv4 address written in IPv6 form must be recognised as the loopback address it
        // stands for.
        QTest::newRow("mapped loopback") << "http://[::ffff:127.0.0.1]:%1/" << local;
        QTest::newRow("unspecified") << "http://0.0.0.0:%1/" << local;
        QTest::newRow("a name of this machine") << "http://pics.kivora.example.org:%1/kivora.png" << local;
        // One local address among those a name resolves to is enough to refuse it, even if another
        // one is public.
        QTest::newRow("a name of this machine and a public address")
            << "http://mixed.kivora.example.org:%1/kivora.png" << local;
    }

    void previewHeadersRefusedForPrivateTargets()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        // A second witness beside the recording network: it would be reached by a fetch that did
        // not go through the replaced manager.
        HeadAnswerer local("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
        // Whatever the guard let go would be written down here and go nowhere.
        RecordingNetwork network;
        ChatViewJSObject::setNetworkAccessManager(&network);
        // Runs on every way out, also when a check below returns early. It is declared after the
        // network, so it runs before that object is destroyed and no dangling pointer stays
        // behind.
        const auto restore = qScopeGuard([] { ChatViewJSObject::setNetworkAccessManager(nullptr); });
        // Entries of an earlier row would otherwise remain, and addAddress() below would add to
        // them.
        FakeDns::reset();
        FakeDns::addAddress("pics.kivora.example.org", QHostAddress::LocalHost);
        FakeDns::addAddress("mixed.kivora.example.org", QHostAddress::LocalHost);
        FakeDns::addAddress("mixed.kivora.example.org", QHostAddress(QStringLiteral("203.0.113.5")));
        // QString::arg() warns when the text has no place marker, so rows with a fixed address
        // skip it.
        if (url.contains(QLatin1String("%1")))
            url = url.arg(local.serverPort());
        ChatView view(nullptr);
        ChatViewJSObject *session = sessionOf(view);
        session->signalInited();
        QSignalSpy items(session, &ChatViewJSObject::newMessage);
        session->getUrlHeaders(QStringLiteral("t1"), url);
        // wait() counts only signals that arrive while it runs. A refusal therefore has to come
        // later from the event loop, not from within getUrlHeaders().
        QVERIFY(items.wait(10000));
        const QVariantMap item = itemAt(items, 0);
        QCOMPARE(item.value("type").toString(), QStringLiteral("tranend"));
        QCOMPARE(item.value("id").toString(), QStringLiteral("t1"));
        QVERIFY(item.value("value").toMap().isEmpty());
        // Only the start is compared, so the text may go on after the reason. On a mismatch the
        // actual text is printed.
        QVERIFY2(item.value("refused").toString().startsWith(reason), qPrintable(item.value("refused").toString()));
        // Nothing for the page to load instead.
        QVERIFY(!item.contains("source"));
        // A request sent late, after the refusal was reported, gets time to show before both
        // records are compared with empty.
        KivoraTest::expectNothingFor(50);
        QCOMPARE(network.sent, QList<QUrl>());
        QCOMPARE(local.received, QByteArray());
    }

    // The own upload host may be on any address; its headers come back by lower-case name.
    void previewHeadersOfATrustedHost()
    {
        // The length describes a body that never follows, which is right for an answer to a HEAD
        // request.
        HeadAnswerer server("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nX-Kivora-Note: one\r\n"
                            "Content-Length: 5\r\nConnection: close\r\n\r\n");
        ChatView view(nullptr);
        ChatViewJSObject *session = sessionOf(view);
        // Without this entry the address would be refused like the loopback rows above. The entry
        // names the host alone, and the server's random port is accepted with it.
        session->setTrustedPreviewHosts({ QStringLiteral("127.0.0.1") });
        session->signalInited();
        QSignalSpy items(session, &ChatViewJSObject::newMessage);
        session->getUrlHeaders(
            QStringLiteral("t2"), QStringLiteral("http://127.0.0.1:%1/pic.png").arg(server.serverPort()));
        QVERIFY(items.wait(10000));
        // The fetch asks with HEAD, so the picture itself is not downloaded just to learn its type
        // and size.
        QVERIFY(server.received.startsWith("HEAD /pic.png "));
        const QVariantMap headers = itemAt(items, 0).value("value").toMap();
        QCOMPARE(headers.value("content-type").toString(), QStringLiteral("image/png"));
        QCOMPARE(headers.value("x-kivora-note").toString(), QStringLiteral("one"));
        // Map keys are case-sensitive, so this shows that the original spelling is not passed
        // along beside the lower-case one.
        QVERIFY(!headers.contains("Content-Type"));
    }

    void redirectIntoThePrivateNetworkIsNotFollowed()
    {
        HeadAnswerer inner("HTTP/1.1 200 OK\r\nX-Kivora-Secret: 1\r\nConnection: close\r\n\r\n");
        // The redirect names localhost, while the listed host is 127.0.0.1. Both reach this
        // machine, but the new name is not on the list, so being allowed at the first address does
        // not carry over to the next.
        HeadAnswerer outer(
            QStringLiteral("HTTP/1.1 302 Found\r\nLocation: http://localhost:%1/\r\nConnection: close\r\n\r\n")
                .arg(inner.serverPort())
                .toLatin1());
        ChatView view(nullptr);
        ChatViewJSObject *session = sessionOf(view);
        session->setTrustedPreviewHosts({ QStringLiteral("127.0.0.1") });
        session->signalInited();
        QSignalSpy items(session, &ChatViewJSObject::newMessage);
        session->getUrlHeaders(QStringLiteral("t3"), QStringLiteral("http://127.0.0.1:%1/").arg(outer.serverPort()));
        QVERIFY(items.wait(10000));
        // The first server must have been asked. Otherwise the empty record of the inner one would
        // prove nothing about the redirect.
        QVERIFY(!outer.received.isEmpty());
        QVERIFY(inner.received.isEmpty());
        QVERIFY(!itemAt(items, 0).value("value").toMap().contains("x-kivora-secret"));
    }

    // A fetch refused on the way, after too many redirects or at one from https to http,
    // gives the page no headers: not those of the redirect it refused.
    void previewHeadersOfARefusedRedirectAreNone_data()
    {
        // secure selects the case, and requests is how many the redirecting server sees before the
        // fetch is given up.
        QTest::addColumn<bool>("secure");
        QTest::addColumn<int>("requests");
        // The requests are "/", "/again" and "/again" once more. The redirect in the third answer
        // is the one refused.
        QTest::newRow("too many redirects") << false << 3;
        QTest::newRow("from https to http") << true << 1;
    }

    void previewHeadersOfARefusedRedirectAreNone()
    {
        QFETCH(bool, secure);
        QFETCH(int, requests);
        KivoraTest::TestCertificateAuthority authority;
        QVERIFY2(authority.isValid(), qPrintable(authority.errorString()));
        // The default configuration applies to the whole process, so it is saved here and put back
        // on every way out.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        const auto restore = qScopeGuard([saved] { QSslConfiguration::setDefaultConfiguration(saved); });
        QSslConfiguration trusting = saved;
        trusting.addCaCertificate(authority.certificate());
        // Set before the fetch, so that the client accepts the test authority. Without it the
        // handshake would fail and the redirect would never be seen.
        QSslConfiguration::setDefaultConfiguration(trusting);

        HeadAnswerer plain("HTTP/1.1 200 OK\r\nX-Kivora-Secret: 1\r\nConnection: close\r\n\r\n");
        // The relative address leads back to the same server, which gives the same answer again
        // and so makes an endless chain. The secure case points at the plain server instead.
        const QByteArray location
            = secure ? QStringLiteral("http://127.0.0.1:%1/").arg(plain.serverPort()).toLatin1() : QByteArray("/again");
        HeadAnswerer redirecting("HTTP/1.1 302 Found\r\nLocation: " + location
                + "\r\nX-Kivora-Hop: on\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
            secure ? authority.issue(QStringLiteral("127.0.0.1"), {}, { QStringLiteral("127.0.0.1") })
                   : KivoraTest::TestCertificateAuthority::Certificate());
        ChatView view(nullptr);
        ChatViewJSObject *session = sessionOf(view);
        session->setTrustedPreviewHosts({ QStringLiteral("127.0.0.1") });
        session->signalInited();
        QSignalSpy items(session, &ChatViewJSObject::newMessage);
        session->getUrlHeaders(QStringLiteral("t4"),
            QStringLiteral("%1://127.0.0.1:%2/")
                .arg(secure ? QStringLiteral("https") : QStringLiteral("http"))
                .arg(redirecting.serverPort()));
        QVERIFY(items.wait(10000));
        // The space after each path keeps the two counts apart: "HEAD / " does not match inside
        // "HEAD /again ".
        QCOMPARE(int(redirecting.received.count("HEAD / ") + redirecting.received.count("HEAD /again ")), requests);
        QVERIFY(plain.received.isEmpty());
        const QVariantMap item = itemAt(items, 0);
        QCOMPARE(item.value("type").toString(), QStringLiteral("tranend"));
        QCOMPARE(item.value("id").toString(), QStringLiteral("t4"));
        // On failure the names of the leaked headers are printed.
        QVERIFY2(item.value("value").toMap().isEmpty(), qPrintable(item.value("value").toMap().keys().join(u',')));
    }

    void bitsOfBinaryOnlyUnderItsPath()
    {
        ChatView view(nullptr);
        ChatViewJSObject *session = sessionOf(view);
        bool called = false;
        // Starts as true, so the later check for false passes only if the callback really reported
        // a failure.
        bool answer = true;
        // The return value tells whether the session takes on the address. For this path it
        // declines, and then the callback must not run at all.
        QVERIFY(!session->getContents(QUrl(QStringLiteral("http://127.0.0.1:1/kiv/avatar/00")),
            [&](bool ok, const QByteArray &, const QByteArray &) {
                called = true;
                answer = ok;
            }));
        QVERIFY(!called);
        // Without an account nothing can be fetched: answered, and as a failure.
        QVERIFY(
            session->getContents(QUrl(QStringLiteral("http://127.0.0.1:1/kivbob/sha1+00@bob.xmpp.org?sender=Romeo")),
                [&](bool ok, const QByteArray &, const QByteArray &) {
                    called = true;
                    answer = ok;
                }));
        // No event loop runs in between, so the callback has to be called before getContents()
        // returns.
        QVERIFY(called);
        QVERIFY(!answer);
    }

    void linksLeaveThePageByScheme_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.org/" << false << false << true;
        QTest::newRow("xmpp") << "xmpp:juliet@example.org" << false << false << true;
        QTest::newRow("mailto") << "mailto:juliet@example.org" << false << false << true;
        QTest::newRow("other scheme refused") << "gopher://example.org/" << true << false << false;
        QTest::newRow("other scheme agreed") << "gopher://example.org/" << true << true << true;
        // agree is true in both refused rows, so a question asked by mistake would be answered
        // with yes and show up as an opened link too.
        QTest::newRow("javascript never") << "javascript:alert(1)" << false << true << false;
        QTest::newRow("file never") << "file:///etc/passwd" << false << true << false;
    }

    void linksLeaveThePageByScheme()
    {
        QFETCH(QString, url);
        QFETCH(bool, asked);
        QFETCH(bool, agree);
        QFETCH(bool, opened);
        QList<QUrl> questions;
        QList<QUrl> opens;
        // Records the question and answers with the row's choice. In rows with asked false the
        // count must stay at 0.
        PageLinkHandler::setQuestion([&](const QUrl &u) {
            questions.append(u);
            return agree;
        });
        PageLinkHandler::setOpener([&](const QUrl &u) { opens.append(u); });
        PageProbe page;
        page.setServerUrl(QUrl(QStringLiteral("http://127.0.0.1:4000/")));
        // The page declines the navigation whatever the scheme, even when the link is opened:
        // opening happens through the handler, and the chat stays where it is.
        QVERIFY(!page.acceptNavigationRequest(QUrl(url), QWebEnginePage::NavigationTypeLinkClicked, true));
        QCOMPARE(questions.size(), asked ? 1 : 0);
        QCOMPARE(opens.size(), opened ? 1 : 0);
    }

    void mainFrameStaysOnTheServer_data()
    {
        // accepted is the page's own decision. handedOn tells whether a refused address went to
        // the opener, which not every refusal does.
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("handedOn");
        // Kept as int to match the type column, and turned back into the enum for the call.
        const int typed = QWebEnginePage::NavigationTypeTyped;
        const int other = QWebEnginePage::NavigationTypeOther;
        const int redirect = QWebEnginePage::NavigationTypeRedirect;
        // The query does not matter for belonging to the server, whereas the port in the row
        // "other port" does.
        QTest::newRow("own page") << "http://127.0.0.1:4000/?kivId=1" << typed << true << true << false;
        QTest::newRow("reload of own page")
            << "http://127.0.0.1:4000/" << int(QWebEnginePage::NavigationTypeReload) << true << true << false;
        QTest::newRow("other port") << "http://127.0.0.1:4001/" << typed << true << false << false;
        // A move the user did not make by a click is refused silently, so a script or a redirect
        // cannot open outside windows through the handler.
        QTest::newRow("script moves away") << "https://example.org/" << other << true << false << false;
        QTest::newRow("redirect away") << "https://example.org/" << redirect << true << false << false;
        QTest::newRow("data page") << "data:text/html,<script>x()</script>" << other << true << false << false;
        QTest::newRow("form post") << "https://example.org/form" << int(QWebEnginePage::NavigationTypeFormSubmitted)
                                   << true << false << true;
        // Refused and handed on although the address is the server's own: here the kind of
        // navigation decides, not the target.
        QTest::newRow("history move") << "http://127.0.0.1:4000/" << int(QWebEnginePage::NavigationTypeBackForward)
                                      << true << false << true;
        // The rule binds the main frame only; an embedded frame may load another host.
        QTest::newRow("video frame") << "https://video.example.org/embed/1" << other << false << true << false;
    }

    void mainFrameStaysOnTheServer()
    {
        QFETCH(QString, url);
        QFETCH(int, type);
        QFETCH(bool, mainFrame);
        QFETCH(bool, accepted);
        QFETCH(bool, handedOn);
        QList<QUrl> opens;
        PageLinkHandler::setOpener([&](const QUrl &u) { opens.append(u); });
        PageProbe page;
        page.setServerUrl(QUrl(QStringLiteral("http://127.0.0.1:4000/")));
        QCOMPARE(page.acceptNavigationRequest(QUrl(url), QWebEnginePage::NavigationType(type), mainFrame), accepted);
        QCOMPARE(opens.size(), handedOn ? 1 : 0);
    }

    // In a real page of the chat's own server, a clicked link and a window the page opens
    // go to the handler and the chat stays.
    void clickedLinkLeavesThePage()
    {
        QList<QUrl> opens;
        PageLinkHandler::setOpener([&](const QUrl &u) { opens.append(u); });
        // Head and body are sent as one block. With no length given, the closing connection marks
        // the end of the page.
        HeadAnswerer site("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                          "<a id=\"l\" href=\"https://example.org/news\">link</a>");
        const QUrl origin(QStringLiteral("http://127.0.0.1:%1/").arg(site.serverPort()));
        ChatView view(nullptr);
        auto *page = view.contentWidget()->findChild<ChatViewPage *>();
        QVERIFY(page);
        // Set before loading, so that the load below counts as a navigation to the chat's own
        // server.
        page->setServerUrl(origin);
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        page->load(origin);
        // The long limit leaves room for the web engine to start up.
        QVERIFY(loaded.wait(20000));
        QVERIFY(loaded.first().first().toBool());
        page->runJavaScript(QStringLiteral("document.getElementById('l').click()"));
        // The script runs in another process, so the click reaches the handler some time after
        // runJavaScript() has returned.
        QTRY_COMPARE_WITH_TIMEOUT(opens.size(), 1, 10000);
        QCOMPARE(opens.first(), QUrl(QStringLiteral("https://example.org/news")));
        page->runJavaScript(QStringLiteral("window.open('https://example.org/popup')"));
        QTRY_COMPARE_WITH_TIMEOUT(opens.size(), 2, 10000);
        QCOMPARE(opens.last(), QUrl(QStringLiteral("https://example.org/popup")));
        QVariant stayed;
        // The result also comes back later, through the callback. An unchanged address with the
        // link still in the document shows that neither the click nor the popup replaced the page.
        page->runJavaScript(QStringLiteral("location.href + '|' + (document.getElementById('l') !== null)"),
            [&](const QVariant &result) { stayed = result; });
        QTRY_COMPARE_WITH_TIMEOUT(stayed.toString(), origin.toString() + QStringLiteral("|true"), 10000);
    }

    // Without a listening server the view says so instead of staying blank.
    void failedServerShowsAnErrorLine()
    {
        // Holds a port for the whole test, so that the web server asked to use the same one cannot
        // listen.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        QObject controller;
        auto *server = new WebServer(&controller, taken.serverPort());
        QVERIFY(!server->isListening());
        KivThemeManager themes;
        // The controller gets the failed server before the view is set up with it, so that init()
        // finds the error already there.
        ChatView::prepareController(&controller, server, &themes);
        ChatView view(nullptr);
        view.resize(360, 200);
        view.setSessionInfo(false, false, XMPP::Jid(QStringLiteral("juliet@example.org")), QString());
        view.setAccount(nullptr);
        view.init();
        view.show();
        // isVisible() is true only once the window and its parents are shown, so the check on the
        // label comes after this.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *line = view.findChild<QLabel *>(QStringLiteral("chatViewError"));
        QVERIFY(line && line->isVisible());
        // The line must contain the server's own error text, not just a general notice.
        QVERIFY2(line->text().contains(server->listenError()), qPrintable(line->text()));
        // Leaves a picture for viewing by eye, in the current directory if the variable is unset.
        // A failed save does not fail the test.
        view.grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath())
            + QStringLiteral("/webchat-server-failed.png"));
    }
};

KIVORA_TEST(WebChatViewTest)

#include "tst_webchatview.moc"
