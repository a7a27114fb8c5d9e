// A room window under load, fed over a real socket: a child process plays the server
// (bench/replayserver.h) to a logged-in account (PLAIN login without TLS, bind, an empty
// roster), answers the room join with N occupant presences (roles, affiliations, some
// away) and the own presence with status 110 and a subject, then a burst of M room
// messages from occupants, all prepared before the client connects and written in
// 64 KiB writes. So the figures take in the stream parser, the client's presence and
// message handling, the account's routing, the occupant model, the room window and the
// painting of its views, with the program's iconsets loaded.
// Figures: the time from the client sending its join presence until the occupant list
// holds all N and the window has been painted (grabbed); the resident memory that join
// added and its peak above the start; the messages shown per second, timed from the
// client's request for the burst until the last message is in the chat view and the
// window has been painted again; then the occupant presences handled per second, for a
// burst of status changes of the listed occupants and for a burst of newcomers, each
// timed from the client's request until the last of them is in the occupant list.
// With the join and the room messages goes the longest turn of the GUI thread's event
// loop while they arrived, measured by a timer of 0 ms.
// With "sm" after the counts the server offers stream management and asks for an
// acknowledgement after every tenth stanza of the bursts, as a server does under load: the
// figures then take in the counts the client answers and the resumption file it keeps.
// Run by hand: taskset -c 3 build/bin/bench_muc [occupants] [messages] [presences] [sm]
// (default 5000 1000 20000)
#include "processmemory.h"
#include "replayserver.h"
#include "turnwatch.h"

#include <client.h>
#include <contactupdatesmanager.h>
#include <gcmaindlg.h>
#include <gcusermodel.h>
#include <gcuserview.h>
#include <kivaccount.h>
#include <kivcontactlist.h>
#include <kiviconset.h>
#include <testenvironment.h>
#include <useraccount.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

const QByteArray domain = "example.org";
const QByteArray ownJid = "kiv@example.org/desk";
const QByteArray roomJid = "lounge@conference.example.org";
const QByteArray ownNick = "Kivora";
// The client's requests that start the burst of room messages and the presence bursts.
const QByteArray burstRequestId = "bench-burst";
const QByteArray changesRequestId = "bench-changes";
const QByteArray newcomersRequestId = "bench-newcomers";

QByteArray occupantPresence(int i, const char *show = nullptr)
{
    static const char *const affiliations[] = { "owner", "admin", "member", "none" };
    const char *role = i < 20 ? "moderator" : (i % 10 == 0 ? "visitor" : "participant");
    const char *affiliation = i < 2 ? affiliations[0] : (i < 20 ? affiliations[1] : affiliations[2 + i % 2]);
    QByteArray out = "<presence from='" + roomJid + "/occupant" + QByteArray::number(i) + "' to='" + ownJid + "'>";
    if (show)
        out += "<show>" + QByteArray(show) + "</show>";
    else if (i % 7 == 0)
        out += "<show>away</show>";
    out += "<status>here</status><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='"
        + QByteArray(affiliation) + "' role='" + role + "'/></x></presence>";
    return out;
}

// The room's answer to the join: every occupant, then the own presence and the subject.
QByteArray joinAnswer(int occupants)
{
    QByteArray out;
    for (int i = 0; i < occupants; ++i)
        out += occupantPresence(i);
    out += "<presence from='" + roomJid + "/" + ownNick + "' to='" + ownJid
        + "'><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='member' role='participant'/>"
          "<status code='110'/></x></presence>";
    out += "<message type='groupchat' from='" + roomJid + "' to='" + ownJid
        + "'><subject>The Kivora lounge</subject></message>";
    return out;
}

QByteArray burst(int messages, int occupants)
{
    QByteArray out;
    for (int i = 0; i < messages; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "<message type='groupchat' id='m" + n + "' from='" + roomJid + "/occupant"
            + QByteArray::number(i % qMax(1, occupants)) + "' to='" + ownJid + "'><body>Line " + n
            + " of the burst, with a few words to lay out.</body></message>";
    }
    return out;
}

// Status changes cycling over the listed occupants; the last one says "dnd".
QByteArray statusChanges(int presences, int occupants)
{
    static const char *const shows[] = { "away", "xa", "chat" };
    QByteArray out;
    for (int i = 0; i < presences; ++i)
        out += occupantPresence(i % qMax(1, occupants), i == presences - 1 ? "dnd" : shows[i % 3]);
    return out;
}

// Occupants not listed yet, numbered after the listed ones.
QByteArray newcomers(int presences, int occupants)
{
    QByteArray out;
    for (int i = 0; i < presences; ++i)
        out += occupantPresence(occupants + i);
    return out;
}

