/*
 * Runs a call between two accounts in one process and drives both call windows by clicks, reading
 * progress back from their labels, buttons and message boxes. Each server-backed case takes a
 * fresh pair of accounts from the fixture; startCall then brings the caller to "Calling..." and
 * hands the callee's queued call to a second window. From there a case accepts, hangs up or
 * inspects the media session, polling because results arrive through the event loop. The device
 * watcher is one shared instance, so the devices must be set before the window that is to use them
 * is created. The duration cases need no call and check a static formatter.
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
#include "kivevent.h"
#include "kivoptions.h"
#include "privatepulseaudio.h"
#include "serverfixture.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

QString status(QWidget *dlg)
{
    return dlg->findChild<QLabel *>(QStringLiteral("lb_status"))->text();
}

QPushButton *button(QWidget *dlg, const char *name)
{
    return dlg->findChild<QPushButton *>(QLatin1String(name));
}

// Saves a picture of the widget into the directory named by KIVORA_BUILD_DIR. The result of the
// save is not checked, so a picture that cannot be written does not fail a case.
void grabTo(QWidget *widget, const QString &name)
{
    widget->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QLatin1Char('/') + name);
}

// Returns the call held by the first queued call event, or null when none is queued. The call is
// taken out of its event before the event leaves the queue; the local list keeps the event pointer
// valid in between.
AvCall *takeQueuedCall(KivAccount *account)
{
    const QList<KivEvent::Ptr> events = account->eventQueue()->eventsOfKind(KivEvent::AvCall);
    if (events.isEmpty())
        return nullptr;
    AvCall *call = qobject_cast<AvCall *>(static_cast<AvCallEvent *>(events.first().data())->takeAvCall());
    account->eventQueue()->dequeue(events.first());
    return call;
}

// Samples a grid of every seventh pixel and stops at the first one that differs from the top left
// corner. A 320 by 240 image is read at x 0 to 315 and y 0 to 238, so a detail lying between grid
// points goes unnoticed. The image must have at least one pixel.
bool nonUniform(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace

// The call window of both ends of a call between two accounts, driven by clicks.
class CallDlgServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Started once before the first case and stopped after the last, so the cases share it.
    DeliveredMediaPlugin media;

    // Opens the caller's window with the devices the plug-in reported, presses Call and
    // opens the callee's window on the queued call with its own devices.
    bool startCall(KivAccount *a, KivAccount *b, bool video, int bandwidthIndex, QPointer<CallDlg> *caller,
        QPointer<CallDlg> *callee)
    {
        // An empty last argument leaves the audio call without a video device.
        MediaDeviceWatcher::instance()->setDevices(QStringLiteral("test:tone-440"), QStringLiteral("test:null"),
            video ? QStringLiteral("test:bars") : QString());
        *caller = new CallDlg(a);
        (*caller)->setAttribute(Qt::WA_DeleteOnClose);
        (*caller)->setOutgoing(b->client()->jid().full());
        (*caller)->show();
        // This helper reports failure by returning false, since the QVERIFY and QCOMPARE macros
        // return without a value and do not fit a bool function. Callers wrap it in QVERIFY.
        if (status(*caller) != QLatin1String("Ready") || button(*caller, "pb_accept")->text() != QLatin1String("C&all"))
            return false;
        if (video) {
            auto *useVideo = (*caller)->findChild<QCheckBox *>(QStringLiteral("ck_useVideo"));
            // Clicked on its box: a check box takes clicks on its box and text only.
            QTest::mouseClick(useVideo, Qt::LeftButton, {}, QPoint(8, useVideo->height() / 2));
            // A click that missed the box would quietly leave an audio call, so the helper gives
            // up before a bandwidth is chosen.
            if (!useVideo->isChecked())
                return false;
            (*caller)->findChild<QComboBox *>(QStringLiteral("cb_bandwidth"))->setCurrentIndex(bandwidthIndex);
        }
        QTest::mouseClick(button(*caller, "pb_accept"), Qt::LeftButton);
        if (status(*caller) != QLatin1String("Calling..."))
            return false;
        // Waiting runs the event loop, which both accounts need in order to exchange the call. It
        // ends as soon as an event is queued, or fails after 15 seconds. It also guarantees that
        // takeQueuedCall below finds an event.
        if (!QTest::qWaitFor([b] { return !b->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(); }, 15000))
            return false;
        // Replaces the caller's devices in the shared watcher; this comes after Call was pressed
        // and before the callee's window exists.
        MediaDeviceWatcher::instance()->setDevices(QStringLiteral("test:tone-880"), QStringLiteral("test:null"),
            video ? QStringLiteral("test:bars") : QString());
        *callee = new CallDlg(b);
        (*callee)->setAttribute(Qt::WA_DeleteOnClose);
        (*callee)->setIncoming(takeQueuedCall(b));
        (*callee)->show();
        return true;
    }

    // Either account may be null, so cases check both before use. Loopback candidates are switched
    // on at both ends, because the two ends of the call run on the same machine.
    QPair<KivAccount *, KivAccount *> callingPair()
    {
        const auto pair = fixture.freshPair(QStringLiteral("da"), QStringLiteral("db"));
        if (pair.first && pair.second) {
            pair.first->avCallManager()->setLoopbackHostCandidates(true);
            pair.second->avCallManager()->setLoopbackHostCandidates(true);
        }
        return pair;
    }

private slots:
    void initTestCase()
    {
        // An empty string means a successful start; comparing instead of testing for emptiness
        // puts any returned text into the failure output.
        QCOMPARE(fixture.start(), QString());
        QCOMPARE(media.start(), QString());
    }
    void cleanupTestCase() { QVERIFY(media.stop()); }
    void init() { fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void acceptedCallRunsAndHangUpEndsBoth()
    {
        const auto [a, b] = callingPair();
        QVERIFY(a && b);
        // The windows delete themselves on closing, which clears these pointers; that is how the
        // case sees that a window has closed.
        QPointer<CallDlg> caller;
        QPointer<CallDlg> callee;
        QVERIFY(startCall(a, b, false, 1, &caller, &callee));
        QCOMPARE(status(callee), QStringLiteral("Accept call?"));
        QCOMPARE(callee->findChild<QLineEdit *>(QStringLiteral("le_to"))->text(), a->client()->jid().full());
        QVERIFY(!callee->findChild<QCheckBox *>(QStringLiteral("ck_useVideo"))->isChecked());
        grabTo(callee, QStringLiteral("calldlg-incoming.png"));

        QTest::mouseClick(button(callee, "pb_accept"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(caller), QStringLiteral("Call active"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(status(callee), QStringLiteral("Call active"), 15000);
        QCOMPARE(button(caller, "pb_reject")->text(), QStringLiteral("&Hang up"));
        QVERIFY(button(caller, "pb_accept")->isHidden());
        // Waiting for two successive values shows that the duration keeps counting rather than
        // being set once.
        QTRY_COMPARE_WITH_TIMEOUT(status(caller), QStringLiteral("Call duration: 00:01"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(status(caller), QStringLiteral("Call duration: 00:02"), 15000);

        // The side that hangs up closes without a further click, while the other side stays open
        // behind a message box until OK is pressed.
        QTest::mouseClick(button(caller, "pb_reject"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(caller.isNull(), 15000);
        // Assigned inside the polled condition, so the pointer that ends the wait is the one used
        // below.
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = callee->findChild<QMessageBox *>(QStringLiteral("callEnded"))) != nullptr, 15000);
        QCOMPARE(box->windowTitle(), QStringLiteral("Call is ended"));
        QCOMPARE(box->text(), QStringLiteral("Call was rejected or terminated."));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(callee.isNull(), 15000);
    }

    // Each row pairs a position in the bandwidth box with the sending limit expected from it:
    // position 0 gives 1000 and position 2 gives 160.
    void videoCallShowsRemoteVideoAtTheChosenBandwidth_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("kbps");
        QTest::newRow("high") << 0 << 1000;
        QTest::newRow("low") << 2 << 160;
    }
    void videoCallShowsRemoteVideoAtTheChosenBandwidth()
    {
        QFETCH(int, index);
        QFETCH(int, kbps);
        const auto [a, b] = callingPair();
        QVERIFY(a && b);
        QPointer<CallDlg> caller;
        QPointer<CallDlg> callee;
        QVERIFY(startCall(a, b, true, index, &caller, &callee));
        // The callee's box was never clicked, so its tick must come from the incoming call. On
        // failure the call's mode is printed.
        QVERIFY2(callee->findChild<QCheckBox *>(QStringLiteral("ck_useVideo"))->isChecked(),
            qPrintable(QString::number(callee->findChild<AvCall *>()->mode())));
        QTest::mouseClick(button(callee, "pb_accept"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(status(callee), QStringLiteral("Call active"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(status(caller), QStringLiteral("Call active"), 15000);

        auto *video = callee->findChild<KivMedia::VideoWidget *>();
        QVERIFY(video);
        QCOMPARE(video->minimumSize(), QSize(320, 240));
        // The check box must be gone from the window once the call is active.
        QVERIFY(!callee->findChild<QCheckBox *>(QStringLiteral("ck_useVideo")));
        // Active status can come before the first picture, so the widget is grabbed again until
        // its content is no longer one flat colour.
        QTRY_VERIFY_WITH_TIMEOUT(nonUniform(video->grab().toImage()), 15000);
        // Looked up by object name and read through a property, so the test needs no engine type.
        // The caller's session is used because the bandwidth was chosen there.
        QObject *engine
            = caller->findChild<AvCall *>()->mediaSession()->findChild<QObject *>(QStringLiteral("gstmedia-session"));
        QVERIFY(engine);
        QCOMPARE(engine->property("sendingBitrateLimit").toInt(), kbps);
        // Both rows would write the same file name, so one row saves it.
        if (index == 0)
            grabTo(callee, QStringLiteral("calldlg-video.png"));
        // Deleting the windows directly ends the case without hanging up or answering message
        // boxes.
        delete caller.data();
        delete callee.data();
    }

    void missingDevicesEndTheCallWithTheirMessage()
    {
        const auto [a, b] = callingPair();
        QVERIFY(a && b);
        // Cleared before the window is created. The empty values stay in the shared watcher, but
        // startCall sets its own devices each time.
        MediaDeviceWatcher::instance()->setDevices(QString(), QString(), QString());
        QPointer<CallDlg> caller = new CallDlg(a);
        caller->setAttribute(Qt::WA_DeleteOnClose);
        caller->setOutgoing(b->client()->jid().full());
        caller->show();
        QTest::mouseClick(button(caller, "pb_accept"), Qt::LeftButton);
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = caller->findChild<QMessageBox *>(QStringLiteral("callEnded"))) != nullptr, 15000);
        QCOMPARE(box->text(),
            QStringLiteral(
                "Cannot call without selecting a device.  Do you have a microphone?  Check the Kivora options."));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(caller.isNull(), 15000);
    }

    // The hour appears from 3600 seconds on: 3599 is 59 minutes 59 seconds and stays in two parts.
    // Hours do not roll over into days: 90061 is 25 times 3600 plus 61, giving 25:01:01.
    void durationShowsHoursPastTheHour_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 1 << QStringLiteral("00:01");
        QTest::newRow("last of the hour") << 3599 << QStringLiteral("59:59");
        QTest::newRow("an hour") << 3600 << QStringLiteral("1:00:00");
        QTest::newRow("a day and more") << 90061 << QStringLiteral("25:01:01");
    }
    void durationShowsHoursPastTheHour()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(CallDlg::durationText(seconds), text);
    }
};

KIVORA_TEST(CallDlgServerTest)
#include "tst_calldlg_server.moc"
