/*
 * Runs voice calls between two accounts: alice lives in a started program with its windows, bob in
 * a separate contact list where the test drives his side by hand. Each test begins with
 * startPair(), which connects the two and leaves alice's event queue empty. It then starts a call
 * from one side, and follows it through the event queue of the called side and the text of alice's
 * call window. The accounts and the controller are shared members that cleanup() tears down after
 * each test, so no state carries over from one call to the next.
 */
#include "testregistry.h"

#include "avcall.h"
#include "avcallevent.h"
#include "calldlg.h"
#include "client.h"
#include "deliveredmediaplugin.h"
#include "eventqueue.h"
#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivconevents.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "privatepulseaudio.h"
#include "programstart.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// Hidden dialogs are left out, so a window that was closed but not yet deleted does not count as
// open. The tests rely on this when they compare the size with 1.
QList<CallDlg *> callWindows()
{
    QList<CallDlg *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dlg = qobject_cast<CallDlg *>(widget); dlg && !dlg->isHidden())
            found << dlg;
    }
    return found;
}

// Expects a window that has a label named lb_status; the result of the lookup is used directly.
QString status(QWidget *dlg)
{
    return dlg->findChild<QLabel *>(QStringLiteral("lb_status"))->text();
}

// The microphone the account's calls use from now on, as the call window hands it in.
void useAudioInput(KivAccount *account, const QString &input)
{
    // The settings are read, changed in one field and written back, so the other call settings of
    // the account stay as they were.
    CallSettings settings = account->avCallManager()->settings();
    settings.audioInputId = input;
    account->avCallManager()->setSettings(settings);
}

} // namespace

