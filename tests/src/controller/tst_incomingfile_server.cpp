#include "testregistry.h"

#include "../../velk/jingle/connectingapplication.h"
#include "capsmanager.h"
#include "client.h"
#include "contactlistmodel.h"
#include "eventqueue.h"
#include "filetransferapplication.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"
#include "useraccount.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

QModelIndex findContactRow(const QAbstractItemModel *model, const QString &bareJid, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(ContactListModel::AddressRole).value<XMPP::Jid>().bare() == bareJid)
            return index;
        const QModelIndex inner = findContactRow(model, bareJid, index);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// A second application whose namespace sorts after file transfer's, so that file
// transfer is the session's preferred one.
const QString secondApplicationNS = QStringLiteral("urn:xmpp:kivora:test-app:0");

class SecondApplicationPad : public KivoraTest::TestApplicationPad {
public:
    using TestApplicationPad::TestApplicationPad;
    QString ns() const override { return secondApplicationNS; }
};

class SecondApplicationManager : public KivoraTest::ConnectingApplicationManager {
public:
    explicit SecondApplicationManager(XMPP::Jingle::Manager *jingle)
        : ConnectingApplicationManager(jingle)
        , jingle_(jingle)
    {
    }
    ~SecondApplicationManager() override
    {
        if (jingle_)
            jingle_->unregisterApplication(secondApplicationNS);
    }
    XMPP::Jingle::ApplicationManagerPad *pad(XMPP::Jingle::Session *session) override
    {
        return new SecondApplicationPad(this, session);
    }
    QStringList discoFeatures() const override { return { secondApplicationNS }; }

private:
    QPointer<XMPP::Jingle::Manager> jingle_;
};

} // namespace

// A contact offers the running program a file over Jingle: the offer becomes a file event
// the user sees; what the account cannot take is turned down at once.
class IncomingFileServerTest : public QObject {
    Q_OBJECT

