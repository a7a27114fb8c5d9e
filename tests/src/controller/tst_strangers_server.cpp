#include "testregistry.h"

#include "edbflatfile.h"
#include "edbsqlite.h"
#include "eventdlg.h"
#include "eventqueue.h"
#include "externalcomponent.h"
#include "historystore.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "memoryrosterstore.h"
#include "programstart.h"
#include "prosodyfixture.h"
#include "serveraccount.h"
#include "serverfixture.h"
#include "serversession.h"
#include "strangerrequests.h"
#include "testdatadir.h"
#include "testwait.h"
#include "useraccount.h"
#include "userlistitem.h"
#include "windowsof.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

namespace {

const QString crowdName = QStringLiteral("crowd");
const QString crowdSecret = QStringLiteral("crowd-secret");

QList<QWidget *> shownEventWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<EventDlg *>(widget))
            windows.append(widget);
    }
    return windows;
}

QWidget *shownListWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String("StrangerRequests"))
            return widget;
    }
    return nullptr;
}

QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

} // namespace

// A crowd of senders outside the roster, all served by an external component of the
// private prosody, asks alice's running program for her presence: the requests gather
// in one list, open a bounded number of windows and stay out of the history until
// granted.
class StrangerRequestsServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ProsodyFixture server { QStringList() };
    KivoraTest::ExternalComponent *crowd = nullptr;
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    int userCounter = 0;
    int markers = 0;

    XMPP::Jid stranger(int i) const { return XMPP::Jid(QStringLiteral("s%1@%2").arg(i).arg(crowd->domain())); }

    // Sends the requests of senders first .. first + count - 1, in one write.
    void ask(int first, int count)
    {
        QByteArray stanzas;
        for (int i = first; i < first + count; ++i) {
            stanzas += QStringLiteral("<presence from='%1' to='%2' type='subscribe'>"
                                      "<nick xmlns='http://jabber.org/protocol/nick'>Stranger %3</nick></presence>")
                           .arg(stranger(i).full(), alice->jid().bare())
                           .arg(i)
                           .toUtf8();
        }
        crowd->send(stanzas);
    }

    void startSession(const QString &profile)
    {
        controller = KivoraTest::startProgram(profile);
        QVERIFY(controller);
        const QString user = QStringLiteral("h%1").arg(++userCounter);
        QVERIFY(server->addUser(user, QStringLiteral("pw-%1").arg(userCounter)));
        UserAccount record = KivoraTest::serverAccount(*server, user);
        record.id = QStringLiteral("id-") + user;
        record.name = user;
        alice = controller->contactList()->createAccount(record);
        QVERIFY(KivoraTest::goOnline(alice));
        crowd = new KivoraTest::ExternalComponent(*server, crowdName, crowdSecret);
        QString error;
        QVERIFY2(crowd->open(&error), qPrintable(error));
    }

    EDBSqLite *history() const { return qobject_cast<EDBSqLite *>(controller->historyStore()->database()); }

    // Writes an entry of its own and waits for it: the history has everything written
    // before it by then.
    bool historyWritten()
    {
        const XMPP::Jid marker(QStringLiteral("marker%1@example.org").arg(++markers));
        XMPP::Message message(alice->jid());
        message.setFrom(marker);
        message.setBody(QStringLiteral("marker"));
        alice->writeToHistory(marker, KivEvent::Ptr(new MessageEvent(message, alice)), EDB::ContactType::RosterContact);
        return KivoraTest::waitUntil([this, marker] { return hasHistory(marker); }, 20000);
    }

    bool hasHistory(const XMPP::Jid &jid) const
    {
        EDBSqLite *store = history();
        return store->eventCount(alice->userAccount().id, jid) > 0
            || QFile::exists(EDBFlatFile::fileNameForJid(store->historyDir(), jid));
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        server->addExternalComponent(crowdName, crowdSecret);
        // A flood would otherwise be the server's time: its stores and its log.
        QVERIFY(KivoraTest::keepRostersInMemory(*server));
        server->setConfigOption(QStringLiteral("log"),
            QStringLiteral("{ { levels = { min = \"info\" }, to = \"file\", filename = \"%1\" } }")
                .arg(server->logFile()));
        QCOMPARE(server.start(), QString());
        QVERIFY(KivoraTest::installTestCa(*server));
    }

    void cleanup()
    {
        delete controller;
        controller = nullptr;
        alice = nullptr;
        delete crowd;
        crowd = nullptr;
        KivOptions::reset();
    }

    void aFloodWaitsInOneListUntilAnswered()
    {
        startSession(QStringLiteral("strangersflood"));
        if (QTest::currentTestFailed())
            return;
        // Even with every new event opened at once.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.message.auto-popup"), true);
        const int flood = 3000;
        ask(0, flood);
        StrangerRequests *requests = alice->strangerRequests();
        QVERIFY(KivoraTest::waitUntil([requests] { return requests->count() == flood; }, 60000));

        // The first few to arrive opened in windows of their own, which read them out of
        // the queue; the rest have neither a window nor a contact entry. The server may
        // hand on one sender's request before an earlier one's, so which few is open.
        QCOMPARE(shownEventWindows().size(), StrangerRequests::queuedAtMost);
        int withWindow = 0;
        for (int i = 0; i < flood; ++i) {
            if (KivoraTest::windowOf<EventDlg>(alice, stranger(i), true))
                ++withWindow;
            else if (alice->find(stranger(i)))
                QFAIL(qPrintable(QStringLiteral("entry for %1").arg(stranger(i).full())));
        }
        QCOMPARE(withWindow, StrangerRequests::queuedAtMost);
        QVERIFY(alice->eventQueue()->eventsOfKind(KivEvent::Auth).isEmpty());
        QVERIFY(!shownListWindow());

        // The list is one click away from the window of any queued request.
        QWidget *window = shownEventWindows().first();
        auto *listButton = window->findChild<QPushButton *>(QStringLiteral("pb_authList"));
        QVERIFY(listButton && listButton->isVisible());
        QCOMPARE(listButton->text(), QStringLiteral("All Requests (%1)").arg(QLocale().toString(flood)));
        QVERIFY(window->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/strangerrequest.png")));
        QTest::mouseClick(listButton, Qt::LeftButton);
        QPointer<QWidget> list = shownListWindow();
        QVERIFY(list);
        auto *view = list->findChild<QTreeView *>(QStringLiteral("lv_requests"));
        QVERIFY(view);
        QCOMPARE(view->model()->rowCount(), flood);
        QSet<QString> listed;
        for (int row = 0; row < flood; ++row)
            listed.insert(view->model()->index(row, StrangerRequests::AddressColumn).data().toString());
        QSet<QString> asked;
        for (int i = 0; i < flood; ++i)
            asked.insert(stranger(i).full());
        QCOMPARE(listed, asked);
        QVERIFY(list->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/strangerrequests.png")));
        // Clicking again raises the same window.
        QTest::mouseClick(listButton, Qt::LeftButton);
        QCOMPARE(shownListWindow(), list.data());

        // The list is in the order the requests arrived.
        const auto rowOf = [view](const XMPP::Jid &jid) {
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                if (index.data(StrangerRequests::JidRole).value<XMPP::Jid>() == jid)
                    return index;
            }
            return QModelIndex();
        };

        // Granting one from the list: roster entry, answer and history as for any request.
        const XMPP::Jid granted = stranger(1500);
        view->setCurrentIndex(rowOf(granted));
        QCOMPARE(view->currentIndex().data(StrangerRequests::JidRole).value<XMPP::Jid>(), granted);
        QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("pb_auth")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(alice->find(granted) && alice->find(granted)->inList(), 20000);
        QCOMPARE(alice->find(granted)->name(), QStringLiteral("Stranger 1500"));
        QTRY_VERIFY_WITH_TIMEOUT(crowd->recipientsOf(QStringLiteral("subscribed")).contains(granted.full()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(hasHistory(granted), 20000);
        QCOMPARE(history()->eventCount(alice->userAccount().id, granted), quint64(1));
        // Only the granted one is in the history.
        QVERIFY(historyWritten());
        for (int i = 0; i < flood; ++i) {
            if (hasHistory(stranger(i)) != (i == 1500))
                QFAIL(qPrintable(QStringLiteral("history for %1").arg(stranger(i).full())));
        }
        QCOMPARE(requests->count(), flood - 1);

        // Denying one: refused, out of the list, still not in the history.
        const XMPP::Jid denied = stranger(1600);
        view->setCurrentIndex(rowOf(denied));
        QCOMPARE(view->currentIndex().data(StrangerRequests::JidRole).value<XMPP::Jid>(), denied);
        QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("pb_deny")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(crowd->recipientsOf(QStringLiteral("unsubscribed")).contains(denied.full()), 20000);
        QVERIFY(!requests->contains(denied));
        QVERIFY(historyWritten());
        QVERIFY(!hasHistory(denied));

        // All the others at once.
        QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("pb_denyAll")), Qt::LeftButton);
        QCOMPARE(requests->count(), 0);
        QCOMPARE(view->model()->rowCount(), 0);
        asked.remove(granted.full());
        QTRY_COMPARE_WITH_TIMEOUT(asSet(crowd->recipientsOf(QStringLiteral("unsubscribed"))), asked, 30000);
        QTRY_VERIFY(alice->eventQueue()->eventsOfKind(KivEvent::Auth).isEmpty());
        QVERIFY(!list->findChild<QPushButton *>(QStringLiteral("pb_denyAll"))->isEnabled());
        QCOMPARE(shownEventWindows().size(), StrangerRequests::queuedAtMost);
        delete list.data();
    }

    void aSingleRequestKeepsItsOwnWindow_data()
    {
        QTest::addColumn<bool>("grant");
        QTest::newRow("granted") << true;
        QTest::newRow("denied") << false;
    }

    void aSingleRequestKeepsItsOwnWindow()
    {
        QFETCH(bool, grant);
        startSession(grant ? QStringLiteral("strangersgrant") : QStringLiteral("strangersdeny"));
        if (QTest::currentTestFailed())
            return;
        ask(0, 1);
        const XMPP::Jid from = stranger(0);
        QTRY_VERIFY_WITH_TIMEOUT(!alice->eventQueue()->peek(from, false).isNull(), 20000);
        QVERIFY(alice->find(from) && !alice->find(from)->inList());

        controller->recvNextEvent();
        QPointer<QWidget> window = KivoraTest::windowOf<EventDlg>(alice, from, true);
        QVERIFY(window);
        QVERIFY(window->findChild<QPushButton *>(QStringLiteral("pb_auth"))->isVisible());
        QVERIFY(window->findChild<QCheckBox *>(QStringLiteral("ck_forAll"))->isVisible());
        // Nobody else waits: no list to offer.
        QVERIFY(!window->findChild<QPushButton *>(QStringLiteral("pb_authList"))->isVisible());
        // Not in the history before the user grants it.
        QVERIFY(historyWritten());
        QVERIFY(!hasHistory(from));

        QTest::mouseClick(
            window->findChild<QPushButton *>(grant ? QStringLiteral("pb_auth") : QStringLiteral("pb_deny")),
            Qt::LeftButton);
        const QString answer = grant ? QStringLiteral("subscribed") : QStringLiteral("unsubscribed");
        QTRY_VERIFY_WITH_TIMEOUT(crowd->recipientsOf(answer).contains(from.full()), 20000);
        QCOMPARE(alice->strangerRequests()->count(), 0);
        if (grant)
            QTRY_VERIFY_WITH_TIMEOUT(alice->find(from) && alice->find(from)->inList(), 20000);
        else
            QTRY_VERIFY(!alice->find(from));
        // Granted, the request goes to the history once; denied, never.
        QVERIFY(historyWritten());
        QCOMPARE(history()->eventCount(alice->userAccount().id, from), quint64(grant ? 1 : 0));
        delete window.data();
    }

    void forAllAnswersTheWaitingRequestsToo()
    {
        startSession(QStringLiteral("strangersforall"));
        if (QTest::currentTestFailed())
            return;
        const int count = 8;
        ask(0, count);
        QVERIFY(KivoraTest::waitUntil([this] { return alice->strangerRequests()->count() == count; }, 20000));
        controller->recvNextEvent();
        QPointer<QWidget> window = KivoraTest::windowOf<EventDlg>(alice, stranger(0), true);
        QVERIFY(window);
        window->findChild<QCheckBox *>(QStringLiteral("ck_forAll"))->setChecked(true);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_deny")), Qt::LeftButton);
        QCOMPARE(alice->strangerRequests()->count(), 0);
        QStringList all;
        for (int i = 0; i < count; ++i)
            all.append(stranger(i).full());
        QTRY_COMPARE_WITH_TIMEOUT(asSet(crowd->recipientsOf(QStringLiteral("unsubscribed"))), asSet(all), 20000);
        delete window.data();
    }
};

KIVORA_TEST(StrangerRequestsServerTest)

#include "tst_strangers_server.moc"
