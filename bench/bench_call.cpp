// Audio call figures, printed: two accounts on the private prosody call each other through
// their call windows with the GStreamer plug-in's test tones, on loopback host candidates
// and with coturn offered as relay. For each: "C&all" to "Call active" on both sides,
// the callee's accept to both calls activated, then the 20 ms PCMU packets of a run
// (10 s unless a length in seconds is given) and the longest stall of the GUI thread.
#include <avcall.h>
#include <calldlg.h>
#include <client.h>
#include <contactupdatesmanager.h>
#include <eventqueue.h>
#include <interfaces/kivplugin.h>
#include <interfaces/pluginaccessors.h>
#include <kivaccount.h>
#include <kivcontactlist.h>
#include <kivevent.h>
#include <mediahostdouble.h>
#include <privatepulseaudio.h>
#include <prosodyserver.h>
#include <serveraccount.h>
#include <serversession.h>
#include <testenvironment.h>
#include <turnserver.h>
#include <useraccount.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdio>

namespace {

UserAccount record(KivoraTest::ProsodyServer *server, const QString &user)
{
    UserAccount account = KivoraTest::serverAccount(*server, user);
    account.id = QStringLiteral("bench-") + user;
    return account;
}

QString status(QWidget *window)
{
    return window->findChild<QLabel *>(QStringLiteral("lb_status"))->text();
}

QPushButton *button(QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QLatin1String(name));
}

// The longest gap between ticks of a 5 ms timer, less the 5 ms.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this] {
            if (since.isValid())
                longestMs = std::max(longestMs, since.elapsed() - 5);
            since.start();
        });
    }
    void start()
    {
        longestMs = 0;
        since.invalidate();
        timer.start(5);
    }
    qint64 longestMs = 0;

private:
    QTimer timer;
    QElapsedTimer since;
};

QObject *engineOf(CallDlg *window)
{
    auto *call = window ? window->findChild<AvCall *>() : nullptr;
    return call && call->mediaSession() ? call->mediaSession()->findChild<QObject *>(QStringLiteral("gstmedia-session"))
                                        : nullptr;
}

AvCall *takeQueuedCall(KivAccount *account)
{
    const QList<KivEvent::Ptr> events = account->eventQueue()->eventsOfKind(KivEvent::AvCall);
    if (events.isEmpty())
        return nullptr;
    auto *call = qobject_cast<AvCall *>(static_cast<AvCallEvent *>(events.first().data())->takeAvCall());
    account->eventQueue()->dequeue(events.first());
    return call;
}

