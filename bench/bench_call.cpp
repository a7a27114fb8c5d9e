// Audio call figures, printed: two accounts on the private prosody call each other through
// their call windows with the GStreamer plug-in's test tones, once on loopback host
// candidates and once relayed only through coturn. For each: ICE connectivity (each
// agent's start to its RTP component connected), "C&all" to "Call active" on both sides,
// then over a run of 20 ms PCMU packets (5 s unless a length in seconds is given) the loss
// and the one-way delay of each packet, and the longest stall of the GUI thread with what
// it was spent on.
#include <avcall.h>
#include <avcallevent.h>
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

#include <ice176.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QHash>
#include <QtCore/QMetaEnum>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <time.h>

namespace {

// Prefixes the server account's id, so user "alice" becomes "bench-alice" and the two records keep
// distinct ids.
UserAccount record(KivoraTest::ProsodyServer *server, const QString &user)
{
    UserAccount account = KivoraTest::serverAccount(*server, user);
    account.id = QStringLiteral("bench-") + user;
    return account;
}

// The window must be alive and hold a label named lb_status, as the lookup is dereferenced
// unchecked. The waits in runCall therefore test their window pointers before asking.
QString status(QWidget *window)
{
    return window->findChild<QLabel *>(QStringLiteral("lb_status"))->text();
}

QPushButton *button(QWidget *window, const char *name)
{
    return window->findChild<QPushButton *>(QLatin1String(name));
}

// The clock starts on the first call, so a value means something only when compared with another
// from this function. Event ends, timer ticks and agent times all use it and can be set against
// each other.
qint64 nowUs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.nsecsElapsed() / 1000;
}

// Counts the calling thread's own processor time, so two readings can be subtracted only when both
// come from the same thread. A reading of 2 s and 500,000 ns gives 2,000,500.
qint64 threadCpuUs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The program waits in an event loop; QTest::qWait and qWaitFor sleep 10 ms between
// rounds, which would show up as stalls and as packet delay.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    // The condition is asked on every tick of about 1 ms, on the GUI thread, so it must be cheap.
    // It may also note times as it goes, as the wait for both calls to go active does.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // With the loop as the receiver, a timeout still pending when the wait ends early is dropped
    // together with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(1);
    loop.exec();
    // Asked once more, so a condition that came true just as the time ran out still counts.
    return done();
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Times each event the GUI thread dispatches from its loop, so that a stall has a name; and
// hands every new ICE agent to the watch below.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    // Only the outermost dispatch is timed: whatever a handler sends in turn is part of its own
    // time. Events sent directly from runCall, such as the mouse clicks, are outermost too,
    // because runCall is not itself running inside a handler.
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Comes before the depth test because an ICE agent may well be made inside another event's
        // handler, where the early return below would hide it.
        if (event->type() == QEvent::ChildAdded && onChild)
            onChild(static_cast<QChildEvent *>(event)->child());
        if (depth > 0 || !recording)
            return QApplication::notify(receiver, event);
        // Read before: the receiver may be gone afterwards.
        const char *className = receiver->metaObject()->className();
        // Three ancestors name a helper object's owner.
        const char *ancestors[3] = { nullptr, nullptr, nullptr };
        QObject *up = receiver->parent();
        for (int i = 0; i < 3 && up; ++i, up = up->parent())
            ancestors[i] = up->metaObject()->className();
        const QString objectName = receiver->objectName();
        const int type = event->type();
        ++depth;
        const qint64 started = nowUs();
        const bool result = QApplication::notify(receiver, event);
        const qint64 took = nowUs() - started;
        --depth;
        // The text is built only for events of 0.5 ms or more, or for a new longest one, which
        // keeps the cost of watching low. After a reset the first event qualifies even at 40 us,
        // since the longest is then 0.
        if (took >= 500 || took > longestUs) {
            // The key is null for a type the enum does not list, such as one registered at run
            // time; the number is printed instead. A timer event to an unnamed QTimer whose parent
            // is a plain QObject reads "QTimer in QObject, Timer".
            const char *typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
            QString what = QLatin1String(className);
            if (!objectName.isEmpty())
                what += QStringLiteral(" \"%1\"").arg(objectName);
            for (const char *ancestor : ancestors)
                if (ancestor)
                    what += QStringLiteral(" in ") + QLatin1String(ancestor);
            what += QStringLiteral(", ") + (typeName ? QLatin1String(typeName) : QString::number(type));
            if (took > longestUs) {
                longestUs = took;
                longestWhat = what;
            }
            // At most 64 entries are kept, the oldest dropped first, so a span has to be asked
            // about soon after it ends.
            recent.append({ started + took, took, what });
            if (recent.size() > 64)
                recent.removeFirst();
        }
        return result;
    }

    // The slowest events that ended within the span, with their times.
    QString slowestBetween(qint64 fromUs, qint64 toUs) const
    {
        QList<SlowEvent> within;
        // The start is excluded and the end included, so an event ending exactly on a tick belongs
        // to one span, not two. An event that began before the span but ended in it is listed with
        // its full length.
        for (const SlowEvent &e : recent)
            if (e.endUs > fromUs && e.endUs <= toUs)
                within.append(e);
        std::sort(
            within.begin(), within.end(), [](const SlowEvent &x, const SlowEvent &y) { return x.tookUs > y.tookUs; });
        QStringList parts;
        for (qsizetype i = 0; i < within.size() && i < 3; ++i)
            parts << QStringLiteral("%1 ms %2")
                         .arg(QString::number(double(within.at(i).tookUs) / 1000.0, 'f', 2), within.at(i).what);
        return parts.isEmpty() ? QStringLiteral("no single event over 0.5 ms") : parts.join(QStringLiteral("; "));
    }

    // The recent list is kept: its older entries ended before any span that a newly started watch
    // asks about.
    void startRecording()
    {
        longestUs = 0;
        longestWhat.clear();
        recording = true;
    }

    // Called while the child may still be under construction, so the receiver may keep the pointer
    // but must not yet rely on the child's real type.
    std::function<void(QObject *)> onChild;
    bool recording = false;
    qint64 longestUs = 0;
    QString longestWhat;

