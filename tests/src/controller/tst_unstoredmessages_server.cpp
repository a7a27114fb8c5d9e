#include "testregistry.h"

#include "client.h"
#include "closingconnection.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "programdirs.h"
#include "serverfixture.h"
#include "shownmessagebox.h"
#include "testenvironment.h"
#include "testprofile.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

// A received message that the profile cannot store is never confirmed to the server: with
// a history database that does not open, or an event queue whose file cannot be written,
// the program tells the user, and the server keeps the message for whoever logs in next.
class UnstoredMessagesServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivCon *controller = nullptr;
    QString previousProfile;
    // What the case put in the profile's way.
    QStringList obstacles;

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        previousProfile = ProgramInfo::activeProfileName();
    }

    void cleanupTestCase() { ProgramInfo::setActiveProfileName(previousProfile); }

    void init() { fixture.newContactList(); }

    void cleanup()
    {
        delete controller;
        controller = nullptr;
        for (const QString &path : std::as_const(obstacles))
            QDir(path).removeRecursively();
        obstacles.clear();
        fixture.endCase();
        KivOptions::reset();
    }

    void aMessageTheProfileCannotStoreStaysWithTheServer_data()
    {
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("where");
        QTest::newRow("history database that does not open") << true << QStringLiteral("the message history");
        QTest::newRow("event queue that cannot be written") << false << QStringLiteral("the list of unread events");
    }

    void aMessageTheProfileCannotStoreStaysWithTheServer()
    {
        QFETCH(bool, history);
        QFETCH(QString, where);
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("unstored")));
        if (history) {
            // A folder where the database belongs: SQLite cannot open it.
            obstacles.append(ProgramInfo::historyPath() + QStringLiteral("/history.db"));
            QVERIFY(QDir().mkpath(obstacles.last()));
        }
        controller = new KivCon;
        QVERIFY(controller->init());
        const QString user = fixture.freshUser(QStringLiteral("r"));
        KivAccount *account = controller->contactList()->createAccount(fixture.record(user));
        QVERIFY(account);
        if (!history) {
            // The queue has its file, but no save can write the next one beside it.
            EventQueue *queue = account->eventQueue();
            QVERIFY(KivoraTest::waitUntil([queue] { return !queue->fileName().isEmpty(); }, 5000));
            QVERIFY(EventQueue(nullptr).toFile(queue->fileName()));
            obstacles.append(queue->fileName() + QStringLiteral(".temp"));
            QVERIFY(QDir().mkpath(obstacles.last() + QStringLiteral("/in-the-way")));
        }
        QVERIFY(KivoraTest::goOnline(account));
        KivAccount *sender = fixture.loggedIn(fixture.freshUser(QStringLiteral("s")));
        QVERIFY(sender);

        const QString body = QStringLiteral("Kivora must not lose this");
        sender->client()->send(
            QStringLiteral("<message type='chat' to='%1'><body>%2</body></message>").arg(account->jid().bare(), body));
        // A few sessions end without confirming it; then the session goes on and the user
        // hears why.
        QMessageBox *told = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                told = KivoraTest::shownMessageBoxSaying(QStringLiteral("cannot store the messages"));
                return told != nullptr;
            },
            30000));
        QVERIFY2(told->text().contains(where), qPrintable(told->text()));
        QVERIFY(told->text().contains(account->name()));
        told->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/unstored-messages.png"));
        told->close();
        QVERIFY(KivoraTest::waitUntil([account] { return account->isAvailable(); }, 10000));

        QSignalSpy disconnected(account, &KivAccount::disconnected);
        account->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        QVERIFY(disconnected.count() > 0 || disconnected.wait(10000));
        QVERIFY(KivoraTest::waitUntil(
            [] { return qApp->findChildren<ClosingConnection *>(QString(), Qt::FindDirectChildrenOnly).isEmpty(); },
            10000));

        // Another client of the account, on the same resource, gets it from the server.
        QStringList received;
        fixture.environment()->historyWriter
            = [&received](KivAccount *, const XMPP::Jid &, const KivEvent::Ptr &event, HistoryContactType) {
                  if (const auto *message = qobject_cast<const MessageEvent *>(event.data()))
                      received.append(message->message().body());
              };
        KivAccount *successor = fixture.loggedIn(fixture.record(user, QStringLiteral("desk")));
        QVERIFY(successor);
        QVERIFY(KivoraTest::waitUntil([&received, &body] { return received.contains(body); }, 10000));
    }
};

KIVORA_TEST(UnstoredMessagesServerTest)
#include "tst_unstoredmessages_server.moc"