// The server's requests for the client's count, one after every tenth stanza.
QByteArray withAckRequests(const QByteArray &stanzas, bool managed)
{
    if (!managed)
        return stanzas;
    QByteArray out;
    out.reserve(stanzas.size() + stanzas.size() / 20);
    int count = 0;
    qsizetype at = 0;
    // Each stanza of the bursts is one top-level element ending in one of these.
    static const QByteArray ends[] = { "</presence>", "</message>" };
    while (at < stanzas.size()) {
        qsizetype next = -1;
        qsizetype length = 0;
        for (const QByteArray &end : ends) {
            const qsizetype found = stanzas.indexOf(end, at);
            if (found >= 0 && (next < 0 || found < next)) {
                next = found;
                length = end.size();
            }
        }
        if (next < 0) {
            out += stanzas.mid(at);
            break;
        }
        out += stanzas.mid(at, next + length - at);
        at = next + length;
        if (++count % 10 == 0)
            out += "<r xmlns='urn:xmpp:sm:3'/>";
    }
    return out;
}

ReplayServer::Script script(int occupants, int messages, int presences, bool managed)
{
    ReplayServer::Script steps = ReplayServer::plainLogin(domain, ownJid);
    if (managed) {
        steps[2].before.replace("</stream:features>", "<sm xmlns='urn:xmpp:sm:3'/></stream:features>");
        steps.append({ QRegularExpression(QStringLiteral("<enable[^>]*urn:xmpp:sm:3")),
            "<enabled xmlns='urn:xmpp:sm:3' id='bench-session' resume='true' max='300'/>", {} });
    }
    steps.append({ ReplayServer::iqRequest(QStringLiteral("<query xmlns=[\"']jabber:iq:roster")),
        "<iq type='result' id='", "' to='" + ownJid + "'><query xmlns='jabber:iq:roster' ver='1'/></iq>" });
    steps.append({ QRegularExpression(QStringLiteral("<presence[^>]*to=[\"']%1/%2[\"']")
                                          .arg(QString::fromLatin1(roomJid), QString::fromLatin1(ownNick))),
        joinAnswer(occupants), {} });
    steps.append({ QRegularExpression(QStringLiteral("id=[\"']%1[\"']").arg(QString::fromLatin1(burstRequestId))),
        withAckRequests(burst(messages, occupants), managed), {} });
    steps.append({ QRegularExpression(QStringLiteral("id=[\"']%1[\"']").arg(QString::fromLatin1(changesRequestId))),
        withAckRequests(statusChanges(presences, occupants), managed), {} });
    steps.append({ QRegularExpression(QStringLiteral("id=[\"']%1[\"']").arg(QString::fromLatin1(newcomersRequestId))),
        withAckRequests(newcomers(presences, occupants), managed), {} });
    return steps;
}