// The running program's call windows: opened from the chat window's Voice Call and from
// the incoming-call event, against a bare account that answers or calls.
class CallWindowServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    DeliveredMediaPlugin media;
    KivContactList *bareList = nullptr;
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;

    void startPair()
    {
        controller = KivoraTest::startProgram(QStringLiteral("callwindow"));
        QVERIFY(controller);
        // The account is created through the running program's own contact list, which is what
        // gives alice chat and call windows; bob's is built directly on bareList.
        alice = controller->contactList()->createAccount(fixture.record(fixture.freshUser(QStringLiteral("v"))));
        bob = new KivAccount(fixture.record(fixture.freshUser(QStringLiteral("v"))), bareList);
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
        alice->avCallManager()->setLoopbackHostCandidates(true);
        bob->avCallManager()->setLoopbackHostCandidates(true);
        // Being mutual contacts is not enough: alice must also have seen a resource of bob's,
        // since the call window is expected to complete his bare address to a full one.
        QVERIFY(KivoraTest::waitUntil(
            [this] { return !alice->find(XMPP::Jid(bob->jid().bare()))->userResourceList().isEmpty(); }, 10000));
        // Drops whatever connecting the two has queued, so that later checks on the queue see only
        // what the test itself causes.
        alice->eventQueue()->clear();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        QCOMPARE(media.start(), QString());
    }
    void cleanupTestCase() { QVERIFY(media.stop()); }
    void init() { bareList = fixture.newContactList(); }
    void cleanup()
    {
        // Call windows a test left open go first, while the controller and the accounts behind
        // them still exist.
        qDeleteAll(callWindows());
        delete controller;
        controller = nullptr;
        alice = nullptr;
        fixture.endCase();
        bareList = nullptr;
        bob = nullptr;
        KivOptions::reset();
    }

    void voiceCallFromTheChatWindowGoesActive()
    {
        startPair();
        // The devices are set before the window opens. The two sides use different tones, 440 here
        // and 880 for bob.
        MediaDeviceWatcher::instance()->setDevices(
            QStringLiteral("test:tone-440"), QStringLiteral("test:null"), QString());
        auto *chat = qobject_cast<KivChatDlg *>(alice->actionOpenChat(XMPP::Jid(bob->jid().bare())));
        QVERIFY(chat);
        auto *voice = chat->findChild<QToolButton *>(QStringLiteral("tb_voice"));
        QVERIFY(voice && voice->defaultAction());
        QCOMPARE(voice->defaultAction()->text(), QStringLiteral("Voice Call"));
        voice->defaultAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(callWindows().size(), 1, 10000);
        // A QPointer turns null when the dialog is deleted, which is how the end of this test sees
        // that the window is gone and not merely hidden.
        QPointer<CallDlg> window = callWindows().first();
        QCOMPARE(status(window), QStringLiteral("Ready"));
        // The bare contact is completed with its resource.
        QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("le_to"))->text(), bob->client()->jid().full());
        auto *call = window->findChild<QPushButton *>(QStringLiteral("pb_accept"));
        // The ampersand marks the keyboard mnemonic and is part of the button's text.
        QCOMPARE(call->text(), QStringLiteral("C&all"));
        QTest::mouseClick(call, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(!bob->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(), 15000);
        const KivEvent::Ptr event = bob->eventQueue()->eventsOfKind(KivEvent::AvCall).first();
        // takeAvCall() hands the call out of the event, and the test owns it from here on. If the
        // cast fails, the pointer is null and the next check stops the test.
        std::unique_ptr<AvCall> answer(qobject_cast<AvCall *>(static_cast<AvCallEvent *>(event.data())->takeAvCall()));
        QVERIFY(answer);
        // The spy is connected before the call is accepted, so it covers the call's whole active
        // life.
        QSignalSpy answerEnded(answer.get(), &AvCall::error);
        useAudioInput(bob, QStringLiteral("test:tone-880"));
        answer->accept(AvCall::Audio);
        QTRY_COMPARE_WITH_TIMEOUT(status(window), QStringLiteral("Call active"), 15000);

        // The same button ends a call that is already active: the window goes away and bob's side
        // reports the termination as an error.
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_reject")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
        QVERIFY(answerEnded.wait(15000));
        QCOMPARE(answer->errorText(), QStringLiteral("Call was rejected or terminated."));
    }

    void actionsMenuOffersTheVoiceCall()
    {
        startPair();
        MediaDeviceWatcher::instance()->setDevices(
            QStringLiteral("test:tone-440"), QStringLiteral("test:null"), QString());
        auto *chat = qobject_cast<KivChatDlg *>(alice->actionOpenChat(XMPP::Jid(bob->jid().bare())));
        QVERIFY(chat);
        chat->setCloseConfirmation([] { return true; });
        // A right click in the upper row, off the contact selector, opens the actions menu.
        auto *statusIcon = chat->findChild<QWidget *>(QStringLiteral("lb_status"));
        const QPoint at(statusIcon->width() / 2, statusIcon->height() / 2);
        // The event carries the same point twice, in the icon's own coordinates and in screen
        // coordinates, as Qt expects for a context menu.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, statusIcon->mapToGlobal(at));
        QApplication::sendEvent(statusIcon, &click);
        QMenu *menu = chat->findChild<QToolButton *>(QStringLiteral("tb_actions"))->menu();
        QTRY_COMPARE(QApplication::activePopupWidget(), menu);
        QStringList shown;
        // Separators become "-", so the comparison covers the grouping as well as the order: six
        // actions and two separators.
        for (QAction *action : menu->actions())
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(shown,
            (QStringList { QStringLiteral("Toggle Compact/Full Size"), QStringLiteral("Clear Chat Window"),
                QStringLiteral("-"), QStringLiteral("Voice Call"), QStringLiteral("OpenPGP"), QStringLiteral("-"),
                QStringLiteral("User Info"), QStringLiteral("Message History") }));
        QAction *voice = chat->chatAction(QStringLiteral("chat_voice"));
        QVERIFY(voice->isEnabled());
        // Clicking at the action's place in the open menu, instead of triggering it, also proves
        // that the entry can be reached with the mouse.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(voice).center());
        QTRY_COMPARE_WITH_TIMEOUT(callWindows().size(), 1, 10000);
        QCOMPARE(status(callWindows().first()), QStringLiteral("Ready"));
        QCOMPARE(callWindows().first()->findChild<QLineEdit *>(QStringLiteral("le_to"))->text(),
            bob->client()->jid().full());
    }

    void incomingCallEventOpensTheWindowAndADeadOneIsDropped()
    {
        startPair();
        useAudioInput(bob, QStringLiteral("test:tone-880"));
        // The test keeps ownership of the outgoing call until it returns, which is before
        // cleanup() deletes bob's account.
        std::unique_ptr<AvCall> outgoing(bob->avCallManager()->newOutgoingCall());
        outgoing->callPeer(alice->client()->jid(), AvCall::Audio, -1, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!alice->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(), 15000);
        controller->events()->openEvent(
            alice->eventQueue()->eventsOfKind(KivEvent::AvCall).first(), KivAccount::ActivateByUser);
        QTRY_COMPARE_WITH_TIMEOUT(callWindows().size(), 1, 10000);
        QCOMPARE(status(callWindows().first()), QStringLiteral("Accept call?"));
        // Opening the event has also taken it out of the queue, so the dead event below starts
        // from an empty one.
        QVERIFY(alice->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty());

        // What a queue read back after a restart holds: the event, without its call.
        const KivEvent::Ptr dead(new AvCallEvent(XMPP::Jid(bob->client()->jid()), nullptr, alice));
        alice->eventQueue()->enqueue(dead);
        controller->events()->openEvent(dead, KivAccount::ActivateByUser);
        QVERIFY(alice->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty());
        // The one window is still that of the live call; the event without a call left the queue
        // and opened none.
        QCOMPARE(callWindows().size(), 1);
    }
};

KIVORA_TEST(CallWindowServerTest)
#include "tst_callwindow_server.moc"
