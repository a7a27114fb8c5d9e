#include "testregistry.h"

#include "client.h"
#include "closingconnection.h"
#include "contactupdatesmanager.h"
#include "conversations.h"
#include "conversationview.h"
#include "incomingmessages.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "programdirs.h"
#include "prosodyfixture.h"
#include "serveraccount.h"
#include "shownmessagebox.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "testwait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

// A history whose rows are kept, or fail, when the test says; the accounts of the case
// are given its store.
class AnsweringHistory : public TestEnvironment {
public:
    struct Row {
        QString body;
        std::function<void(bool committed)> written;
    };

    int rowsOf(const QString &body) const
    {
        return int(std::count_if(rows.cbegin(), rows.cend(), [&body](const Row &row) { return row.body == body; }));
    }

    QList<Row> rows;
    // Answers a row as it comes; unset, rows wait for the test.
    std::function<void(const Row &)> answer;

private:
    // Takes every row, and commits it when the test answers.
    class Database : public RecordingHistory {
    public:
        explicit Database(AnsweringHistory *history)
            : history(history)
        {
        }

        int append(const QString &, const XMPP::Jid &, const KivEvent::Ptr &event, ContactType) override
        {
            const int id = nextRequestId();
            const auto *message = qobject_cast<const MessageEvent *>(event.data());
            // As a store tells, on a later turn: the handle listens once the append returned.
            history->rows.append({ message ? message->message().body() : QString(), [this, id](bool ok) {
                                      QTimer::singleShot(0, this, [this, id, ok] { deliverCommitted(id, ok); });
                                  } });
            if (history->answer)
                history->answer(history->rows.last());
            return id;
        }

    private:
        AnsweringHistory *history;
    };

    Database database { this };

public:
    HistoryStore store { &database };
};

// An open chat window that takes every chat without alerting: nothing is queued.
class OpenChatWindows : public ConversationView {
public:
    bool takesLiveMessage(bool, bool *alert) override
    {
        if (alert)
            *alert = false;
        return true;
    }
    // Shows the account's conversation with peer from now on.
    void showChatsOf(KivAccount *account, const XMPP::Jid &peer)
    {
        account->conversations()->open(peer)->setView(this);
    }
};

// The traffic of the account's current managed session, from its XML console: each
// received stanza in turn, and each count the account sent the server, with the number
// of stanzas received before it was sent.
struct SessionTraffic {
    QStringList stanzas;
    QList<QPair<int, int>> answers;

    explicit SessionTraffic(const KivAccount *account)
    {
        static const QRegularExpression stanza(QStringLiteral("^\\s*<(message|presence|iq)\\b"));
        static const QRegularExpression answer(QStringLiteral("^\\s*<a\\b[^>]*\\bh=[\"'](\\d+)"));
        static const QRegularExpression start(QStringLiteral("^\\s*<(enabled|resumed)\\b"));
        for (const XmlRing::Entry &entry : account->xmlRingBuffer()) {
            if (entry.kind == XmlRing::Incoming && start.match(entry.text).hasMatch()) {
                stanzas.clear();
                answers.clear();
            } else if (entry.kind == XmlRing::Incoming && stanza.match(entry.text).hasMatch()) {
                stanzas.append(entry.text);
            } else if (entry.kind == XmlRing::Outgoing) {
                const QRegularExpressionMatch m = answer.match(entry.text);
                if (m.hasMatch())
                    answers.append({ int(stanzas.size()), m.captured(1).toInt() });
            }
        }
    }

    // The number of the stanza that carries text, from 1; 0 when none does.
    int numberOf(const QString &text) const
    {
        for (int i = 0; i < stanzas.size(); ++i) {
            if (stanzas.at(i).contains(text))
                return i + 1;
        }
        return 0;
    }

    // The counts sent once stanza number n was in.
    QList<int> countsSince(int n) const
    {
        QList<int> counts;
        for (const auto &[received, count] : answers) {
            if (n > 0 && received >= n)
                counts.append(count);
        }
        return counts;
    }
};

} // namespace