// Runs the event loop until done() holds, checking it whenever sender emits signal.
template<typename Sender, typename Signal>
bool waitFor(Sender *sender, Signal signal, const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int occupants = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 5000;
    const int messages = argc > 2 ? qMax(1, QString::fromLatin1(argv[2]).toInt()) : 1000;
    const int presences = argc > 3 ? qMax(1, QString::fromLatin1(argv[3]).toInt()) : 20000;
    const bool managed = argc > 4 && QByteArray(argv[4]) == "sm";
    if (!KivIconset::instance()->loadAll()) {
        std::fprintf(stderr, "cannot load the iconsets\n");
        return 1;
    }

    ReplayServer server(script(occupants, messages, presences, managed));

    auto *environment = new TestEnvironment;
    new ContactUpdatesManager(environment);
    auto *contactList = new KivContactList(environment, environment);
    UserAccount settings;
    settings.id = QStringLiteral("bench");
    settings.name = QStringLiteral("bench");
    settings.jid = QString::fromLatin1(ownJid).section(QLatin1Char('/'), 0, 0);
    settings.password = QStringLiteral("secret");
    settings.useHost = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.ssl = UserAccount::SslNo;
    settings.allowPlain = UserAccount::AllowPlainAlways;
    settings.automaticResource = false;
    settings.resource = QStringLiteral("desk");
    settings.reconnect = false;
    settings.enabled = true;
    auto *account = new KivAccount(settings, contactList);
    account->setStatus(XMPP::Status(XMPP::Status::Online));
    if (!waitFor(
            account, &KivAccount::updatedActivity, [account] { return account->isAvailable(); }, 20000)) {
        std::fprintf(stderr, "login to the replayed server failed\n");
        return 1;
    }

    const XMPP::Jid room(QString::fromLatin1(roomJid));
    const XMPP::Jid self = room.withResource(QString::fromLatin1(ownNick));
    auto *window = new GCMainDlg(account, self, nullptr);
    window->setBoxFactory([](QWidget *) {});
    window->resize(900, 700);
    window->show();
    QCoreApplication::processEvents();
    window->grab();
    malloc_trim(0);
    const long before = statusKiB("VmRSS:");
    resetPeakRss();

    XMPP::Client *client = account->client();
    GCUserModel *model = window->occupantModel();
    bool selfSeen = false;
    QObject::connect(client, &XMPP::Client::groupChatPresence, window, [&](const XMPP::Jid &jid) {
        if (jid.compare(self, true))
            selfSeen = true;
    });
    TurnWatch turns;
    QElapsedTimer timer;
    timer.start();
    turns.restart();
    if (!account->groupChatJoin(room.domain(), room.node(), self.resource(), QString())) {
        std::fprintf(stderr, "the join was refused\n");
        return 1;
    }
    const bool listed = waitFor(
        client, &XMPP::Client::groupChatPresence, [&] { return selfSeen && model->occupantCount() >= occupants + 1; },
        60000);
    const qint64 modelMs = timer.elapsed();
    // What the window left for the next turn of the event loop (layouts, scrolling) runs first.
    QCoreApplication::processEvents();
    window->grab();
    const qint64 paintedMs = timer.elapsed();
    // The grab counts as the turn that painted the window.
    QCoreApplication::processEvents();
    const double joinTurnMs = turns.longestMs();
    std::printf("join with %d occupants over loopback: list built in %lld ms, built and painted in %lld ms "
                "(%d listed%s), longest turn %.1f ms; %ld KiB more resident, peak %ld KiB above the start\n",
        occupants, static_cast<long long>(modelMs), static_cast<long long>(paintedMs), model->occupantCount(),
        listed ? "" : ", not all", joinTurnMs, statusKiB("VmRSS:") - before, peakRssKiB() - before);
    std::fflush(stdout);
    if (!listed)
        return 1;

    const QString lastBody = QStringLiteral("Line %1 of the burst, with a few words to lay out.").arg(messages - 1);
    bool lastShown = false;
    QObject::connect(window, &GCMainDlg::messageAppended, window, [&](const QString &body) {
        if (body == lastBody)
            lastShown = true;
    });
    timer.restart();
    turns.restart();
    client->send(QStringLiteral("<iq type='get' id='%1' to='%2'><ping xmlns='urn:xmpp:ping'/></iq>")
                     .arg(QString::fromLatin1(burstRequestId), QString::fromLatin1(domain)));
    const bool shown = waitFor(
        window, &GCMainDlg::messageAppended, [&] { return lastShown; }, 60000);
    QCoreApplication::processEvents();
    window->grab();
    const qint64 messagesMs = qMax<qint64>(1, timer.elapsed());
    QCoreApplication::processEvents();
    std::printf("%d room messages %s in %lld ms: %.0f messages per second, longest turn %.1f ms\n", messages,
        shown ? "shown" : "NOT all shown", static_cast<long long>(messagesMs), messages * 1000.0 / messagesMs,
        turns.longestMs());
    if (!shown)
        return 1;

    // A presence burst: the client's ping starts it, done() says when its last presence is in.
    auto presenceBurst = [&](const QByteArray &requestId, const std::function<bool()> &done, const char *what) {
        timer.restart();
        client->send(QStringLiteral("<iq type='get' id='%1' to='%2'><ping xmlns='urn:xmpp:ping'/></iq>")
                         .arg(QString::fromLatin1(requestId), QString::fromLatin1(domain)));
        const bool handled = waitFor(client, &XMPP::Client::groupChatPresence, done, 300000);
        QCoreApplication::processEvents();
        window->grab();
        const qint64 ms = qMax<qint64>(1, timer.elapsed());
        std::printf("%d occupant presences (%s) %s in %lld ms: %.0f presences per second\n", presences, what,
            handled ? "handled" : "NOT all handled", static_cast<long long>(ms), presences * 1000.0 / ms);
        std::fflush(stdout);
        return handled;
    };
    const QString lastChanged = QStringLiteral("occupant%1").arg((presences - 1) % occupants);
    const bool changed = presenceBurst(
        changesRequestId,
        [&] {
            const GCUserModel::EntryPtr entry = model->findEntry(lastChanged);
            return entry && entry->status.type() == XMPP::Status::DND;
        },
        "status changes of listed occupants");
    const bool joined = changed
        && presenceBurst(
            newcomersRequestId, [&] { return model->occupantCount() >= occupants + presences + 1; }, "newcomers");
    delete window;
    delete account;
    delete environment;
    return joined ? 0 : 1;
}
