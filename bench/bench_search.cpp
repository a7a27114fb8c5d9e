// A large directory answer in the search dialog: a slixmpp directory component of the
// private prosody answers a data-form search with N users of five fields each; the figures
// are the time until the dialog's table is filled and sized (from the Search click and
// from the moment the component sent the answer), the longest stall of the GUI thread
// meanwhile, and the memory the results added.
// Run by hand: bin/bench_search [count]   (default 10000)
#include "arrivalwatch.h"
#include "processmemory.h"
#include "windowregistry.h"
#include "windowsof.h"

#include <busywidget.h>
#include <client.h>
#include <kivaccount.h>
#include <prosodyserver.h>
#include <scriptedcomponent.h>
#include <searchdlg.h>
#include <serverfixture.h>
#include <task.h>
#include <testenvironment.h>
#include <testwait.h>
#include <xdatawidget.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <cstdio>
#include <functional>

namespace {

// Python run by the ScriptedComponent, which has to supply ET, peer and xmpp. A "get" is answered
// with a form of one field, count; any other request has its first form value read as the number
// of users. Nicks run against the other columns: with 10000 users, user0 has nick10000 and
// user9999 has nick1. The item of user1234 takes 284 bytes, so 10000 users make about 2.8 MB.
// "sending" goes out once the XML is built and parsed, so the time to build it is not in the
// figure counted from there.
const char directoryScript[] = R"(
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

FORM = """<query xmlns="jabber:iq:search"><x xmlns="jabber:x:data" type="form">
  <field type="text-single" var="count" label="How many"/></x></query>"""
FIELDS = ("jid", "nick", "first", "last", "email")

def search(iq):
    reply = iq.reply(clear=True)
    if iq["type"] == "get":
        reply.xml.append(ET.fromstring(FORM))
        reply.send()
        return
    count = int(iq.xml.find(".//{jabber:x:data}value").text)
    reported = "".join('<field var="%s" label="%s"/>' % (f, f.title()) for f in FIELDS)
    items = []
    for i in range(count):
        values = ("user%d@example.org" % i, "nick%d" % (count - i), "First%d" % i, "Last%d" % i, "mail%d@example.org" % i)
        items.append("<item>%s</item>" % "".join('<field var="%s"><value>%s</value></field>' % (f, v)
                                                  for f, v in zip(FIELDS, values)))
    xml = ('<query xmlns="jabber:iq:search"><x xmlns="jabber:x:data" type="result"><reported>%s</reported>%s</x></query>'
           % (reported, "".join(items)))
    reply.xml.append(ET.fromstring(xml))
    peer.emit("sending", {"bytes": len(xml)})
    reply.send()

xmpp.register_handler(Callback("search", MatchXPath("{jabber:component:accept}iq/{jabber:iq:search}query"), search))
)";

// Makes the real search dialog when the account asks for a search window; main installs it before
// calling actionSearch().
class SearchWindows : public WindowRegistry::Maker {
public:
    QWidget *createSearchWindow(KivAccount *account, const XMPP::Jid &jid) override
    {
        return new SearchDlg(jid, account);
    }
};

} // namespace

