#include "testregistry.h"

#include "contactupdatesmanager.h"
#include "eventdlg.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "strangerrequests.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

const XMPP::Jid rosterContact(QStringLiteral("friend@example.org"));

XMPP::Jid stranger(int i)
{
    return XMPP::Jid(QStringLiteral("s%1@crowd.example.org").arg(i));
}

UserAccount record(const QString &id)
{
    UserAccount account;
    account.id = id;
    account.name = id;
    account.jid = QStringLiteral("alice@example.org");
    account.enabled = true;
    XMPP::RosterItem item(rosterContact);
    item.setSubscription(XMPP::Subscription::To);
    account.roster.append(item);
    return account;
}

void setOption(const char *key, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String(key), value);
}

QStringList bareJids(const QList<KivEvent::Ptr> &events)
{
    QStringList jids;
    for (const KivEvent::Ptr &event : events)
        jids.append(event->jid().bare());
    return jids;
}

} // namespace

// Subscription requests from senders outside the roster: the first few are routed as
// before, the rest wait in the account's list until answered; none reaches the history
// before it is granted.
class StrangerRequestsTest : public QObject {
    Q_OBJECT

private:
    struct Written {
        XMPP::Jid jid;
        QString kind;
        QString nick;
    };

    TestEnvironment *environment = nullptr;
    // The message windows the opened requests were read into, by the sender's bare JID.
    QHash<QString, QPointer<EventDlg>> windows;
    KivContactList *contactList = nullptr;
    KivAccount *account = nullptr;
    QList<Written> written;
    QList<XMPP::Jid> opened;
    int accountCounter = 0;

    void request(const XMPP::Jid &from, const QString &nick = QString())
    {
        auto *event = new AuthEvent(from, QStringLiteral("subscribe"), account);
        event->setNick(nick);
        event->setTimeStamp(QDateTime::currentDateTime());
        account->routeEvent(KivEvent::Ptr(event), KivAccount::ActivateIncoming);
    }

    QStringList queuedRequests() const { return bareJids(account->eventQueue()->eventsOfKind(KivEvent::Auth)); }

private slots:
    void initTestCase() { testDataDir(); }

    void init()
    {
        setOption("options.ui.message.auto-popup", true);
        setOption("options.ui.notifications.sounds.system-message", QStringLiteral("sound/chat2.wav"));
        environment = new TestEnvironment;
        new ContactUpdatesManager(environment);
        environment->historyWriter
            = [this](KivAccount *, const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType) {
                  const auto *auth = qobject_cast<const AuthEvent *>(event.data());
                  written.append({ jid, auth ? auth->authType() : QString(), auth ? auth->nick() : QString() });
              };
        // Read into a message window out of the queue, as the program's windows do.
        environment->eventOpener = [this](const KivEvent::Ptr &event, KivAccount::ActivationType) {
            opened.append(event->jid());
            const XMPP::Jid bare(event->jid().bare());
            windows.insert(bare.full(), new EventDlg(bare, account, true));
            account->eventQueue()->dequeue(event);
        };
        contactList = new KivContactList(environment, environment);
        account = new KivAccount(
            record(QStringLiteral("strangers-%1").arg(++accountCounter)), contactList, environment->history());
        QSignalSpy loaded(account->eventQueue(), &EventQueue::fileLoaded);
        QVERIFY(loaded.wait());
        written.clear();
        opened.clear();
    }

    void cleanup()
    {
        account->eventQueue()->clear();
        for (const QPointer<EventDlg> &window : std::as_const(windows))
            delete window.data();
        windows.clear();
        delete account;
        account = nullptr;
        delete environment;
        environment = nullptr;
        contactList = nullptr;
        KivOptions::reset();
    }