private:
    struct SlowEvent {
        qint64 endUs;
        qint64 tookUs;
        QString what;
    };
    QList<SlowEvent> recent;
    // Above zero while a timed dispatch is running.
    int depth = 0;
};

// The longest gap between ticks of a 1 ms timer, less the 1 ms, what the bench was doing
// then and the slowest events within it.
class StallWatch : public QObject {
public:
    // The application is held by plain pointer in the tick handler and must outlive the watch.
    explicit StallWatch(const TimedApplication *app)
    {
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this, app] {
            const qint64 now = nowUs();
            const qint64 cpu = threadCpuUs();
            // The first tick only sets the baseline. After that, ticks at 10,000 us and 18,500 us
            // are 8,500 us apart, which counts as a stall of 7,500 us.
            if (lastUs >= 0 && now - lastUs - 1000 > longestUs) {
                longestUs = now - lastUs - 1000;
                longestStep = step;
                // Lists only dispatches that have already ended, so the one delivering this very
                // tick is not among them.
                longestEvents = app->slowestBetween(lastUs, now);
                longestCpuUs = cpu - lastCpuUs;
            }
            lastUs = now;
            lastCpuUs = cpu;
        });
    }
    // Forgetting the last tick keeps the time before the start from being taken for a gap.
    void start()
    {
        longestUs = 0;
        lastUs = -1;
        timer.start(1);
    }
    QString step;
    qint64 longestUs = 0;
    QString longestStep;
    QString longestEvents;
    // What of the stall the thread spent running; the rest it waited or was not scheduled.
    qint64 longestCpuUs = 0;

private:
    QTimer timer;
    qint64 lastUs = -1;
    qint64 lastCpuUs = 0;
};

// Each ICE agent made during a call, in microseconds: when it was made (it starts at once),
// when every component had a working pair (media may flow) and when its RTP component's
// pair was finally selected.
struct AgentTimes {
    // In all three fields -1 stands for "not happened", which the first-time checks and the report
    // test for.
    qint64 madeUs = -1;
    qint64 connectedUs = -1;
    qint64 selectedUs = -1;
};