    // Alice runs the whole program in a profile of her own; bob is a bare account that
    // offers, and each sees the other online.
    void startPair(const QString &profile)
    {
        QVERIFY(KivoraTest::freshProfile(profile));
        controller = new KivCon;
        QVERIFY(controller->init());
        alice = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("f"))));
        bob = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("f"))), bareList, nullptr);
        QVERIFY(KivoraTest::goOnline(alice));
        QVERIFY(KivoraTest::goOnline(bob));
        QVERIFY(KivoraTest::subscribePresence(alice, bob));
        QVERIFY(KivoraTest::subscribePresence(bob, alice));
        // Bob offers only what alice's resource announces it can take.
        QVERIFY(KivoraTest::waitUntil(
            [this] {
                return bob->client()
                    ->capsManager()
                    ->features(alice->client()->jid())
                    .test(QStringLiteral("urn:xmpp:jingle:transports:ibb:1"));
            },
            10000));
        alice->eventQueue()->clear();
    }

    XMPP::Jid bobJid() const { return XMPP::Jid(bob->jid().bare()); }

    // A session from bob to alice's resource with one file content; senders is who sends
    // the bytes: bob for an offer, alice for a request.
    XMPP::Jingle::Session *newFileSession(bool offer, const QString &path)
    {
        XMPP::Jingle::Manager *jingle = bob->client()->jingleManager();
        XMPP::Jingle::Session *session = jingle->newSession(alice->client()->jid());
        const XMPP::Jingle::Origin senders = offer ? session->role() : session->peerRole();
        auto *content = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(
            session->newContent(XMPP::Jingle::FileTransfer::NS, senders));
        if (!content)
            return session;
        if (offer) {
            content->setFile(QFileInfo(path), QString(), XMPP::Thumbnail());
        } else {
            XMPP::Jingle::FileTransfer::File wanted;
            wanted.setName(QStringLiteral("kivora-notes.txt"));
            content->setFile(wanted);
        }
        session->addContent(content);
        return session;
    }

    // What bob's session was ended with, as alice's terminate carried it.
    QString terminateSeenByBob(const QString &sid)
    {
        QString text;
        (void)KivoraTest::waitUntil(
            [&] {
                for (const QString &stanza : KivoraTest::ringTexts(bob, true)) {
                    if (stanza.contains(QStringLiteral("session-terminate")) && stanza.contains(sid))
                        text = stanza;
                }
                return !text.isEmpty();
            },
            10000);
        return text;
    }

    KivoraTest::ServerFixture fixture;
    KivContactList *bareList = nullptr;
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        QVERIFY(dir.isValid());
    }
    void init() { bareList = fixture.newContactList(); }
    void cleanup()
    {
        delete controller;
        controller = nullptr;
        alice = nullptr;
        fixture.endCase();
        bareList = nullptr;
        bob = nullptr;
        KivOptions::reset();
    }

    void offeredFileBecomesAnEventOnTheContactsRow()
    {
        startPair(QStringLiteral("incomingfile"));
        if (QTest::currentTestFailed())
            return;
        MainWin *window = controller->mainWin();
        QVERIFY(window);
        window->resize(320, 480);
        window->show();
        QSignalSpy sounds(alice, &KivAccount::soundRequested);
        QSignalSpy popups(alice, &KivAccount::popupRequested);

        const QString path = dir.filePath(QStringLiteral("kivora-report.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20000, 'k'));
        file.close();
        XMPP::Jingle::Session *offer = newFileSession(true, path);
        QVERIFY(offer);
        offer->initiate();

        QTRY_COMPARE_WITH_TIMEOUT(alice->eventQueue()->count(bobJid(), false), 1, 10000);
        const KivEvent::Ptr event = alice->eventQueue()->peek(bobJid(), false);
        QVERIFY(event);
        QCOMPARE(event->type(), int(KivEvent::File));
        auto *fileEvent = qobject_cast<FileEvent *>(event.data());
        QVERIFY(fileEvent && fileEvent->jingleSession());
        QVERIFY(sounds.contains(QList<QVariant> { int(KivAccount::SoundIncomingFileTransfer) }));
        QVERIFY(!popups.isEmpty());
        QCOMPARE(popups.first().at(0).toInt(), int(KivAccount::PopupFile));

        // The contact's row alerts with the file event's icon.
        auto *view = window->findChild<KivContactListView *>();
        QVERIFY(view);
        QModelIndex row;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                row = findContactRow(view->model(), bobJid().bare());
                return row.isValid() && row.data(ContactListModel::AlertingRole).toBool();
            },
            10000));
        view->scrollTo(row);
        QVERIFY(window->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/incoming-file-event.png")));

        // Once the event leaves the queue, whoever takes it, the row stops alerting.
        alice->eventQueue()->dequeue(event);
        QTRY_VERIFY(!findContactRow(view->model(), bobJid().bare()).data(ContactListModel::AlertingRole).toBool());
    }

    void requestForAFileNotSharedIsTurnedDown()
    {
        startPair(QStringLiteral("filerequest"));
        if (QTest::currentTestFailed())
            return;
        XMPP::Jingle::Session *request = newFileSession(false, QString());
        const QString sid = request->sid();
        request->initiate();
        const QString terminate = terminateSeenByBob(request->sid());
        QVERIFY2(terminate.contains(QStringLiteral("failed-application")), qPrintable(terminate));
        QVERIFY(terminate.contains(QStringLiteral("file request failed, so expected only file offer")));
        QCOMPARE(alice->eventQueue()->count(bobJid(), false), 0);
        Q_UNUSED(sid)
    }

    void fileTogetherWithAnotherApplicationIsTurnedDown()
    {
        startPair(QStringLiteral("filemixed"));
        if (QTest::currentTestFailed())
            return;
        // Alice's program knows a second application, so the session carries two types.
        auto *other = new SecondApplicationManager(alice->client()->jingleManager());
        alice->client()->jingleManager()->registerApplication(other);
        const QString sid = QStringLiteral("mixed-kivora-1");
        const QString transport
            = QStringLiteral("<transport xmlns='urn:xmpp:jingle:transports:ibb:1' sid='ibb_%1' block-size='4096'/>");
        bob->client()->send(
            QStringLiteral(
                "<iq type='set' to='%1' id='mixed1'><jingle xmlns='urn:xmpp:jingle:1' "
                "action='session-initiate' initiator='%2' sid='%3'>"
                "<content creator='initiator' senders='initiator' name='fileoffer_0001'>"
                "<description xmlns='urn:xmpp:jingle:apps:file-transfer:5'><file>"
                "<name>kivora-mixed.txt</name><size>5</size></file></description>%4</content>"
                "<content creator='initiator' senders='initiator' name='c1'><description xmlns='%5'/>%6</content>"
                "</jingle></iq>")
                .arg(alice->client()->jid().full(), bob->client()->jid().full(), sid,
                    transport.arg(QStringLiteral("0123456789abcdef0123456789abcdef")), secondApplicationNS,
                    transport.arg(QStringLiteral("fedcba9876543210fedcba9876543210"))));
        const QString terminate = terminateSeenByBob(sid);
        QVERIFY2(terminate.contains(QStringLiteral("general-error")), qPrintable(terminate));
        QVERIFY(terminate.contains(QStringLiteral("FileTransfer is not compatible with anything else")));
        QCOMPARE(alice->eventQueue()->count(bobJid(), false), 0);
        delete other;
    }
};

KIVORA_TEST(IncomingFileServerTest)
#include "tst_incomingfile_server.moc"
