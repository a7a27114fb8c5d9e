// Capabilities answers of about 10 MB (100,000 features and a form of 100,000 fields,
// hashed right) against an account on the private prosody, as a contact, a stranger and
// a room occupant send them: for each, the longest the GUI thread went without a turn,
// the resident memory before, at its peak and once the answer is dealt with, and what
// the capabilities cache holds then (entries, bytes, and the size of its file, which the
// next start reads).
// Run by hand: bin/bench_capsbounds [features] [fields]   (default 100000 100000)
#include "processmemory.h"

#include "capsmanager.h"
#include "capsregistry.h"
#include "client.h"
#include "kivaccount.h"
#include "longestturn.h"
#include "prosodyserver.h"
#include "room.h"
#include "rooms.h"
#include "scriptedcomponent.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"

#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCrypto>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstdio>

namespace {

// The cache in one file, as the program keeps it.
class FileRegistry : public XMPP::CapsRegistry {
public:
    explicit FileRegistry(const QString &path)
        : path(path)
    {
    }
    void writeData(const QByteArray &data) override
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(data);
    }
    QByteArray readData() override
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    const QString path;
};

const QString script = QStringLiteral(KIVORA_SOURCE_DIR "/tests/src/accounts/bigcaps.py");

// Makes the answer (each peer's of its own software: one more feature than the last),
// announces it as the step says and waits until the account is done
// with it (refused it, or for a stranger, answered the ping that follows).
void measure(const char *who, KivAccount *alice, KivoraTest::ScriptedProcess &peer, int features, int fields,
    const QJsonObject &where, FileRegistry &registry)
{
    const std::optional<QJsonValue> made
        = peer.call(QStringLiteral("caps"), { { "features", features }, { "fields", fields } }, 120000);
    if (!made) {
        std::printf("%s: the peer made no answer\n", who);
        return;
    }
    const QString ver = made->toObject().value(QLatin1String("ver")).toString();
    const QString key = made->toObject().value(QLatin1String("node")).toString() + QLatin1Char('#') + ver;
    const int bytes = made->toObject().value(QLatin1String("bytes")).toInt();
    QJsonObject args = where;
    args.insert(QStringLiteral("ver"), ver);
    const long before = statusKiB("VmRSS:");
    resetPeakRss();
    KivoraTest::LongestTurn turns;
    QElapsedTimer clock;
    clock.start();
    peer.call(QStringLiteral("announce"), args);
    bool done = false;
    if (where.contains(QLatin1String("stranger")))
        done = peer.call(QStringLiteral("ping"), { { "to", alice->client()->jid().full() } }, 120000).has_value();
    else
        done = KivoraTest::waitUntil([&] { return alice->client()->capsManager()->isRefused(key); }, 120000);
    // What the answer left behind, once the loop has turned a while.
    QTest::qWait(200);
    const long after = statusKiB("VmRSS:");
    std::printf("%s: %d-byte answer %s after %lld ms; longest turn %lld ms; RSS %.1f MiB before, peak %.1f MiB, "
                "after %.1f MiB (%+.1f MiB); cache %d entries, %lld bytes, caps.xml %lld bytes\n",
        who, bytes, done ? "dealt with" : "NOT dealt with", static_cast<long long>(clock.elapsed()),
        static_cast<long long>(turns.ms()), before / 1024.0, peakRssKiB() / 1024.0, after / 1024.0,
        (after - before) / 1024.0, registry.entryCount(), static_cast<long long>(registry.totalBytes()),
        static_cast<long long>(QFile(registry.path).size()));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KIVORA_SOURCE_DIR", KIVORA_SOURCE_DIR);
    QApplication app(argc, argv);
    QCA::Initializer qca;
    const int features = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int fields = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100000;

    FileRegistry registry(base.path() + QStringLiteral("/caps.xml"));
    XMPP::CapsRegistry::setInstance(&registry);
    QObject::connect(&registry, &XMPP::CapsRegistry::registered, &registry, &XMPP::CapsRegistry::save);

    KivoraTest::ServerFixture fixture;
    const QString secret = QStringLiteral("bench-rooms");
    fixture.server()->addExternalComponent(QStringLiteral("rooms"), secret);
    fixture.server()->logInfoOnly();
    fixture.server()->setConfigOption(QStringLiteral("c2s_stanza_size_limit"), QStringLiteral("32 * 1024 * 1024"));
    fixture.server()->setConfigOption(
        QStringLiteral("component_stanza_size_limit"), QStringLiteral("32 * 1024 * 1024"));
    const QString error = fixture.start();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    fixture.newContactList();
    KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("bench")));
    if (!alice) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    XMPP::Jid palJid;
    auto pal = KivoraTest::subscribedScriptedPeer(
        fixture, alice, QStringLiteral("pal"), QStringLiteral("bulk"), script, &palJid);
    if (!pal) {
        std::fprintf(stderr, "no contact\n");
        return 1;
    }
    measure("contact", alice, *pal, features, fields, {}, registry);

    const KivoraTest::ProsodyServer::Account account
        = fixture.server()->account(fixture.freshUser(QStringLiteral("s")));
    KivoraTest::ScriptedPeer stranger(*fixture.server());
    if (!stranger.start(account.jid() + QStringLiteral("/bulk"), account.password, script))
        return 1;
    measure("stranger", alice, stranger, features + 1, fields,
        { { "to", alice->client()->jid().full() }, { "stranger", true } }, registry);

    KivoraTest::ScriptedComponent rooms(*fixture.server());
    if (!rooms.start(QStringLiteral("rooms"), secret, script))
        return 1;
    const XMPP::Jid room(QStringLiteral("hall@") + rooms.jid());
    alice->groupChatJoin(room.domain(), room.node(), QStringLiteral("Ann"), QString(), true);
    const bool joined = KivoraTest::waitUntil(
        [&] {
            const Room *model = alice->rooms()->find(room);
            return model && model->joinState() == Room::Joined;
        },
        10000);
    if (!joined)
        std::printf("the room was not joined\n");
    measure("room occupant", alice, rooms, features + 2, fields,
        { { "from", room.withResource(QStringLiteral("Bulk")).full() }, { "to", alice->client()->jid().full() },
            { "extra",
                QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'>"
                               "<item affiliation='none' role='participant'/></x>") } },
        registry);

    // The next start reads the cache as it was left.
    FileRegistry next(registry.path);
    QElapsedTimer loading;
    loading.start();
    const long beforeLoad = statusKiB("VmRSS:");
    next.load();
    std::printf("next start: caps.xml of %lld bytes read in %lld ms, %d entries, RSS %+.1f MiB\n",
        static_cast<long long>(QFile(registry.path).size()), static_cast<long long>(loading.elapsed()),
        next.entryCount(), (statusKiB("VmRSS:") - beforeLoad) / 1024.0);
    XMPP::CapsRegistry::setInstance(nullptr);
    return 0;
}
