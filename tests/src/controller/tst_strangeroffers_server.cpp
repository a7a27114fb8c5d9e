/*
 * Floods an online account with file, call and whiteboard offers from strangers and checks where
 * each one ends: in a window, in the waiting list or declined to its sender. startSession brings
 * up the program, a new user and a scripted component that plays all the senders; offer() has a
 * numbered run of them send. The component's reports of declines are gathered in one hash, and the
 * cases balance it against the open windows and the list's count. The expected limits are built
 * from StrangerOffers::queuedAtMost and keptAtMost.
 */
#include "testregistry.h"

#include "client.h"
#include "contactlistaccountmenu.h"
#include "deliveredmediaplugin.h"
#include "eventqueue.h"
#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "memoryrosterstore.h"
#include "privatepulseaudio.h"
#include "programstart.h"
#include "prosodyfixture.h"
#include "scriptedcomponent.h"
#include "serveraccount.h"
#include "serverfixture.h"
#include "serversession.h"
#include "strangeroffers.h"
#include "testdatadir.h"
#include "testwait.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QFile>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

namespace {

// The server's configuration and the component's login must agree on name and secret, so both take
// them from here.
const QString offerCrowdName = QStringLiteral("crowd");
const QString offerCrowdSecret = QStringLiteral("crowd-secret");

// The windows an offer or an invitation opens by itself.
QList<QWidget *> offerWindows()
{
    // Compared with the name of a window's exact class, so a subclass of one of these wouldn't
    // match. The whiteboard question is known by its object name instead.
    static const QSet<QString> kinds { QStringLiteral("FileRequestDlg"), QStringLiteral("MultiFileTransferDlg"),
        QStringLiteral("CallDlg"), QStringLiteral("EventDlg") };
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()
            && (kinds.contains(QLatin1String(widget->metaObject()->className()))
                || widget->objectName() == QLatin1String("whiteboardInvitationQuestion")))
            windows.append(widget);
    }
    return windows;
}

// Null when the list was never opened or is hidden, which lets cleanup delete the result without
// asking.
QWidget *shownOfferList()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String("StrangerOffers"))
            return widget;
    }
    return nullptr;
}

// The process's resident memory in KiB.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line looks like "VmRSS:   123456 kB". mid(6) drops the six characters of the label,
    // trimming leaves "123456 kB", and the part before the space is the number. Without a readable
    // file or such a line the result is -1.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