    void onlyTheFirstFewRequestsAreQueued()
    {
        QSignalSpy sounds(account, &KivAccount::soundRequested);
        const int flood = 50;
        for (int i = 0; i < flood; ++i)
            request(stranger(i), QStringLiteral("Stranger %1").arg(i));

        StrangerRequests *list = account->strangerRequests();
        QCOMPARE(list->count(), flood);
        QCOMPARE(list->rowCount(), flood);
        QCOMPARE(list->index(7, StrangerRequests::AddressColumn).data().toString(), stranger(7).full());
        QCOMPARE(list->index(7, StrangerRequests::NickColumn).data().toString(), QStringLiteral("Stranger 7"));
        // The first ones opened in their windows, which took them out of the queue.
        const QList<XMPP::Jid> first { stranger(0), stranger(1), stranger(2) };
        QCOMPARE(opened, first);
        QVERIFY(queuedRequests().isEmpty());
        // Only they have an entry and a sound, as any request; nothing is in the history
        // before the user grants it.
        QVERIFY(account->find(stranger(2)));
        QVERIFY(!account->find(stranger(3)));
        QCOMPARE(sounds.size(), StrangerRequests::queuedAtMost);
        QVERIFY(written.isEmpty());

        // The server offers pending requests again at every login: nothing doubles.
        request(stranger(1));
        request(stranger(20));
        QCOMPARE(list->count(), flood);
        QCOMPARE(opened, first);

        // A window closed unanswered makes room for the next request, queued quietly; the
        // one closed stays in the list.
        delete windows.take(stranger(1).bare()).data();
        list->scheduleRefill();
        QTRY_COMPARE(queuedRequests(), QStringList { stranger(3).bare() });
        QCOMPARE(opened, first);
        QVERIFY(list->contains(stranger(1)));
        QCOMPARE(sounds.size(), StrangerRequests::queuedAtMost);
    }

    void anAnsweredRequestMakesRoomForTheNextQuietly()
    {
        setOption("options.ui.message.auto-popup", false);
        for (int i = 0; i < 6; ++i)
            request(stranger(i), QStringLiteral("Stranger %1").arg(i));
        StrangerRequests *list = account->strangerRequests();

        account->dj_deny(stranger(0));
        QCOMPARE(list->count(), 5);
        QTRY_COMPARE(queuedRequests(), QStringList({ stranger(1).bare(), stranger(2).bare(), stranger(3).bare() }));
        QVERIFY(account->find(stranger(3)));
        QVERIFY(opened.isEmpty());
        // Denied, or queued and not yet answered: no history.
        QVERIFY(written.isEmpty());

        // A waiting request granted from the list: added under the nick it sent, and
        // written to the history as it came.
        account->dj_addAuth(stranger(5));
        QCOMPARE(list->count(), 4);
        QVERIFY(!list->contains(stranger(5)));
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.last().jid, stranger(5));
        QCOMPARE(written.last().kind, QStringLiteral("subscribe"));
        QCOMPARE(written.last().nick, QStringLiteral("Stranger 5"));

        // A granted or denied batch leaves the list at once; the answers follow, the
        // granted ones into the history.
        list->answer({ stranger(1), stranger(4) }, true);
        QCOMPARE(list->jids(), QList<XMPP::Jid>({ stranger(2), stranger(3) }));
        QTRY_COMPARE(written.size(), 3);
        QCOMPARE(written.at(1).jid, stranger(1));
        QCOMPARE(written.last().jid, stranger(4));
        QCOMPARE(written.last().nick, QStringLiteral("Stranger 4"));
        list->answerAll(false);
        QCOMPARE(list->count(), 0);
        QTRY_VERIFY(queuedRequests().isEmpty());
        QCOMPARE(written.size(), 3);
    }

    void requestsTheListDoesNotTake_data()
    {
        QTest::addColumn<bool>("fromRoster");
        QTest::addColumn<bool>("grantAtOnce");
        QTest::newRow("roster contact") << true << false;
        QTest::newRow("granted at once") << false << true;
    }

    void requestsTheListDoesNotTake()
    {
        QFETCH(bool, fromRoster);
        QFETCH(bool, grantAtOnce);
        setOption("options.ui.message.auto-popup", false);
        setOption("options.subscriptions.automatically-allow-authorization", grantAtOnce);
        // A flood of strangers first: what the list does not take is handled as before.
        for (int i = 0; i < 10; ++i)
            request(stranger(i));
        written.clear();
        const XMPP::Jid from = fromRoster ? rosterContact : stranger(99);
        request(from);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.first().jid, from);
        QVERIFY(!account->strangerRequests()->contains(from));
        QCOMPARE(queuedRequests().contains(from.bare()), !grantAtOnce);
    }

    void theListKeepsAtMostItsLimit()
    {
        setOption("options.ui.message.auto-popup", false);
        const int limit = StrangerRequests::keptAtMost;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^more than \\d+ subscription requests")));
        for (int i = 0; i < limit + 5; ++i)
            request(stranger(i));
        QCOMPARE(account->strangerRequests()->count(), limit);
        QVERIFY(!account->strangerRequests()->contains(stranger(limit)));
        QCOMPARE(queuedRequests().size(), StrangerRequests::queuedAtMost);
    }
};

KIVORA_TEST(StrangerRequestsTest)
#include "tst_strangerrequests.moc"
