#include "testregistry.h"

#include "avcall.h"
#include "avcallevent.h"
#include "dummystream.h"
#include "eventqueue.h"
#include "filetransfer.h"
#include "httpauthrequest.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivhttpauthrequest.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "useraccount.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

// Requests that peers open through the account's managers become routed events.
class IncomingRequestsTest : public QObject {
    Q_OBJECT

    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    KivAccount *account = nullptr;
    QList<int> historyKinds;

private slots:
    void initTestCase() { testDataDir(); }

    void init()
    {
        environment = new TestEnvironment;
        environment->historyWriter
            = [this](KivAccount *, const XMPP::Jid &, const KivEvent::Ptr &event, HistoryContactType) {
                  historyKinds.append(event->type());
              };
        contactList = new KivContactList(environment, environment);
        UserAccount record;
        record.id = QStringLiteral("id-incoming");
        record.name = QStringLiteral("incoming");
        record.jid = QStringLiteral("alice@example.org");
        record.enabled = true;
        account = new KivAccount(record, contactList, environment->history());
        historyKinds.clear();
    }

    void cleanup()
    {
        account->deleteQueueFile();
        delete environment;
        environment = nullptr;
    }

    void whiteboardInvitationIsQueuedAsAMessageFromThePeer()
    {
        QSignalSpy sounds(account, &KivAccount::soundRequested);
        const XMPP::Jid peer(QStringLiteral("dave@example.org/pad"));
        account->wbRequest(peer, 7);

        QCOMPARE(account->eventQueue()->count(), 1);
        const KivEvent::Ptr event = account->eventQueue()->peekNext();
        QCOMPARE(event->type(), int(KivEvent::Sxe));
        QCOMPARE(static_cast<SxeEvent *>(event.data())->id(), 7);
        QCOMPARE(event->from().full(), peer.full());
        QCOMPARE(event->jid().full(), peer.bare());
        QCOMPARE(
            static_cast<MessageEvent *>(event.data())->message().subject(), QStringLiteral("Whiteboard invitation"));
        QCOMPARE(sounds.count(), 1);
        QCOMPARE(sounds.first().first().toInt(), int(SoundKind::Headline));
        QVERIFY(historyKinds.isEmpty());
    }

    // A request that came in a message with a body is still a request, not a message.
    void httpAuthRequestIsRoutedAsASystemNotice()
    {
        QDomDocument doc;
        doc.setContent(
            QStringLiteral("<message xmlns='jabber:client' from='shop@example.net/web' to='alice@example.org' "
                           "id='m1'><thread>t-1</thread><body>Confirm?</body>"
                           "<confirm xmlns='http://jabber.org/protocol/http-auth' id='a1' method='GET' "
                           "url='https://shop.example.net/'/></message>"),
            true);
        DummyStream stream;
        const XMPP::Stanza stanza = stream.createStanza(doc.documentElement());
        const QDomElement confirm = doc.documentElement().firstChildElement(QStringLiteral("confirm"));
        QSignalSpy sounds(account, &KivAccount::soundRequested);
        account->incomingHttpAuthRequest(KivHttpAuthRequest(XMPP::HTTPAuthRequest(confirm), stanza));

        QCOMPARE(account->eventQueue()->count(), 1);
        const KivEvent::Ptr event = account->eventQueue()->peekNext();
        QCOMPARE(event->type(), int(KivEvent::HttpAuth));
        QCOMPARE(event->jid().full(), QStringLiteral("shop@example.net"));
        QCOMPARE(sounds.count(), 1);
        QCOMPARE(sounds.first().first().toInt(), int(SoundKind::SystemMessage));
        QVERIFY(historyKinds.isEmpty());
    }

    void fileAndCallOffersPlayTheTransferSound_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("file") << int(KivEvent::File);
        QTest::newRow("call") << int(KivEvent::AvCall);
    }

    void fileAndCallOffersPlayTheTransferSound()
    {
        QFETCH(int, kind);
        const XMPP::Jid peer(QStringLiteral("dave@example.org/pad"));
        // The event owns what it offers until someone takes it.
        KivEvent::Ptr event(kind == KivEvent::File
                ? static_cast<KivEvent *>(new FileEvent(peer, new XMPP::FileTransfer(nullptr), account))
                : new AvCallEvent(peer, account->avCallManager()->newOutgoingCall(), account));
        QSignalSpy sounds(account, &KivAccount::soundRequested);
        account->routeEvent(event, KivAccount::ActivateIncoming);
        QCOMPARE(account->eventQueue()->count(), 1);
        QCOMPARE(sounds.count(), 1);
        QCOMPARE(sounds.first().first().toInt(), int(SoundKind::IncomingFileTransfer));
    }

    void anUntakenCallGoesWithItsEvent()
    {
        QPointer<AvCall> call = account->avCallManager()->newOutgoingCall();
        QPointer<AvCall> taken = account->avCallManager()->newOutgoingCall();
        {
            AvCallEvent ringing(XMPP::Jid(QStringLiteral("bob@example.org")), call, account);
            AvCallEvent answered(XMPP::Jid(QStringLiteral("bob@example.org")), taken, account);
            QCOMPARE(answered.takeAvCall(), taken.data());
            QCOMPARE(answered.takeAvCall(), nullptr);
        }
        QVERIFY(!call);
        QVERIFY(taken);
        delete taken.data();
    }
};

KIVORA_TEST(IncomingRequestsTest)
#include "tst_incomingrequests.moc"
