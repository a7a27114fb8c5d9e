// A flood of subscription requests from senders outside the roster, as the running
// program meets it: alice's profile session (windows, history, every new event opened at
// once) against the private prosody of tests/support, whose external component sends N
// requests from N different addresses in one go. The figures: the time until every
// request has arrived, the windows shown, the history written for the senders (rows and
// flat files), the contact entries, the process's memory (peak and at the end), then the
// memory with the list window open and the time to deny them all from it.
// Run by hand: bin/bench_strangers [requests]   (default 5000)
#include "processmemory.h"
#include "serversession.h"

#include <client.h>
#include <edbflatfile.h>
#include <edbsqlite.h>
#include <eventdlg.h>
#include <eventqueue.h>
#include <externalcomponent.h>
#include <historystore.h>
#include <kivaccount.h>
#include <kivcon.h>
#include <kivcontactlist.h>
#include <kivevent.h>
#include <kivoptions.h>
#include <memoryrosterstore.h>
#include <profiles.h>
#include <programdirs.h>
#include <prosodyserver.h>
#include <serveraccount.h>
#include <strangerrequests.h>
#include <useraccount.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <cstdio>

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;

    KivoraTest::ProsodyServer server({ QStringLiteral("alice") });
    server.logInfoOnly();
    KivoraTest::keepRostersInMemory(server);
    server.addExternalComponent(QStringLiteral("crowd"), QStringLiteral("crowd-secret"));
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
    KivOptions::instance()->setOption(QStringLiteral("options.ui.message.auto-popup"), true);
    UserAccount record = KivoraTest::serverAccount(server, QStringLiteral("alice"));
    record.id = QStringLiteral("bench-strangers");
    record.name = QStringLiteral("alice");
    KivAccount *alice = controller->contactList()->createAccount(record);
    alice->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
    if (!QTest::qWaitFor([alice] { return alice->isAvailable(); }, 30000)) {
        std::fprintf(stderr, "alice did not log in\n");
        return 1;
    }
    KivoraTest::ExternalComponent crowd(server, QStringLiteral("crowd"), QStringLiteral("crowd-secret"));
    if (!crowd.open(&error)) {
        std::fprintf(stderr, "component: %s\n", qPrintable(error));
        return 1;
    }
    auto *store = qobject_cast<EDBSqLite *>(controller->historyStore()->database());
    // The bench's own history entry, written below, is no sender's.
    const XMPP::Jid marker(QStringLiteral("marker@example.org"));
    const QString markerFile = QFileInfo(EDBFlatFile::fileNameForJid(store->historyDir(), marker)).fileName();
    const auto historyFiles = [store, markerFile] {
        QStringList files = QDir(store->historyDir()).entryList({ QStringLiteral("*.history") }, QDir::Files);
        files.removeAll(markerFile);
        return files.size();
    };
    const int filesBefore = historyFiles();
    QApplication::processEvents();
    resetPeakRss();
    const long rssBeforeKiB = statusKiB("VmRSS:");

    QByteArray stanzas;
    for (int i = 0; i < count; ++i) {
        stanzas += QStringLiteral("<presence from='s%1@%2' to='%3' type='subscribe'>"
                                  "<nick xmlns='http://jabber.org/protocol/nick'>Stranger %1</nick></presence>")
                       .arg(i)
                       .arg(crowd.domain(), alice->jid().bare())
                       .toUtf8();
    }
    int arrived = 0;
    QObject::connect(alice->client(), &XMPP::Client::subscription, [&arrived] { ++arrived; });
    QElapsedTimer clock;
    clock.start();
    crowd.send(stanzas);
    const bool all = QTest::qWaitFor([&arrived, count] { return arrived >= count; }, 600000);
    const qint64 arrivedMs = clock.elapsed();
    // What the flood set off settles: history writes, windows, queue saves.
    QTest::qWait(2000);
    // An entry of the bench's own, written the way the program writes one: once it is in
    // the store, so is everything the flood wrote before it, and a zero below is no write
    // still on its way.
    XMPP::Message note(alice->jid());
    note.setFrom(marker);
    note.setBody(QStringLiteral("marker"));
    alice->writeToHistory(marker, KivEvent::Ptr(new MessageEvent(note, alice)), EDB::ContactType::RosterContact);
    const bool historySettled = QTest::qWaitFor([&] { return store->eventCount(record.id, marker) > 0; }, 30000);

    int eventWindows = 0;
    int shownWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        ++shownWindows;
        if (qobject_cast<EventDlg *>(widget))
            ++eventWindows;
    }
    int entries = 0;
    for (int i = 0; i < count; ++i) {
        if (alice->find(XMPP::Jid(QStringLiteral("s%1@%2").arg(i).arg(crowd.domain()))))
            ++entries;
    }
    int rows = 0;
    for (const EDB::ContactEntry &entry : store->contactList(record.id, EDB::ContactType::RosterContact)) {
        if (entry.jid.domain() == crowd.domain())
            ++rows;
    }

    std::printf("requests: %d sent, %d arrived after %lld ms, %d in the strangers' list\n", count, arrived,
        (long long)arrivedMs, alice->strangerRequests()->count());
    std::printf("windows shown: %d, of which message windows: %d\n", shownWindows, eventWindows);
    std::printf("history: %d flat files written, senders with rows: %d%s\n", int(historyFiles() - filesBefore), rows,
        historySettled ? "" : " (the bench's own entry did not reach the store in 30 s)");
    std::printf("contact entries of the senders: %d, queued events: %d\n", entries, alice->eventQueue()->count());
    std::printf("memory: %.1f MB before, %.1f MB peak, %.1f MB at the end\n", rssBeforeKiB / 1024.0,
        peakRssKiB() / 1024.0, statusKiB("VmRSS:") / 1024.0);

    // The user opens the list from a request's window and denies them all.
    QWidget *list = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *button = qobject_cast<EventDlg *>(widget)
            ? widget->findChild<QPushButton *>(QStringLiteral("pb_authList"))
            : nullptr;
        if (button && button->isVisible()) {
            button->click();
            break;
        }
    }
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String("StrangerRequests"))
            list = widget;
    }
    if (list) {
        QApplication::processEvents();
        std::printf("list window open: %.1f MB\n", statusKiB("VmRSS:") / 1024.0);
        clock.restart();
        list->findChild<QPushButton *>(QStringLiteral("pb_denyAll"))->click();
        const qint64 answeredMs = clock.elapsed();
        const bool refused = QTest::qWaitFor(
            [&crowd, count] { return crowd.recipientsOf(QStringLiteral("unsubscribed")).size() >= count; }, 120000);
        std::printf("deny all: list empty after %lld ms, %s after %lld ms\n", (long long)answeredMs,
            refused ? "every sender refused" : "not every sender refused", (long long)clock.elapsed());
    }

    alice->setStatus(XMPP::Status(XMPP::Status::Offline), false, true);
    delete controller;
    return all ? 0 : 2;
}
