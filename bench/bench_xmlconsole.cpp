// The XML console with "Enable" ticked: N records of about 300 bytes reach an account's
// client as incoming and outgoing XML (through the ring into the shown console); the
// figures are records per second and the memory the console grew by, with the view
// capped at its kept records. Then one 1 MiB stanza on a single line: the time until it
// is shown, coloured and painted.
// Run by hand: bin/bench_xmlconsole [count]   (default 100000)
#include "processmemory.h"

#include <client.h>
#include <kivaccount.h>
#include <kivcontactlist.h>
#include <testenvironment.h>
#include <useraccount.h>
#include <xmlconsole.h>

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPlainTextEdit>

#include <cstdio>

namespace {

// Resident now, not the peak, so two readings subtracted give growth. If the field can't be read,
// both are -1 and the growth prints as 0.
long currentRssKiB()
{
    return statusKiB("VmRSS:");
}

// Picks the kind by i % 3 and writes i wherever %1 stands, so ids differ within a run: 3 gives
// presence "p3", 4 gives iq result "q4", 5 gives message "m5".
QString stanza(int i)
{
    if (i % 3 == 0)
        return QStringLiteral("<presence from=\"contact%1@example.org/desk\" to=\"me@example.org/kivora\" "
                              "id=\"p%1\"><show>away</show><status>In a meeting until three, back soon</status>"
                              "<c xmlns=\"http://jabber.org/protocol/caps\" hash=\"sha-1\" node=\"https://"
                              "kivora.example.org\" ver=\"QgayPKawpkPSDYmwT/WM94uAlu0=\"/></presence>")
            .arg(i);
    if (i % 3 == 1)
        return QStringLiteral("<iq type=\"result\" id=\"q%1\" from=\"example.org\" to=\"me@example.org/kivora\">"
                              "<query xmlns=\"http://jabber.org/protocol/disco#info\"><identity category=\"server\" "
                              "type=\"im\" name=\"Kivora test\"/><feature var=\"urn:xmpp:ping\"/></query></iq>")
            .arg(i);
    return QStringLiteral("<message type=\"chat\" from=\"contact%1@example.org/desk\" to=\"me@example.org\" id=\"m%1\">"
                          "<body>Here is the next line of our conversation, number %1, with a few words.</body>"
                          "<active xmlns=\"http://jabber.org/protocol/chatstates\"/></message>")
        .arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin while being constructed. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Line buffering brings each figure out as it is printed, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    auto *environment = new TestEnvironment;
    auto *contactList = new KivContactList(environment, environment);
    UserAccount record;
    record.id = QStringLiteral("bench");
    record.name = record.id;
    record.jid = QStringLiteral("me@example.org");
    auto *account = new KivAccount(record, contactList);
    auto *console = new XmlConsole(account);
    console->show();
    console->enableLogging();
    // The box is found by its object name, so renaming it in the console means changing it here
    // and in the loop below.
    console->findChild<QCheckBox *>(QStringLiteral("ck_sm"))->setChecked(true);
    QApplication::processEvents();

    // The texts are made before any clock starts, so formatting them doesn't count. They are plain
    // ASCII, so size() in characters is also their size in bytes.
    QStringList texts;
    qint64 bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        texts << stanza(i);
        bytes += texts.last().size();
    }
    std::printf("records: %d of %lld bytes on average; the view keeps %d\n", count, bytes / texts.size(),
        console->maximumRecords());

    // Two passes over the same records, first with the box ticked, then without. Memory is read
    // again after each clear(), so the second figure is growth beyond what the first pass left
    // resident.
    for (bool filtered : { false, true }) {
        console->clear();
        // Any unticked box makes the console read every record.
        console->findChild<QCheckBox *>(QStringLiteral("ck_sm"))->setChecked(!filtered);
        QApplication::processEvents();
        const long before = currentRssKiB();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i) {
            // The 1000 texts are reused in turn. As 1000 is even, a text keeps its direction:
            // record 1001 reuses text 1 and is outgoing both times.
            const QString &text = texts.at(i % texts.size());
            if (i % 2)
                emit account->client()->xmlOutgoing(text);
            else
                emit account->client()->xmlIncoming(text);
            // Lets the console's queued work run after records 499, 999 and so on, inside the
            // timed span. The call after the loop handles the rest when count is no multiple of
            // 500.
            if (i % 500 == 499)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        // At least 1 ms, because the rate divides by it: 100000 records in 2500 ms print as 40000
        // records/s.
        const qint64 ms = qMax<qint64>(1, timer.elapsed());
        std::printf("%s: %.0f records/s (%lld ms), memory +%.1f MB, %d records kept\n",
            filtered ? "filtered (SM unticked)" : "unfiltered", count * 1000.0 / ms, ms,
            (currentRssKiB() - before) / 1024.0, console->recordCount());
    }

    // The box is still unticked from the second pass, so the large stanza is measured with
    // filtering on.
    console->clear();
    QApplication::processEvents();
    const QString huge = QStringLiteral("<message from=\"contact@example.org/desk\" to=\"me@example.org\"><body>")
        + QString(1024 * 1024, QLatin1Char('k')) + QStringLiteral("</body></message>");
    QElapsedTimer timer;
    timer.start();
    emit account->client()->xmlIncoming(huge);
    // repaint() paints at once instead of scheduling an update, so painting falls within the
    // measured time. Events still queued run before the clock is read.
    console->findChild<QPlainTextEdit *>(QStringLiteral("te"))->viewport()->repaint();
    QApplication::processEvents();
    std::printf("one %lld KiB stanza on one line: shown, coloured and painted in %lld ms\n", qint64(huge.size() / 1024),
        timer.elapsed());

    // Reverse of the order they were made in: the account was built on the contact list, and that
    // on the environment.
    delete account;
    delete environment;
    return 0;
}
