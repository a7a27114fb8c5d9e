// Corrections of one message with its chat open, as the running program meets them:
// alice's profile session (the plain chat window, history, the conversation) against the
// private prosody of tests/support, and bob, a second account of the session, who writes
// some lines and then corrects his last message N times, in rounds of 100, each
// correction naming the one before (or, with "first", the first message). The figures:
// the GUI thread's time per correction and the wall time per round for the first hundred
// and the last, the chat's document, and the process's memory before, at its peak, after
// and once the window is closed.
// Run by hand: bin/bench_corrections [count] [lines before] [first]   (default 5000 500)
#include "processmemory.h"
#include "serversession.h"

#include <QtCore/QMimeData>

#include <client.h>
#include <kivaccount.h>
#include <kivchatdlg.h>
#include <kivcon.h>
#include <kivcontactlist.h>
#include <profiles.h>
#include <programdirs.h>
#include <prosodyserver.h>
#include <serveraccount.h>
#include <tabbablewidget.h>
#include <useraccount.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

#include <cstdio>
#include <ctime>

namespace {

// CPU time of the calling thread, in microseconds.
qint64 threadCpuMicroseconds()
{
    // Time the thread spends asleep in an event wait is not counted, so a difference of two
    // readings is work done and not waiting.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // The seconds are widened to qint64 before the multiplication, and the nanoseconds are cut to
    // whole microseconds: 2 s and 345,678 ns give 2,000,345.
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The id gets a "bench-" prefix while the name stays the bare user name, so alice and bob have
// distinct ids within the one session.
UserAccount record(KivoraTest::ProsodyServer &server, const QString &user)
{
    UserAccount account = KivoraTest::serverAccount(server, user);
    account.id = QStringLiteral("bench-") + user;
    account.name = user;
    return account;
}

double mib(long kib)
{
    return kib / 1024.0;
}

// The figures of one round of 100 corrections. The CPU time is an average per correction, the wall
// time is for the whole round, so the two cannot be compared directly.
struct Round {
    double cpuMsPerCorrection = 0;
    double wallMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    // Both variables have to be set before QApplication is built, since Qt picks its platform
    // plugin in that constructor.
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Rounded down to whole rounds of 100, and never below one round: 250 becomes 200, while 50 or
    // a word that is no number becomes 0 and is raised to 100.
    const int count = argc > 1 ? qMax(100, QString::fromLocal8Bit(argv[1]).toInt() / 100 * 100) : 5000;
    const int linesBefore = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 500;
    const bool namingTheFirst = argc > 3 && QByteArray(argv[3]) == "first";

    KivoraTest::ProsodyServer server({ QStringLiteral("alice"), QStringLiteral("bob") });
    server.logInfoOnly();
    // Without these modules the server does no archiving, carbon copies, stream management or
    // client-state handling, so none of that enters the figures. The option has to be in place
    // before start().
    server.setConfigOption(QStringLiteral("modules_disabled"),
        QStringLiteral(
            "{ \"s2s\", \"s2s_auth_certs\", \"dialback\", \"mam\", \"carbons\", \"smacks\", \"csi_simple\" }"));
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    KivoraTest::installTestCa(server);
    const QString profile = QStringLiteral("bench");
    if (!createProfile(profile)) {
        std::fprintf(stderr, "cannot create the profile\n");
        return 1;
    }
    ProgramInfo::setActiveProfileName(profile);
    auto *controller = new KivCon;
    if (!controller->init()) {
        std::fprintf(stderr, "the session did not start\n");
        return 1;
    }
    // Both accounts live in this process and bob's stanzas are handed over on the GUI thread, so
    // the CPU figure holds his sending as well as alice's receiving and display.
    KivAccount *alice = controller->contactList()->createAccount(record(server, QStringLiteral("alice")));
    KivAccount *bob = controller->contactList()->createAccount(record(server, QStringLiteral("bob")));
    if (!KivoraTest::mutualContacts(alice, bob)) {
        std::fprintf(stderr, "alice and bob did not become contacts\n");
        return 1;
    }
    const XMPP::Jid bobJid(bob->jid().bare());
    // The QPointer turns null when the dialog is destroyed; the end of main relies on that to tell
    // whether the window really went away.
    QPointer<KivChatDlg> chat = qobject_cast<KivChatDlg *>(alice->openChat(bobJid, KivAccount::ActivateByUser));
    if (!chat || !QTest::qWaitForWindowExposed(chat->window())) {
        std::fprintf(stderr, "the chat window did not open\n");
        return 1;
    }
    // Answers the closing question in advance, so that close() at the end is not held up with
    // nobody there to reply.
    chat->setCloseConfirmation([] { return true; });
    auto *view = chat->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
    if (!view) {
        std::fprintf(stderr, "no chat view\n");
        return 1;
    }
    // Builds the plain text of the whole document at each call. The waits below poll it on the GUI
    // thread, so during a round its cost is part of the measured CPU time and grows with the
    // number of lines. It looks for a substring, which is why the numbered texts end in a full
    // stop: "number 1." is not found in "number 10.".
    const auto shows = [view](const QString &text) {
        return view->document()->toPlainText().contains(text);
    };
    // The stanza is put together as text without escaping, so id and body must be free of XML
    // markup characters. An empty 'replaces' makes an ordinary message; otherwise the stanza names
    // the id it corrects.
    const auto send = [&](const QString &id, const QString &body, const QString &replaces) {
        QString xml
            = QStringLiteral("<message type='chat' to='%1' id='%2'><body>%3</body>").arg(alice->jid().bare(), id, body);
        if (!replaces.isEmpty())
            xml += QStringLiteral("<replace xmlns='urn:xmpp:message-correct:0' id='%1'/>").arg(replaces);
        bob->client()->send(xml + QStringLiteral("</message>"));
    };

    for (int i = 0; i < linesBefore; ++i)
        send(QStringLiteral("line%1").arg(i), QStringLiteral("an earlier line, number %1.").arg(i), QString());
    // Only the last line is looked for, as the lines travel in order over one stream. With no
    // lines there is nothing to wait for, and the test of linesBefore skips the wait.
    if (linesBefore > 0
        && !QTest::qWaitFor([&] { return shows(QStringLiteral("number %1.").arg(linesBefore - 1)); }, 300000)) {
        std::fprintf(stderr, "the earlier lines did not show\n");
        return 1;
    }
    send(QStringLiteral("first"), QStringLiteral("the first version"), QString());
    if (!QTest::qWaitFor([&] { return shows(QStringLiteral("the first version")); }, 30000)) {
        std::fprintf(stderr, "the first message did not show\n");
        return 1;
    }
    // Lets work left from the setup run out, then restarts the peak, so that peak and baseline
    // belong to the corrections alone.
    QTest::qWait(500);
    resetPeakRss();
    const long before = statusKiB("VmRSS:");

    const int rounds = count / 100;
    QList<Round> measured;
    // Starts at the id of the message sent above, so the first correction has something to name.
    QString previous = QStringLiteral("first");
    bool allShown = true;
    // A round that times out is still measured and appended, then ends the loop.
    for (int round = 0; round < rounds && allShown; ++round) {
        QElapsedTimer wall;
        wall.start();
        const qint64 cpuBefore = threadCpuMicroseconds();
        QString last;
        // Round 2 sends fix200 to fix299 with the bodies numbered 201 to 300. The loop hands over
        // all hundred before the wait below starts polling.
        for (int i = round * 100; i < (round + 1) * 100; ++i) {
            const QString id = QStringLiteral("fix%1").arg(i);
            last = QStringLiteral("correction number %1.").arg(i + 1);
            // By default this forms a chain: fix0 replaces "first", fix1 replaces fix0, and so on.
            // With the "first" argument each correction names the original message instead.
            send(id, last, namingTheFirst ? QStringLiteral("first") : previous);
            previous = id;
        }
        allShown = QTest::qWaitFor([&] { return shows(last); }, 120000);
        Round figures;
        figures.wallMs = wall.nsecsElapsed() / 1e6;
        // Microseconds to milliseconds, then shared among the 100 corrections: 250,000 µs make 2.5
        // ms each. The polling in shows() is included.
        figures.cpuMsPerCorrection = (threadCpuMicroseconds() - cpuBefore) / 1000.0 / 100;
        measured.append(figures);
        if (round % 10 == 9)
            std::fprintf(stderr, "... %d corrections, %.2f ms of GUI time each in the last hundred\n",
                (round + 1) * 100, figures.cpuMsPerCorrection);
    }
    QTest::qWait(500);
    const long after = statusKiB("VmRSS:");
    const long peak = peakRssKiB();
    const int lines = view->document()->blockCount();
    const int formats = int(view->document()->allFormats().size());
    // Corrections that were added as new lines instead of replacing the old text would make this
    // count larger than one.
    const bool oneLine = view->document()->toPlainText().count(QStringLiteral("correction number")) == 1;

    std::printf("corrections: %d of one message after %d lines, each naming %s%s\n", count, linesBefore,
        namingTheFirst ? "the first" : "the one before", allShown ? "" : " (not all shown in time)");
    if (!measured.isEmpty()) {
        std::printf("GUI time per correction, the 1st to 100th: %.3f ms (the round took %.0f ms)\n",
            measured.first().cpuMsPerCorrection, measured.first().wallMs);
        std::printf("GUI time per correction, the %dth to %dth: %.3f ms (the round took %.0f ms)\n", count - 99, count,
            measured.last().cpuMsPerCorrection, measured.last().wallMs);
    }
    std::printf("chat document: %d blocks, %d formats, the corrected line %s\n", lines, formats,
        oneLine ? "shown once" : "not shown once");
    std::printf("memory: %.1f MiB before, %.1f MiB peak, %.1f MiB after\n", mib(before), mib(peak), mib(after));
    chat->window()->close();
    // Waiting runs the event loop, which a deletion posted by the close needs to take place. A
    // timeout changes only the wording of the memory line, not the exit code.
    const bool closed = QTest::qWaitFor([&chat] { return chat.isNull(); }, 5000);
    QTest::qWait(500);
    std::printf(
        "memory with the chat window %s: %.1f MiB\n", closed ? "closed" : "still open", mib(statusKiB("VmRSS:")));

    alice->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
    bob->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
    delete controller;
    // 0 when each round was shown in time, 2 when one was not; the setup failures above return 1.
    return allShown ? 0 : 2;
}