bool runCall(const char *label, KivAccount *a, KivAccount *b, int seconds)
{
    StallWatch stalls;
    stalls.start();
    MediaDeviceWatcher::instance()->setDevices(QStringLiteral("test:tone-440"), QStringLiteral("test:null"), QString());
    QPointer<CallDlg> caller = new CallDlg(a);
    caller->setAttribute(Qt::WA_DeleteOnClose);
    caller->setOutgoing(b->client()->jid().full());
    caller->show();
    QElapsedTimer sinceCall;
    sinceCall.start();
    QTest::mouseClick(button(caller, "pb_accept"), Qt::LeftButton);
    if (!QTest::qWaitFor([b] { return !b->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(); }, 15000)) {
        std::fprintf(stderr, "%s: the call never reached the callee\n", label);
        return false;
    }
    const qint64 offeredMs = sinceCall.elapsed();
    MediaDeviceWatcher::instance()->setDevices(QStringLiteral("test:tone-880"), QStringLiteral("test:null"), QString());
    QPointer<CallDlg> callee = new CallDlg(b);
    callee->setAttribute(Qt::WA_DeleteOnClose);
    callee->setIncoming(takeQueuedCall(b));
    callee->show();
    QElapsedTimer sinceAccept;
    sinceAccept.start();
    QTest::mouseClick(button(callee, "pb_accept"), Qt::LeftButton);
    qint64 callerActiveMs = -1, calleeActiveMs = -1, acceptToBothMs = -1;
    (void)QTest::qWaitFor(
        [&] {
            if (callerActiveMs < 0 && caller && status(caller) == QLatin1String("Call active"))
                callerActiveMs = sinceCall.elapsed();
            if (calleeActiveMs < 0 && callee && status(callee) == QLatin1String("Call active"))
                calleeActiveMs = sinceCall.elapsed();
            const bool both = callerActiveMs >= 0 && calleeActiveMs >= 0;
            if (both && acceptToBothMs < 0)
                acceptToBothMs = sinceAccept.elapsed();
            return both || !caller || !callee;
        },
        20000);
    if (callerActiveMs < 0 || calleeActiveMs < 0) {
        std::fprintf(stderr, "%s: the call did not go active\n", label);
        return false;
    }
    std::printf("%s: C&all to Call active: caller %lld ms, callee %lld ms (the callee's window opened %lld ms "
                "after C&all, its Accept clicked at once)\n",
        label, (long long)callerActiveMs, (long long)calleeActiveMs, (long long)offeredMs);
    std::printf("%s: callee's Accept to both calls active (ICE connectivity and session accept): %lld ms\n", label,
        (long long)acceptToBothMs);

    QObject *sending = engineOf(caller);
    QObject *receiving = engineOf(callee);
    if (sending && receiving) {
        const int sentBefore = sending->property("audioPacketsSent").toInt();
        const int receivedBefore = receiving->property("audioPacketsReceived").toInt();
        const int gapsBefore = receiving->property("audioSequenceGaps").toInt();
        QTest::qWait(seconds * 1000);
        const int sent = sending->property("audioPacketsSent").toInt() - sentBefore;
        const int received = receiving->property("audioPacketsReceived").toInt() - receivedBefore;
        const int gaps = receiving->property("audioSequenceGaps").toInt() - gapsBefore;
        std::printf("%s: %d s of audio (shorter than 60 s; give the seconds as the first argument): %d packets "
                    "sent, %d received, %d sequence gaps\n",
            label, seconds, sent, received, gaps);
    } else {
        std::printf("%s: the media engines were not found, no packet figures\n", label);
    }
    std::printf("%s: one-way delay: not measured, the plug-in's counters carry no packet timestamps\n", label);

    delete caller.data();
    (void)QTest::qWaitFor([&] { return callee.isNull() || status(callee) != QLatin1String("Call active"); }, 15000);
    delete callee.data();
    std::printf("%s: longest GUI-thread stall: %lld ms\n", label, (long long)stalls.longestMs);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;

    KivoraTest::PrivatePulseAudio pulse;
    if (!KivoraTest::PrivatePulseAudio::programAvailable() || !pulse.start()) {
        std::fprintf(stderr, "pulseaudio: %s\n", qPrintable(pulse.errorString()));
        return 1;
    }
    KivoraTest::ProsodyServer server({ QStringLiteral("alice"), QStringLiteral("bob") });
    server.logInfoOnly();
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    KivoraTest::installTestCa(server);
    KivoraTest::TurnServer turn;
    turn.setLongTermUser(true);
    if (!turn.start(&error)) {
        std::fprintf(stderr, "coturn: %s\n", qPrintable(error));
        return 1;
    }

    MediaHostDouble host;
    QPluginLoader loader(QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR "/libgstmedia.so"));
    auto *plugin = qobject_cast<KivPlugin *>(loader.instance());
    if (!plugin) {
        std::fprintf(stderr, "gstmedia: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    qobject_cast<OptionAccessor *>(loader.instance())->attachOptionHost(&host);
    qobject_cast<KivMediaAccessor *>(loader.instance())->attachMediaHost(&host);
    if (!plugin->enable()) {
        std::fprintf(stderr, "gstmedia could not be enabled\n");
        return 1;
    }

    auto *environment = new TestEnvironment;
    new ContactUpdatesManager(environment);
    auto *contactList = new KivContactList(environment, environment);
    auto *alice = new KivAccount(record(&server, QStringLiteral("alice")), contactList, nullptr);
    auto *bob = new KivAccount(record(&server, QStringLiteral("bob")), contactList, nullptr);
    alice->setStatus(XMPP::Status(XMPP::Status::Online));
    bob->setStatus(XMPP::Status(XMPP::Status::Online));
    if (!QTest::qWaitFor([&] { return alice->isAvailable() && bob->isAvailable(); }, 30000)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    for (KivAccount *account : { alice, bob })
        account->avCallManager()->setLoopbackHostCandidates(true);

    bool ok = runCall("loopback host candidates", alice, bob, seconds);
    for (KivAccount *account : { alice, bob })
        account->avCallManager()->setStunRelayUdpService(turn.host(), turn.port(), turn.userName(), turn.password());
    ok = runCall("coturn offered as relay (the pair chosen may still be host)", alice, bob, seconds) && ok;

    delete alice;
    delete bob;
    delete environment;
    plugin->disable();
    return ok ? 0 : 1;
}