// Returns 0 when the table was filled, 1 when the set-up failed and 2 when the rows did not all
// appear in time.
int main(int argc, char **argv)
{
    // Declared first and so destroyed last, after the objects below that may still use the data
    // directory.
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCA::Initializer qca;
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;

    KivoraTest::ServerFixture fixture;
    const QString secret = QStringLiteral("kivora-bench-secret");
    fixture.server()->addExternalComponent(QStringLiteral("directory"), secret);
    fixture.server()->logInfoOnly();
    // Prosody takes at most 512 KiB from a component at once: the answer is larger.
    fixture.server()->setConfigOption(
        QStringLiteral("component_stanza_size_limit"), QStringLiteral("16 * 1024 * 1024"));
    const QString error = fixture.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    KivoraTest::ScriptedComponent directory(*fixture.server());
    if (!directory.start(QStringLiteral("directory"), secret, QString::fromUtf8(directoryScript)))
        return 1;
    fixture.newContactList();
    SearchWindows windows;
    fixture.environment()->windows.setMaker(&windows);
    KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("bench")));
    if (!account) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    const XMPP::Jid service(directory.jid());
    account->actionSearch(service);
    SearchDlg *dialog = KivoraTest::windowOf<SearchDlg>(account, service);
    // The button becoming enabled is taken as the sign that the directory's form has arrived, so
    // its field can be looked up next.
    if (!dialog || !KivoraTest::waitUntil([dialog] { return dialog->searchButton()->isEnabled(); }, 10000)) {
        std::fprintf(stderr, "no search form\n");
        return 1;
    }
    auto *field = dialog->dataFormWidget()->findChild<QLineEdit *>(QStringLiteral("count"));
    field->setText(QString::number(count));

    // The GUI thread's stalls: the longest gap between ticks of a timer that asks for 5 ms.
    QElapsedTimer clock;
    // All the moments below are read from this one clock, so they can be subtracted from each
    // other; -1 means not reached yet.
    clock.start();
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    qint64 sentAt = -1;
    qint64 filledAt = -1;
    QTimer ticks;
    // The dialog's own stalls, from the moment the client has parsed the answer.
    qint64 longestDialogStall = 0;
    qint64 arrivedAt = -1;
    // A tick comes late when the GUI thread was busy. With ticks at 100 and 340 ms and the answer
    // parsed at 150, the whole stall is 240 ms and the dialog's share 340 - 150 = 190.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = qMax(longestStall, now - lastTick);
        if (arrivedAt >= 0 && filledAt < 0)
            longestDialogStall = qMax(longestDialogStall, now - qMax(lastTick, arrivedAt));
        lastTick = now;
        // Set after the stalls are updated, so the tick that finds the full table still counts the
        // gap in which it was filled.
        if (filledAt < 0 && dialog->results()->topLevelItemCount() == count)
            filledAt = now;
    });
    QObject::connect(
        &directory, &KivoraTest::ScriptedProcess::eventReceived, [&](const QString &name, const QJsonObject &) {
            // Only the first event counts, and the time is that of its handling here, which can be
            // later than its sending.
            if (name == QLatin1String("sending") && sentAt < 0)
                sentAt = clock.elapsed();
        });

    // Peak and starting memory are taken just before the search, so the set-up does not raise the
    // reported peak.
    resetPeakRss();
    const long before = statusKiB("VmRSS:");
    long arrivedKiB = -1;
    // In place before the click, so that it is there when the answer comes; its two readings split
    // time and memory between parsing and the dialog's work.
    auto *watch = new ArrivalWatch(account->client()->rootTask(), service.full(), [&] {
        arrivedAt = clock.elapsed();
        arrivedKiB = statusKiB("VmRSS:");
    });
    ticks.start(5);
    const qint64 clickedAt = clock.elapsed();
    // Without this the first tick would count the time since the clock started as a stall.
    lastTick = clickedAt;
    dialog->searchButton()->click();
    // The wait has to keep the event loop running, since the ticks that set filledAt come from it.
    const bool filled = KivoraTest::waitUntil([&] { return filledAt >= 0; }, 120000);
    ticks.stop();
    const long after = statusKiB("VmRSS:");

    std::printf("rows: %d of %d in %d columns\n", dialog->results()->topLevelItemCount(), count,
        dialog->results()->columnCount());
    std::printf("search click to filled table: %lld ms\n", (long long)(filledAt - clickedAt));
    if (sentAt >= 0)
        std::printf("answer sent by the directory to filled table: %lld ms\n", (long long)(filledAt - sentAt));
    if (arrivedAt >= 0) {
        std::printf("answer parsed by the client to filled table: %lld ms\n", (long long)(filledAt - arrivedAt));
        // The two parts add up to the total printed last: 100000 KiB before, 130000 at arrival and
        // 150000 after give 30000 and 20000, together 50000.
        std::printf("memory added by the parsed answer: %ld KiB; by the dialog's results: %ld KiB\n",
            arrivedKiB - before, after - arrivedKiB);
    }
    std::printf("longest GUI-thread stall: %lld ms (%lld ms while the dialog filled its table)\n",
        (long long)longestStall, (long long)longestDialogStall);
    std::printf("memory added: %ld KiB (peak %ld KiB, %ld KiB before)\n", after - before, peakRssKiB(), before);
    // Both were made with the account or its client, so they go while the fixture still exists.
    delete watch;
    delete dialog;
    return filled ? 0 : 2;
}