// The server hears that a message was handled only once the account has it on disk: the
// answer to its count requests stops short of a message whose history row is not yet
// kept, and a row that cannot be kept leaves the message with the server, which sends it
// again at the next login.
class AcknowledgementServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ProsodyFixture server { QStringList() };
    AnsweringHistory *environment = nullptr;
    KivContactList *contactList = nullptr;
    OpenChatWindows openChat;
    int userCounter = 0;

    KivAccount *loggedIn(const QString &user, bool log = true)
    {
        UserAccount record = KivoraTest::serverAccount(*server, user);
        record.id = QStringLiteral("id-") + user;
        record.log = log;
        auto *account = new KivAccount(record, contactList, &environment->store);
        // Chosen by the user, so that a reconnection comes back to it.
        account->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
        if (!KivoraTest::waitUntil([account] { return account->isAvailable(); }, 20000))
            return nullptr;
        return account;
    }

    // A receiver and a sender of their own, so that no case sees another's messages.
    QPair<KivAccount *, KivAccount *> freshPair(bool log = true)
    {
        ++userCounter;
        const QString receiver = QStringLiteral("r%1").arg(userCounter);
        const QString sender = QStringLiteral("s%1").arg(userCounter);
        server->addUser(receiver, QStringLiteral("pw-r"));
        server->addUser(sender, QStringLiteral("pw-s"));
        return { loggedIn(receiver, log), loggedIn(sender) };
    }

    static void send(KivAccount *from, KivAccount *to, const QString &body)
    {
        from->client()->send(
            QStringLiteral("<message type='chat' to='%1'><body>%2</body></message>").arg(to->jid().bare(), body));
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        QCOMPARE(server.start(), QString());
        const QString dir = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
        QDir().mkpath(dir);
        QFile::remove(dir + QStringLiteral("/test-ca.pem"));
        QVERIFY(QFile::copy(server->caCertificateFile(), dir + QStringLiteral("/test-ca.pem")));
    }

    void init()
    {
        environment = new AnsweringHistory;
        new ContactUpdatesManager(environment);
        contactList = new KivContactList(environment, environment);
    }

    void cleanup()
    {
        delete environment;
        environment = nullptr;
        QDir data(ProgramInfo::activeProfilePath(ProgramInfo::DataDir));
        for (const QString &name : data.entryList({ QStringLiteral("events-*") }, QDir::Files))
            data.remove(name);
    }

    void theCountWaitsForTheHistoryRow()
    {
        const auto accounts = freshPair();
        const auto receiver = accounts.first;
        const auto sender = accounts.second;
        QVERIFY(receiver && sender);
        send(sender, receiver, QStringLiteral("kept later"));
        QVERIFY(KivoraTest::waitUntil([&] { return environment->rowsOf(QStringLiteral("kept later")) == 1; }, 10000));
        // The server asks for the count after each stanza: the answer stops short.
        int number = 0;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const SessionTraffic traffic(receiver);
                number = traffic.numberOf(QStringLiteral("kept later"));
                return !traffic.countsSince(number).isEmpty();
            },
            10000));
        for (const int count : SessionTraffic(receiver).countsSince(number))
            QVERIFY2(count < number, qPrintable(QStringLiteral("%1 counted with the row not kept").arg(count)));
        // Kept, the message is counted without the server asking again.
        environment->rows.last().written(true);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const QList<int> counts = SessionTraffic(receiver).countsSince(number);
                return !counts.isEmpty() && counts.last() >= number;
            },
            10000));
    }

    // Nothing keeps a message that an open chat window takes while the history is off:
    // it counts at once.
    void aMessageNothingKeepsCountsAtOnce()
    {
        const auto accounts = freshPair(false);
        const auto receiver = accounts.first;
        const auto sender = accounts.second;
        QVERIFY(receiver && sender);
        openChat.showChatsOf(receiver, sender->jid());
        send(sender, receiver, QStringLiteral("shown only"));
        int number = 0;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const SessionTraffic traffic(receiver);
                number = traffic.numberOf(QStringLiteral("shown only"));
                return !traffic.countsSince(number).isEmpty();
            },
            10000));
        QVERIFY(number > 0);
        QCOMPARE(environment->rows.size(), 0);
        QVERIFY(SessionTraffic(receiver).countsSince(number).first() >= number);
    }

    // The session ends without counting the message; the server keeps it for the next
    // login, which brings it again.
    void aMessageTheHistoryFailedToKeepComesAgain()
    {
        environment->answer = [this](const AnsweringHistory::Row &row) {
            const bool first = environment->rowsOf(row.body) == 1;
            row.written(!(row.body == QLatin1String("fragile") && first));
        };
        const auto accounts = freshPair();
        const auto receiver = accounts.first;
        const auto sender = accounts.second;
        QVERIFY(receiver && sender);
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("the history failed to keep a received message; the session ends")));
        send(sender, receiver, QStringLiteral("fragile"));
        QVERIFY(KivoraTest::waitUntil([&] { return environment->rowsOf(QStringLiteral("fragile")) == 2; }, 20000));
        QVERIFY(KivoraTest::waitUntil([&] { return receiver->isAvailable(); }, 10000));
        // Kept the second time: counted, and not sent a third time.
        send(sender, receiver, QStringLiteral("marker"));
        QVERIFY(KivoraTest::waitUntil([&] { return environment->rowsOf(QStringLiteral("marker")) == 1; }, 10000));
        QCOMPARE(environment->rowsOf(QStringLiteral("fragile")), 2);
    }

    // Going offline tells the server the final count, the message whose row is still being
    // kept included: the server drops what it holds for the session instead of keeping it
    // offline, and the next login does not bring the message again.
    void aCleanLogoutCountsWhatWasTaken()
    {
        const auto accounts = freshPair();
        const auto receiver = accounts.first;
        const auto sender = accounts.second;
        QVERIFY(receiver && sender);
        send(sender, receiver, QStringLiteral("taken"));
        QVERIFY(KivoraTest::waitUntil([&] { return environment->rowsOf(QStringLiteral("taken")) == 1; }, 10000));

        QSignalSpy disconnected(receiver, &KivAccount::disconnected);
        receiver->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        QVERIFY(disconnected.wait(10000));
        // The old connection has said its last before the next login starts.
        QVERIFY(KivoraTest::waitUntil(
            [] { return qApp->findChildren<ClosingConnection *>(QString(), Qt::FindDirectChildrenOnly).isEmpty(); },
            10000));
        environment->rows.last().written(true);

        receiver->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
        QVERIFY(KivoraTest::waitUntil([receiver] { return receiver->isAvailable(); }, 20000));
        send(sender, receiver, QStringLiteral("marker"));
        QVERIFY(KivoraTest::waitUntil([&] { return environment->rowsOf(QStringLiteral("marker")) == 1; }, 10000));
        QCOMPARE(environment->rowsOf(QStringLiteral("taken")), 1);
        // Not even as a copy that the history would not have kept again.
        QCOMPARE(SessionTraffic(receiver).numberOf(QStringLiteral(">taken<")), 0);
    }

    // A store that fails every time would end session after session: after a few the
    // session goes on with the message still unacknowledged, and the user is told. What
    // the same sessions keep of a later message does not start the count again. The
    // server keeps the message, and the next login brings it again.
    void aStoreThatKeepsFailingLeavesTheMessageWithTheServer()
    {
        environment->answer = [](const AnsweringHistory::Row &row) {
            row.written(row.body != QLatin1String("doomed"));
        };
        const auto accounts = freshPair();
        const auto receiver = accounts.first;
        const auto sender = accounts.second;
        QVERIFY(receiver && sender);
        for (int i = 0; i < IncomingMessages::maxRedeliveries; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("the history failed to keep a received message; the session ends")));
        // Once in the session that goes on, once more in the next one.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("the history failed to keep a received message, again after "
                                                  "\\d+ new sessions; it stays unacknowledged")));
        send(sender, receiver, QStringLiteral("doomed"));
        send(sender, receiver, QStringLiteral("kept behind it"));
        QMessageBox *told = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                told = KivoraTest::shownMessageBoxSaying(QStringLiteral("cannot store the messages"));
                return told && receiver->isAvailable();
            },
            30000));
        QCOMPARE(environment->rowsOf(QStringLiteral("doomed")), IncomingMessages::maxRedeliveries + 1);
        QVERIFY(told->text().contains(QStringLiteral("the message history")));
        told->close();

        // Kept, a later message is not counted either: the count cannot pass the first.
        send(sender, receiver, QStringLiteral("marker"));
        QVERIFY(KivoraTest::waitUntil([&] { return environment->rowsOf(QStringLiteral("marker")) == 1; }, 10000));
        int doomed = 0;
        int marker = 0;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                const SessionTraffic traffic(receiver);
                doomed = traffic.numberOf(QStringLiteral(">doomed<"));
                marker = traffic.numberOf(QStringLiteral(">marker<"));
                return doomed > 0 && !traffic.countsSince(marker).isEmpty();
            },
            10000));
        for (const int count : SessionTraffic(receiver).countsSince(doomed))
            QVERIFY2(count < doomed, qPrintable(QStringLiteral("%1 counted with the message not kept").arg(count)));
        QCOMPARE(environment->rowsOf(QStringLiteral("doomed")), IncomingMessages::maxRedeliveries + 1);

        // Both come again at the next login, and no box is shown a second time.
        QSignalSpy disconnected(receiver, &KivAccount::disconnected);
        receiver->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        QVERIFY(disconnected.wait(10000));
        QVERIFY(KivoraTest::waitUntil(
            [] { return qApp->findChildren<ClosingConnection *>(QString(), Qt::FindDirectChildrenOnly).isEmpty(); },
            10000));
        receiver->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return environment->rowsOf(QStringLiteral("doomed")) == IncomingMessages::maxRedeliveries + 2
                    && environment->rowsOf(QStringLiteral("marker")) == 2 && receiver->isAvailable();
            },
            20000));
        QVERIFY(!KivoraTest::shownMessageBoxSaying(QStringLiteral("cannot store the messages")));
    }
};

KIVORA_TEST(AcknowledgementServerTest)
#include "tst_acknowledgement_server.moc"