// A crowd of senders outside the roster, all served by a scripted component of the
// private prosody, offers alice's running program files of both kinds, calls and
// whiteboard sessions: a few open their windows, the rest wait in one list, the list is
// bounded and what it has no room for is declined to its sender.
class StrangerOffersServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ProsodyFixture server { QStringList() };
    std::unique_ptr<KivoraTest::ScriptedComponent> crowd;
    DeliveredMediaPlugin media;
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    // Goes up with each session, so the cases, which share one server, get a user each: o1, then
    // o2.
    int userCounter = 0;
    // Each sender whose offer the crowd saw declined, by kind.
    QHash<QString, QStringList> declined;

    int declinedCount() const
    {
        // Adds up list lengths, so a sender declined twice counts twice here; the flood case
        // checks separately that this doesn't happen.
        int count = 0;
        for (const QStringList &senders : declined)
            count += int(senders.size());
        return count;
    }

    // Has to name senders as the component's script does: a run with first 0 and count 3 comes
    // from member(0), member(1) and member(2).
    QString member(int i) const { return QStringLiteral("u%1@%2").arg(i).arg(crowd->jid()); }

    void offer(const QString &kind, int first, int count)
    {
        // File and call offers such as Jingle's travel as IQ stanzas, which reach a running client
        // only at its full address; the server itself answers those sent to the bare one.
        QVERIFY(crowd->call(QStringLiteral("offer"),
            { { QStringLiteral("to"), alice->client()->jid().full() }, { QStringLiteral("kind"), kind },
                { QStringLiteral("first"), first }, { QStringLiteral("count"), count } }));
    }

    void startSession(const QString &profile)
    {
        // A failed check here or in offer() ends only the helper, so each case asks
        // QTest::currentTestFailed() after this call.
        controller = KivoraTest::startProgram(profile);
        QVERIFY(controller);
        const QString user = QStringLiteral("o%1").arg(++userCounter);
        QVERIFY(server->addUser(user, QStringLiteral("pw-%1").arg(userCounter)));
        UserAccount record = KivoraTest::serverAccount(*server, user);
        record.id = QStringLiteral("id-") + user;
        record.name = user;
        alice = controller->contactList()->createAccount(record);
        QVERIFY(KivoraTest::goOnline(alice));
        // Even with every offer opened at once.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.file-transfer.auto-popup"), true);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.message.auto-popup"), true);

        // The crowd connects last, so no offer can arrive before the account is online and the
        // options are set.
        crowd = std::make_unique<KivoraTest::ScriptedComponent>(*server);
        QVERIFY(crowd->start(offerCrowdName, offerCrowdSecret, QStringLiteral(STRANGER_CROWD_SCRIPT)));
        declined.clear();
        // Each session connects its own component, and the connection goes with that object in
        // cleanup, so no report is counted twice in a later session.
        connect(crowd.get(), &KivoraTest::ScriptedProcess::eventReceived, this,
            [this](const QString &name, const QJsonObject &data) {
                // Resources are cut off, so the entries can be compared with bare sender
                // addresses.
                if (name == QLatin1String("declined"))
                    declined[data.value(QStringLiteral("kind")).toString()].append(
                        XMPP::Jid(data.value(QStringLiteral("from")).toString()).bare());
            });
    }

    // Account → "Offers from Strangers" in the contact list's menu of the account.
    QWidget *openListFromTheAccountMenu()
    {
        // The menu is never popped up, so the signal that showing it would send is emitted by hand
        // before its entries are read.
        ContactListAccountMenu menu(alice, nullptr);
        emit menu.aboutToShow();
        // The count is part of the entry's text, written in the locale's way, so the entry is
        // found only when its number is right: with 12 offers it must read "Offers from &Strangers
        // (12)".
        const QString text
            = QStringLiteral("Offers from &Strangers (%1)").arg(QLocale().toString(alice->strangerOffers()->count()));
        for (QAction *action : menu.actions()) {
            if (action->text() == text && action->isVisible() && action->isEnabled()) {
                menu.setActiveAction(action);
                if (!menu.grab().save(
                        qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/strangeroffers-menu.png")))
                    qWarning("the menu's picture was not saved");
                action->trigger();
                // There is no waiting here: the list must be visible as soon as trigger() returns,
                // otherwise the caller gets null.
                return shownOfferList();
            }
        }
        qWarning("no entry \"%s\" in the account's menu", qPrintable(text));
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        // The component, the roster storage and the log settings have to be in place before
        // start(), as prosody reads its configuration when it starts.
        server->addExternalComponent(offerCrowdName, offerCrowdSecret);
        QVERIFY(KivoraTest::keepRostersInMemory(*server));
        server->setConfigOption(QStringLiteral("log"),
            QStringLiteral("{ { levels = { min = \"info\" }, to = \"file\", filename = \"%1\" } }")
                .arg(server->logFile()));
        QCOMPARE(server.start(), QString());
        QVERIFY(KivoraTest::installTestCa(*server));
        // Calls are taken only where a media plug-in is there to carry them.
        QCOMPARE(media.start(), QString());
    }

    void cleanupTestCase() { QVERIFY(media.stop()); }

    void cleanup()
    {
        // The windows and the list go first, while the account they show offers of still exists;
        // then the program, and the crowd last. A case that failed early may leave the controller
        // null, which delete accepts.
        qDeleteAll(offerWindows());
        delete shownOfferList();
        delete controller;
        controller = nullptr;
        alice = nullptr;
        crowd.reset();
        KivOptions::reset();
    }

    void aFloodOfOffersOpensAFewWindowsAndWaitsInOneList()
    {
        startSession(QStringLiteral("offersflood"));
        if (QTest::currentTestFailed())
            return;
        StrangerOffers *offers = alice->strangerOffers();
        // Read after login, so the growth measured later is that of the offers and their windows
        // and not of starting the program.
        const qint64 before = residentKiB();
        // A call first, then files of both kinds by turns.
        offer(QStringLiteral("call"), 2000, 1);
        // The number ranges keep the senders apart: jingle uses 0 to 149, si 1000 to 1149 and the
        // call 2000. Each offer thus has a sender of its own, and counting senders counts offers.
        offer(QStringLiteral("jingle"), 0, 50);
        offer(QStringLiteral("si"), 1000, 50);
        offer(QStringLiteral("jingle"), 50, 100);
        offer(QStringLiteral("si"), 1050, 100);
        // One call and 50 + 50 + 100 + 100 files.
        const int total = 301;

        // Every offer is in a window, in the list or declined to its sender.
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return int(offerWindows().size()) + offers->count() + declinedCount() == total; }, 120000),
            qPrintable(QStringLiteral("%1 windows, %2 in the list, %3 declined of %4")
                           .arg(offerWindows().size())
                           .arg(offers->count())
                           .arg(declinedCount())
                           .arg(total)));
        QCOMPARE(int(offerWindows().size()), StrangerOffers::queuedAtMost);
        int calls = 0;
        for (QWidget *window : offerWindows())
            calls += QLatin1String(window->metaObject()->className()) == QLatin1String("CallDlg") ? 1 : 0;
        // The call was sent ahead of the files, while there was still room for windows, so it must
        // be among those that got one.
        QCOMPARE(calls, 1);
        QVERIFY(offers->count() <= StrangerOffers::keptAtMost);
        // A band and not one number: the list may end short of its limit by up to queuedAtMost.
        // With limits of 100 and 5, for example, 95 to 100 would pass.
        QVERIFY(offers->count() >= StrangerOffers::keptAtMost - StrangerOffers::queuedAtMost);
        QVERIFY(!declined.value(QStringLiteral("jingle")).isEmpty());
        QVERIFY(!declined.value(QStringLiteral("si")).isEmpty());
        // Nobody is declined twice, and no offer is lost.
        QSet<QString> accounted;
        for (const QStringList &senders : std::as_const(declined)) {
            // A kind's senders join the set only after all of them were looked up, so this catches
            // a sender declined under two kinds; a repeat within one kind shows in the size below.
            for (const QString &sender : senders)
                QVERIFY2(!accounted.contains(sender), qPrintable(sender));
            accounted.unite(QSet<QString>(senders.cbegin(), senders.cend()));
        }
        for (int id : offers->ids())
            accounted.insert(offers->senderOf(id).bare());
        // The offers in windows aren't in the set, so the declined and the waiting ones must make
        // up the rest of the 301. A sender that is both, or is reported twice, is held once and
        // leaves the set too small.
        QCOMPARE(accounted.size(), total - StrangerOffers::queuedAtMost);
        // The waiting ones have no contact entry of their own.
        int entries = 0;
        // An empty resource turns the sender into its bare address, the form the friend's contact
        // is added under further down.
        for (int id : offers->ids())
            entries += alice->find(offers->senderOf(id).withResource(QString())) ? 1 : 0;
        QVERIFY(entries <= StrangerOffers::queuedAtMost);
        const qint64 after = residentKiB();
        qInfo("resident memory %lld KiB before the offers, %lld KiB after", before, after);
        // The bound is 100 MiB, about 340 KiB for each of the 301 offers, the open windows
        // included.
        QVERIFY2(after - before < 100 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));

        // A contact's offer opens its window as ever, however many strangers wait.
        const XMPP::Jid friendJid(member(5000));
        alice->dj_add(friendJid, QStringLiteral("Friend"), {}, false);
        // The offer may go out only when the contact is in the list, or it would be taken for one
        // more stranger's.
        QVERIFY(
            KivoraTest::waitUntil([&] { return alice->find(friendJid) && alice->find(friendJid)->inList(); }, 20000));
        const int waiting = offers->count();
        offer(QStringLiteral("jingle"), 5000, 1);
        QVERIFY(KivoraTest::waitUntil(
            [&] { return int(offerWindows().size()) == StrangerOffers::queuedAtMost + 1; }, 20000));
        // The friend's offer must not pass through the strangers' list, so its count stays as it
        // was.
        QCOMPARE(offers->count(), waiting);

        // The list, from the account's menu.
        QPointer<QWidget> list = openListFromTheAccountMenu();
        QVERIFY(list);
        auto *view = list->findChild<QTreeView *>(QStringLiteral("lv_offers"));
        QVERIFY(view);
        QCOMPARE(view->model()->rowCount(), offers->count());
        QVERIFY(list->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/strangeroffers.png")));

        // One opened from the list: its window, and it leaves the list.
        const QModelIndex first = view->model()->index(0, 0);
        // The buttons work on the view's current row, so a row is made current before each click.
        view->setCurrentIndex(first);
        QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("pb_open")), Qt::LeftButton);
        // The strangers' windows, the friend's and this one. An offer the user opens from the list
        // gets its window although the limit is reached.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return int(offerWindows().size()) == StrangerOffers::queuedAtMost + 2; }, 20000));
        QCOMPARE(offers->count(), waiting - 1);

        // One declined from the list: its sender hears so.
        const QModelIndex second = view->model()->index(0, 0);
        // Read before the click, because afterwards the row is gone and its id no longer leads to
        // the sender.
        const XMPP::Jid refused = offers->senderOf(second.data(StrangerOffers::IdRole).toInt());
        view->setCurrentIndex(second);
        QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("pb_decline")), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // Searched across the kinds, since the first row may hold a file offer of either
                // sort.
                return std::any_of(declined.cbegin(), declined.cend(),
                    [&](const QStringList &senders) { return senders.contains(refused.bare()); });
            },
            20000));
        QCOMPARE(offers->count(), waiting - 2);

        // All the others at once.
        const int declinedBefore = declinedCount();
        // Both numbers are taken before the click: the list is empty at once, while the senders'
        // reports come in afterwards, one by one.
        const int left = offers->count();
        QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("pb_declineAll")), Qt::LeftButton);
        QCOMPARE(offers->count(), 0);
        QCOMPARE(view->model()->rowCount(), 0);
        QVERIFY(!list->findChild<QPushButton *>(QStringLiteral("pb_declineAll"))->isEnabled());
        QVERIFY(KivoraTest::waitUntil([&] { return declinedCount() == declinedBefore + left; }, 30000));
        // Declined offers may leave no file event behind, or the user could still open one that
        // its sender was told is refused.
        QVERIFY(alice->eventQueue()->eventsOfKind(KivEvent::File).isEmpty());
        // Declining the whole list touches only what waits in it; the windows already open stay.
        QCOMPARE(int(offerWindows().size()), StrangerOffers::queuedAtMost + 2);

        // Whiteboard invitations wait in the list too while the windows are there.
        offer(QStringLiteral("whiteboard"), 3000, 4);
        QVERIFY(KivoraTest::waitUntil([&] { return offers->count() == 4; }, 20000));
        QCOMPARE(view->model()->index(0, StrangerOffers::OfferColumn).data().toString(),
            QStringLiteral("A whiteboard session"));
        QCOMPARE(int(offerWindows().size()), StrangerOffers::queuedAtMost + 2);
        // Opened from the list, one asks its question; the others are turned down.
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("pb_open")), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil(
            [&] { return int(offerWindows().size()) == StrangerOffers::queuedAtMost + 3; }, 20000));
        // Kept in a variable because begin and end must come from the same list, and each call of
        // offerWindows() makes a new one.
        const QList<QWidget *> shown = offerWindows();
        QVERIFY(std::any_of(shown.cbegin(), shown.cend(), [](const QWidget *window) {
            return window->objectName() == QLatin1String("whiteboardInvitationQuestion");
        }));
        QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("pb_declineAll")), Qt::LeftButton);
        QCOMPARE(offers->count(), 0);
        QVERIFY(alice->eventQueue()->eventsOfKind(KivEvent::Sxe).isEmpty());
        delete list.data();
    }

    // The offers that wait move up as the windows' offers end, quietly, and one whose
    // sender takes it back leaves the list.
    void waitingOffersMoveUpAndLeaveWhenWithdrawn()
    {
        startSession(QStringLiteral("offersturns"));
        if (QTest::currentTestFailed())
            return;
        StrangerOffers *offers = alice->strangerOffers();
        // Three more than get a window, so exactly three wait: enough to take one out of the
        // middle and still see the order of the others.
        const int sent = StrangerOffers::queuedAtMost + 3;
        offer(QStringLiteral("jingle"), 0, sent);
        QVERIFY(KivoraTest::waitUntil([&] { return offerWindows().size() + offers->count() == sent; }, 20000));
        QCOMPARE(int(offerWindows().size()), StrangerOffers::queuedAtMost);
        const auto listed = [offers] {
            QStringList senders;
            for (int id : offers->ids())
                senders.append(offers->senderOf(id).bare());
            return senders;
        };
        const int q = StrangerOffers::queuedAtMost;
        // Members 0 to q - 1 have the windows, so the next three wait, in the order in which they
        // were sent.
        QCOMPARE(listed(), QStringList({ member(q), member(q + 1), member(q + 2) }));

        // The middle one is withdrawn, which also shows that its neighbours keep their places.
        QVERIFY(crowd->call(QStringLiteral("withdraw"),
            { { QStringLiteral("to"), alice->client()->jid().full() }, { QStringLiteral("i"), q + 1 } }));
        QVERIFY(KivoraTest::waitUntil([&] { return offers->count() == 2; }, 20000));
        QCOMPARE(listed(), QStringList({ member(q), member(q + 2) }));
        // A sender who takes an offer back must not be sent a decline for it.
        QVERIFY(declined.isEmpty());

        // Cancelled in its window, an offer makes room for the oldest waiting one, which
        // gets its event but no window.
        QWidget *window = offerWindows().first();
        // Calls the slot by name, since only a QWidget pointer is at hand; if the window had no
        // such slot, the call would return false and the case would fail.
        QVERIFY(QMetaObject::invokeMethod(window, "reject"));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return alice->eventQueue()->eventsOfKind(KivEvent::File).size() == 1; }, 20000));
        const KivEvent::Ptr moved = alice->eventQueue()->eventsOfKind(KivEvent::File).first();
        QCOMPARE(moved->from().bare(), member(q));
        // One window closed and none opened in its place.
        QCOMPARE(int(offerWindows().size()), q - 1);
        // Still two, members q and q + 2: the offer that moved up has its event but stays listed
        // until the user opens it.
        QCOMPARE(offers->count(), 2);

        // Opened, it shows in its window and leaves the list.
        controller->recvNextEvent();
        // Opening the event brings the windows back to q. The list and the queue must follow,
        // leaving only member(q + 2) waiting and no file event.
        QVERIFY(KivoraTest::waitUntil([&] { return int(offerWindows().size()) == q; }, 20000));
        QVERIFY(KivoraTest::waitUntil([&] { return listed() == QStringList { member(q + 2) }; }, 20000));
        QVERIFY(alice->eventQueue()->eventsOfKind(KivEvent::File).isEmpty());
    }
};

KIVORA_TEST(StrangerOffersServerTest)

#include "tst_strangeroffers_server.moc"