// Fills its list in the order the agents were made, and runCall relies on that order to tell the
// caller's from the callee's. The application has a single child hook, so only one watch can be
// active at a time.
class IceWatch : public QObject {
public:
    explicit IceWatch(TimedApplication *app)
        : app(app)
    {
        app->onChild = [this](QObject *child) {
            // The child is still being built: look at it on the next turn.
            const qint64 at = nowUs();
            // Becomes null if the child is destroyed before the queued call runs; the cast then
            // yields null and the child is skipped.
            QPointer<QObject> guard(child);
            // During ChildAdded the object is still only its base class, so a cast to Ice176 would
            // fail. The call is queued to this watch and so dropped if the watch goes first, and
            // the creation time is taken beforehand so that queueing does not shift it.
            QMetaObject::invokeMethod(
                this,
                [this, guard, at] {
                    auto *agent = qobject_cast<XMPP::Ice176 *>(guard.data());
                    // At activation the agent moves to the call's channel, a second time.
                    if (!agent || seen.contains(agent))
                        return;
                    seen.append(agent);
                    // The handlers keep an index rather than a reference, because a later append
                    // may move the list's storage.
                    const int index = int(agents.size());
                    agents.append({ at, -1, -1 });
                    // The signal may come again; only the first time is kept, here and for the
                    // selected pair below.
                    connect(agent, &XMPP::Ice176::readyToSendMedia, this, [this, index] {
                        if (agents[index].connectedUs < 0)
                            agents[index].connectedUs = nowUs();
                    });
                    connect(agent, &XMPP::Ice176::componentReady, this, [this, index](int component) {
                        if (component == 0 && agents[index].selectedUs < 0)
                            agents[index].selectedUs = nowUs();
                    });
                },
                Qt::QueuedConnection);
        };
    }
    // Clears the hook, which would otherwise call into a destroyed watch on the next child added.
    ~IceWatch() override { app->onChild = nullptr; }

    QList<AgentTimes> agents;

private:
    TimedApplication *app;
    // Guarded pointers turn null when an agent dies, so a new agent at the same address is not
    // taken for one already seen.
    QList<QPointer<QObject>> seen;
};

// Walks from the window to its call, then to the media session's child of a fixed name. The result
// is a plain QObject because the engine is reached only through its properties. Null at any stage
// gives null, and runCall then prints no packet figures.
QObject *engineOf(CallDlg *window)
{
    auto *call = window ? window->findChild<AvCall *>() : nullptr;
    return call && call->mediaSession() ? call->mediaSession()->findChild<QObject *>(QStringLiteral("gstmedia-session"))
                                        : nullptr;
}

// Takes the call out of the first queued event before removing that event, and returns it to be
// handed to the callee's window. The result is null when no call event is queued.
AvCall *takeQueuedCall(KivAccount *account)
{
    const QList<KivEvent::Ptr> events = account->eventQueue()->eventsOfKind(KivEvent::AvCall);
    if (events.isEmpty())
        return nullptr;
    auto *call = qobject_cast<AvCall *>(static_cast<AvCallEvent *>(events.first().data())->takeAvCall());
    account->eventQueue()->dequeue(events.first());
    return call;
}

QString milliseconds(qint64 us)
{
    return QString::number(double(us) / 1000.0, 'f', 2);
}

// Loss and one-way delay of the packets the sender stamped while timing was on.
void printDelays(const char *label, const char *direction, const QHash<int, qint64> &sent,
    const QHash<int, qint64> &arrived, double seconds)
{
    QList<qint64> delays;
    int lost = 0;
    // A packet counts as lost when its key was stamped as sent but has no arrival. Arrivals
    // without a send stamp are ignored, so packets sent before or after the timed span do not
    // distort the figures.
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        const auto at = arrived.constFind(it.key());
        if (at == arrived.cend())
            ++lost;
        else
            delays.append(at.value() - it.value());
    }
    std::sort(delays.begin(), delays.end());
    // Needs the sorted list. With 250 delays p50 reads index 125 and p99 index 247; the bound
    // keeps the index inside the list, and an empty list gives 0.
    const auto percentile = [&delays](int p) {
        return delays.isEmpty() ? qint64(0)
                                : delays.at(std::min<qsizetype>(delays.size() - 1, delays.size() * p / 100));
    };
    std::printf("%s: %s over %.1f s: %lld packets sent, %d lost; one-way delay p50 %s ms, p99 %s ms, max %s ms\n",
        label, direction, seconds, (long long)sent.size(), lost, qPrintable(milliseconds(percentile(50))),
        qPrintable(milliseconds(percentile(99))), qPrintable(milliseconds(delays.isEmpty() ? 0 : delays.last())));
}

