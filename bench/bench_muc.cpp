// A room window under load: a join answered by thousands of occupant presences, then a
// burst of room messages, each handed to the account as its session reports them and
// routed into the room window over the plain chat view. Prints the time until the
// occupant list is built and painted, the memory it took, and messages shown per
// second. The parsing of such streams off a socket is bench_receive's "rooms" stream.
// Run by hand: bin/bench_muc [occupants] [messages]   (default 5000 1000)
#include "processmemory.h"
#include "testenvironment.h"

#include <client.h>
#include <gcmaindlg.h>
#include <gcusermodel.h>
#include <gcuserview.h>
#include <kivaccount.h>
#include <kivcontactlist.h>
#include <useraccount.h>

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <malloc.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int occupants = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 5000;
    const int messages = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 1000;

    TestEnvironment environment;
    NoWindows windows;
    environment.accountWindows = &windows;
    auto *contactList = new KivContactList(&environment, &environment);
    UserAccount settings;
    settings.id = QStringLiteral("bench");
    settings.name = QStringLiteral("bench");
    settings.jid = QStringLiteral("kiv@example.org");
    settings.enabled = true;
    auto *account = new KivAccount(settings, contactList, nullptr);
    const XMPP::Jid room(QStringLiteral("lounge@conference.example.org"));

    // What the stream brings, prepared before the clock starts.
    QList<QPair<XMPP::Jid, XMPP::Status>> presences;
    for (int i = 0; i < occupants; ++i) {
        XMPP::Status status(i % 7 == 0 ? XMPP::Status::Away : XMPP::Status::Online, QStringLiteral("here"));
        XMPP::MUCItem item(
            i < 20 ? XMPP::MUCItem::Moderator : (i % 10 == 0 ? XMPP::MUCItem::Visitor : XMPP::MUCItem::Participant),
            XMPP::MUCItem::NoAffiliation);
        status.setMUCItem(item);
        presences.append({ room.withResource(QStringLiteral("occupant%1").arg(i)), status });
    }

    auto *window = new GCMainDlg(account, room.withResource(QStringLiteral("Kivora")), nullptr);
    window->resize(900, 700);
    window->show();
    QTest::qWait(50);
    malloc_trim(0);
    const long before = statusKiB("VmRSS:");
    resetPeakRss();

    XMPP::Client *client = account->client();
    QElapsedTimer timer;
    timer.start();
    emit client->groupChatJoined(room.withResource(QStringLiteral("Kivora")));
    for (const auto &presence : std::as_const(presences))
        emit client->groupChatPresence(presence.first, presence.second);
    const qint64 modelMs = timer.elapsed();
    window->occupantView()->viewport()->repaint();
    const QPixmap picture = window->grab();
    const qint64 paintedMs = timer.elapsed();
    std::printf("join with %d occupants: list built in %lld ms, built and painted in %lld ms "
                "(%d listed); %ld KiB more resident, peak %ld KiB above the start\n",
        occupants, static_cast<long long>(modelMs), static_cast<long long>(paintedMs),
        window->occupantModel()->occupantCount(), statusKiB("VmRSS:") - before, peakRssKiB() - before);

    QList<XMPP::Message> lines;
    for (int i = 0; i < messages; ++i) {
        XMPP::Message m(XMPP::Jid(QStringLiteral("kiv@example.org/desk")));
        m.setFrom(room.withResource(QStringLiteral("occupant%1").arg(i % occupants)));
        m.setType(XMPP::Message::Groupchat);
        m.setId(QStringLiteral("m%1").arg(i));
        m.setBody(QStringLiteral("Line %1 of the burst, with a few words to lay out.").arg(i));
        lines.append(m);
    }
    timer.restart();
    for (const XMPP::Message &m : std::as_const(lines))
        account->acceptIncomingMessage(m);
    QCoreApplication::processEvents();
    window->grab();
    const qint64 messagesMs = qMax<qint64>(1, timer.elapsed());
    std::printf("%d room messages shown in %lld ms: %.0f messages per second\n", messages,
        static_cast<long long>(messagesMs), messages * 1000.0 / messagesMs);
    Q_UNUSED(picture)
    delete window;
    delete account;
    delete contactList;
    return 0;
}
