#include "testregistry.h"

#include "voicecalldlg.h"
#include "voicecaller.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// Writes down what the window asks of the engine.
class RecordingCaller : public VoiceCaller {
public:
    void call(const XMPP::Jid &jid) override { asked << QStringLiteral("call ") + jid.full(); }
    void accept(const XMPP::Jid &jid) override { asked << QStringLiteral("accept ") + jid.full(); }
    void reject(const XMPP::Jid &jid) override { asked << QStringLiteral("reject ") + jid.full(); }
    void terminate(const XMPP::Jid &jid) override { asked << QStringLiteral("terminate ") + jid.full(); }

    // Requests in the order they were made, so a comparison of the whole list also catches an
    // extra or repeated one.
    QStringList asked;
};

// A full address with its resource; the window is expected to match on all of it.
const XMPP::Jid peer(QStringLiteral("juliet@example.org/balcony"));

QString statusOf(QWidget *dlg)
{
    return dlg->findChild<QLabel *>(QStringLiteral("lb_status"))->text();
}

// Names the enabled buttons in the fixed order of the list below, joined by spaces, whatever their
// order in the window. An incoming call gives "pb_accept pb_reject", and no enabled button gives
// an empty string.
QString enabledButtons(QWidget *dlg)
{
    QStringList names;
    for (const char *name : { "pb_hangup", "pb_accept", "pb_reject" }) {
        if (dlg->findChild<QPushButton *>(QLatin1String(name))->isEnabled())
            names << QLatin1String(name);
    }
    return names.join(QLatin1Char(' '));
}

} // namespace

// The older voice-call window against a recording engine.
class VoiceCallDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Escape is a key rather than a button name, and its row expects the same request and the same
    // closing as the reject button. Accepting keeps the window open, so that row goes on to the
    // hang-up steps.
    void incomingCallFlows_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("closed");
        QTest::newRow("reject") << QStringLiteral("pb_reject")
                                << QStringList { QStringLiteral("reject ") + peer.full() } << true;
        QTest::newRow("escape") << QStringLiteral("escape") << QStringList { QStringLiteral("reject ") + peer.full() }
                                << true;
        QTest::newRow("accept") << QStringLiteral("pb_accept")
                                << QStringList { QStringLiteral("accept ") + peer.full() } << false;
    }
    void incomingCallFlows()
    {
        QFETCH(QString, press);
        QFETCH(QStringList, asked);
        QFETCH(bool, closed);
        // Declared before the window and on the stack, so it outlives the window that holds its
        // address.
        RecordingCaller caller;
        QPointer<VoiceCallDlg> dlg = new VoiceCallDlg(peer, &caller);
        dlg->show();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Voice Call (juliet@example.org/balcony)"));
        // No button is enabled until the window is told which way the call goes.
        QCOMPARE(enabledButtons(dlg), QString());
        dlg->incoming();
        QCOMPARE(statusOf(dlg), QStringLiteral("Incoming Call"));
        QCOMPARE(enabledButtons(dlg), QStringLiteral("pb_accept pb_reject"));
        if (press == QLatin1String("escape"))
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg->findChild<QPushButton *>(press), Qt::LeftButton);
        QCOMPARE(caller.asked, asked);
        if (closed) {
            // The pointer clears once the window has been deleted, which may need a turn of the
            // event loop.
            QTRY_VERIFY(dlg.isNull());
            return;
        }
        QCOMPARE(statusOf(dlg), QStringLiteral("Accepting"));
        emit caller.in_progress(peer);
        QCOMPARE(statusOf(dlg), QStringLiteral("In progress"));
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("pb_hangup")), Qt::LeftButton);
        QCOMPARE(caller.asked.last(), QStringLiteral("terminate ") + peer.full());
        // One accept and one terminate: closing after the hang-up must not add a reject or a
        // second terminate.
        QCOMPARE(caller.asked.size(), 2);
        QTRY_VERIFY(dlg.isNull());
    }

    void reportsAboutOthersAreIgnoredAndAnEndDetaches()
    {
        RecordingCaller caller;
        QPointer<VoiceCallDlg> dlg = new VoiceCallDlg(peer, &caller);
        dlg->call();
        QCOMPARE(caller.asked, QStringList { QStringLiteral("call ") + peer.full() });
        QCOMPARE(statusOf(dlg), QStringLiteral("Calling"));
        QCOMPARE(enabledButtons(dlg), QStringLiteral("pb_hangup"));
        // The first address differs from the peer in its resource alone, the second in its user
        // alone. Neither may change the status, so a match on one part of the address would fail
        // here.
        emit caller.accepted(XMPP::Jid(QStringLiteral("juliet@example.org/garden")));
        emit caller.terminated(XMPP::Jid(QStringLiteral("romeo@example.org/balcony")));
        QCOMPARE(statusOf(dlg), QStringLiteral("Calling"));
        emit caller.accepted(peer);
        QCOMPARE(statusOf(dlg), QStringLiteral("Accepted"));
        emit caller.terminated(peer);
        QCOMPARE(statusOf(dlg), QStringLiteral("Terminated"));
        QCOMPARE(enabledButtons(dlg), QString());
        // Even a report about the right peer must be ignored once the call has ended.
        emit caller.accepted(peer);
        QCOMPARE(statusOf(dlg), QStringLiteral("Terminated"));
        // The engine ended the call itself: it is never asked to end it again.
        QCOMPARE(caller.asked.size(), 1);
        // The window stays open after the remote end, so the case deletes it while the recording
        // caller still exists.
        delete dlg.data();
    }
};

KIVORA_TEST(VoiceCallDlgTest)
#include "tst_voicecalldlg.moc"