// The candidate types the caller offered in its last session-initiate and in the
// transport-info that followed it in the same session.
QString offeredCandidates(KivAccount *caller)
{
    static const QRegularExpression candidateType(QStringLiteral("<candidate [^>]*type=\"([a-z]+)\""));
    static const QRegularExpression sidOf(QStringLiteral("sid=\"([^\"]+)\""));
    const QStringList sent = KivoraTest::ringTexts(caller, false);
    qsizetype initiate = -1;
    // Searched from the end because the same account places both calls, so an earlier call's offer
    // may still be in the list.
    for (qsizetype i = sent.size() - 1; i >= 0 && initiate < 0; --i)
        if (sent.at(i).contains(QLatin1String("session-initiate")))
            initiate = i;
    if (initiate < 0)
        return QStringLiteral("no session-initiate seen");
    const QString sid = sidOf.match(sent.at(initiate)).captured(1);
    const auto count = [](const QString &stanza, QMap<QString, int> *types) {
        for (auto it = candidateType.globalMatch(stanza); it.hasNext();)
            ++(*types)[it.next().captured(1)];
    };
    // The map is ordered by key, so two host candidates and one relay read "2 host, 1 relay".
    const auto text = [](const QMap<QString, int> &types) {
        QStringList parts;
        for (auto it = types.cbegin(); it != types.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
    };
    QMap<QString, int> inInitiate, later;
    count(sent.at(initiate), &inInitiate);
    // The session id is compared so that transport-info belonging to another session is not
    // counted.
    for (qsizetype i = initiate + 1; i < sent.size(); ++i)
        if (sent.at(i).contains(QLatin1String("transport-info")) && sidOf.match(sent.at(i)).captured(1) == sid)
            count(sent.at(i), &later);
    return QStringLiteral("session-initiate %1; transport-info after it %2").arg(text(inInitiate), text(later));
}

// Runs one whole call from opening the caller's window to closing the callee's. Both ends live on
// this one GUI thread, so a stall can come from either side's work. Both accounts must be logged
// in already. Returns false if the call never reaches the callee or does not go active on both
// sides.
bool runCall(TimedApplication *app, const char *label, KivAccount *a, KivAccount *b, int seconds)
{
    StallWatch stalls(app);
    // Must exist before the caller's window is opened, or the first agent could be missed and the
    // indexes used below would shift.
    IceWatch ice(app);
    QElapsedTimer step;
    QString slowestStep;
    qint64 slowestStepUs = 0;
    // Runs the work at once on this thread, names it for the stall watch and remembers the slowest
    // step of the call.
    const auto timeStep = [&](const QString &name, const std::function<void()> &work) {
        stalls.step = name;
        step.start();
        work();
        const qint64 took = step.nsecsElapsed() / 1000;
        if (took > slowestStepUs) {
            slowestStepUs = took;
            slowestStep = name;
        }
    };
    stalls.start();
    app->startRecording();
    // Gives the 1 ms timer its first ticks, since a stall is measured only from a tick already
    // seen.
    spinFor(20);
    MediaDeviceWatcher::instance()->setDevices(QStringLiteral("test:tone-440"), QStringLiteral("test:null"), QString());
    // The windows delete themselves on close, so they are held by guarded pointers and checked
    // before use in the waits.
    QPointer<CallDlg> caller;
    timeStep(QStringLiteral("opening the caller's window"), [&] {
        caller = new CallDlg(a);
        caller->setAttribute(Qt::WA_DeleteOnClose);
        // The full JID addresses the one resource the callee is logged in with.
        caller->setOutgoing(b->client()->jid().full());
        caller->show();
    });
    QElapsedTimer sinceCall;
    sinceCall.start();
    // The button has the same object name in both windows: here it places the call, in the
    // callee's window it answers.
    timeStep(QStringLiteral("clicking C&all"), [&] { QTest::mouseClick(button(caller, "pb_accept"), Qt::LeftButton); });
    stalls.step = QStringLiteral("waiting for the callee's event");
    if (!spinUntil([b] { return !b->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(); }, 15000)) {
        std::fprintf(stderr, "%s: the call never reached the callee\n", label);
        return false;
    }
    const qint64 offeredMs = sinceCall.elapsed();
    // Both ends share this one device watcher, so it is switched to the second tone only once the
    // caller's offer has arrived.
    MediaDeviceWatcher::instance()->setDevices(QStringLiteral("test:tone-880"), QStringLiteral("test:null"), QString());
    QPointer<CallDlg> callee;
    timeStep(QStringLiteral("opening the callee's window"), [&] {
        callee = new CallDlg(b);
        callee->setAttribute(Qt::WA_DeleteOnClose);
        callee->setIncoming(takeQueuedCall(b));
        callee->show();
    });
    QElapsedTimer sinceAccept;
    sinceAccept.start();
    // Taken from the same clock as the agent times, so it can be subtracted from them below; the
    // timer above cannot.
    const qint64 acceptUs = nowUs();
    timeStep(
        QStringLiteral("clicking Accept"), [&] { QTest::mouseClick(button(callee, "pb_accept"), Qt::LeftButton); });
    stalls.step = QStringLiteral("waiting for both calls to go active");
    // Filled in by the wait's condition, each at the first poll that sees the state, so about 1 ms
    // late at best. The wait also ends if either window disappears, leaving a -1 that is reported
    // as failure.
    qint64 callerActiveMs = -1, calleeActiveMs = -1, acceptToBothMs = -1;
    (void)spinUntil(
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
    std::printf("%s: candidates the caller offered: %s\n", label, qPrintable(offeredCandidates(a)));
    std::printf("%s: C&all to Call active: caller %lld ms, callee %lld ms (the callee's window opened %lld ms "
                "after C&all, its Accept clicked at once)\n",
        label, (long long)callerActiveMs, (long long)calleeActiveMs, (long long)offeredMs);
    std::printf("%s: callee's Accept to both calls active (ICE connectivity and session accept): %lld ms\n", label,
        (long long)acceptToBothMs);

    QObject *calling = engineOf(caller);
    QObject *answering = engineOf(callee);
    if (calling && answering) {
        // The counters run from before the timed span, so the earlier value is subtracted: 40
        // before and 290 after means 250 packets, which is 5 s at 20 ms each.
        const int sentBefore = calling->property("audioPacketsSent").toInt();
        const int receivedBefore = answering->property("audioPacketsReceived").toInt();
        const int gapsBefore = answering->property("audioSequenceGaps").toInt();
        for (QObject *engine : { calling, answering })
            engine->setProperty("packetTiming", true);
        stalls.step = QStringLiteral("the call carrying audio");
        QElapsedTimer run;
        run.start();
        spinFor(seconds * 1000);
        // The measured length is printed, as the loop may run a little longer than asked.
        const double ran = double(run.elapsed()) / 1000.0;
        // What was sent by now has a moment to arrive.
        const auto sendTimes = [](QObject *engine) {
            return engine->property("audioSendTimes").value<QHash<int, qint64>>();
        };
        // Send times are copied before the 200 ms of grace and arrival times after it. A packet
        // sent during the grace is therefore not in the sent list and cannot be counted as lost.
        const QHash<int, qint64> callerSent = sendTimes(calling);
        const QHash<int, qint64> calleeSent = sendTimes(answering);
        spinFor(200);
        const auto arrivalTimes = [](QObject *engine) {
            return engine->property("audioArrivalTimes").value<QHash<int, qint64>>();
        };
        const QHash<int, qint64> calleeArrived = arrivalTimes(answering);
        const QHash<int, qint64> callerArrived = arrivalTimes(calling);
        for (QObject *engine : { calling, answering })
            engine->setProperty("packetTiming", false);
        // Read after the grace, so these totals cover some 200 ms more than the send times do,
        // about 10 packets at 20 ms each.
        const int sent = calling->property("audioPacketsSent").toInt() - sentBefore;
        const int received = answering->property("audioPacketsReceived").toInt() - receivedBefore;
        const int gaps = answering->property("audioSequenceGaps").toInt() - gapsBefore;
        std::printf("%s: %.1f s of audio (give the seconds as the first argument, 60 for the full run): caller sent "
                    "%d packets, callee received %d, %d sequence gaps\n",
            label, ran, sent, received, gaps);
        printDelays(label, "caller to callee", callerSent, calleeArrived, ran);
        printDelays(label, "callee to caller", calleeSent, callerArrived, ran);
    } else {
        std::printf("%s: the media engines were not found, no packet figures\n", label);
    }

    // The caller's agent is made first; it cannot connect before the callee has accepted.
    if (ice.agents.size() >= 2 && ice.agents.at(0).connectedUs >= 0 && ice.agents.at(1).connectedUs >= 0) {
        const AgentTimes &out = ice.agents.at(0);
        const AgentTimes &in = ice.agents.at(1);
        // The pair may never be reported as selected although media flows, so that case has its
        // own text.
        const auto selected = [](const AgentTimes &t) {
            return t.selectedUs < 0 ? QStringLiteral("never")
                                    : milliseconds(t.selectedUs - t.madeUs) + QStringLiteral(" ms");
        };
        // The caller's time includes waiting for the answer. An agent made at 10,000 us and
        // connected at 75,000 us, with Accept at 60,000 us, prints 65.00 ms, of which 50.00 ms
        // came before the Accept.
        std::printf("%s: ICE connectivity, agent start to every component connected: callee %s ms (from its Accept "
                    "%s ms), caller %s ms, of which %s ms before the callee's Accept; RTP pair selected after "
                    "callee %s, caller %s\n",
            label, qPrintable(milliseconds(in.connectedUs - in.madeUs)),
            qPrintable(milliseconds(in.connectedUs - acceptUs)), qPrintable(milliseconds(out.connectedUs - out.madeUs)),
            qPrintable(milliseconds(std::max<qint64>(0, acceptUs - out.madeUs))), qPrintable(selected(in)),
            qPrintable(selected(out)));
    } else {
        std::printf("%s: ICE connectivity: the agents were not seen connecting\n", label);
    }
    timeStep(QStringLiteral("closing the caller's window (hang-up)"), [&] { delete caller.data(); });
    stalls.step = QStringLiteral("waiting for the callee's end");
    (void)spinUntil([&] { return callee.isNull() || status(callee) != QLatin1String("Call active"); }, 15000);
    // The callee's window may be gone by now; the guarded pointer is then null and the delete does
    // nothing.
    timeStep(QStringLiteral("closing the callee's window"), [&] { delete callee.data(); });
    // A stall is noticed only at the next tick, so the loop must turn once more for the closing
    // steps to be counted.
    spinFor(100);
    app->recording = false;
    // The three figures differ in kind: a stall may be many short events in a row, the single
    // event is one dispatch, and a step is work called directly by the bench, which need not be an
    // event at all.
    std::printf("%s: longest GUI-thread stall: %s ms (the thread ran %s ms of it), while %s (in it: %s); longest "
                "single event: %s ms, %s; slowest step the bench took itself: %s, %s ms\n",
        label, qPrintable(milliseconds(stalls.longestUs)), qPrintable(milliseconds(stalls.longestCpuUs)),
        qPrintable(stalls.longestStep), qPrintable(stalls.longestEvents), qPrintable(milliseconds(app->longestUs)),
        qPrintable(app->longestWhat), qPrintable(slowestStep), qPrintable(milliseconds(slowestStepUs)));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    // The environment is set before the application object is built, because Qt chooses its
    // platform plug-in at that point. The data directory is temporary and goes away with the
    // variable above.
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, so the run then lasts one
    // second.
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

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
    // The plug-in is given its option and media hosts before it is enabled.
    qobject_cast<OptionAccessor *>(loader.instance())->attachOptionHost(&host);
    qobject_cast<KivMediaAccessor *>(loader.instance())->attachMediaHost(&host);
    if (!plugin->enable()) {
        std::fprintf(stderr, "gstmedia could not be enabled\n");
        return 1;
    }

    auto *environment = new TestEnvironment;
    new ContactUpdatesManager(environment);
    auto *contactList = new KivContactList(environment, environment);
    auto *alice = new KivAccount(record(&server, QStringLiteral("alice")), contactList);
    auto *bob = new KivAccount(record(&server, QStringLiteral("bob")), contactList);
    alice->setStatus(XMPP::Status(XMPP::Status::Online));
    bob->setStatus(XMPP::Status(XMPP::Status::Online));
    // Both must be online first, because runCall takes the callee's full JID as the address to
    // call.
    if (!spinUntil([&] { return alice->isAvailable() && bob->isAvailable(); }, 30000)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    for (KivAccount *account : { alice, bob })
        account->avCallManager()->setLoopbackHostCandidates(true);

    bool ok = runCall(&app, "loopback host candidates", alice, bob, seconds);
    // Both accounts relay only through their own TURN server, as ".stun-onlymyturn" asks.
    for (KivAccount *account : { alice, bob }) {
        // A copy of the account's settings is changed and then handed back to the account as a
        // whole.
        UserAccount settings = account->userAccount();
        settings.stunHost = QStringLiteral("%1:%2").arg(turn.host()).arg(turn.port());
        settings.stunUsername = turn.userName();
        settings.stunPassword = turn.password();
        settings.stunOnlyMyTurn = true;
        account->setUserAccount(settings);
    }
    // The call stands to the left of the "and", so the relayed run takes place even when the first
    // one failed.
    ok = runCall(&app, "relay only, coturn", alice, bob, seconds) && ok;

    // The accounts are deleted before the environment their contact list was built on, and the
    // plug-in is disabled only after both are gone.
    delete alice;
    delete bob;
    delete environment;
    plugin->disable();
    return ok ? 0 : 1;
}
