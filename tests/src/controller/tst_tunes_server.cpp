#include "testregistry.h"

#include "accountidentity.h"
#include "actionlist.h"
#include "client.h"
#include "iconaction.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "message.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "serverfixture.h"
#include "serverinfomanager.h"
#include "serversession.h"
#include "status.h"
#include "testprofile.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QJsonObject>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

const QString tuneNode = QStringLiteral("http://jabber.org/protocol/tune");

// The contact: tells the server it wants tunes (through the capabilities of its presence)
// and reports every tune notification it gets, with the payload's children by their
// qualified names. Its strings are single-quoted: moc loses its way in this one otherwise.
const char contactScript[] = R"(
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

xmpp.register_plugin('xep_0030')
xmpp.register_plugin('xep_0115')
xmpp.register_plugin('xep_0163')
TUNE = 'http://jabber.org/protocol/tune'
EVENT = '{http://jabber.org/protocol/pubsub#event}'

@peer.on_start
async def interested():
    xmpp['xep_0163'].add_interest(TUNE)

def notified(msg):
    items = msg.xml.find(EVENT + 'event/' + EVENT + 'items')
    if items is None or items.get('node') != TUNE:
        return
    for item in items.findall(EVENT + 'item'):
        tune = item.find('{%s}tune' % TUNE)
        peer.emit('tune', {'from': str(msg['from']), 'id': item.get('id') or '',
                           'payload': tune is not None,
                           'fields': {} if tune is None else {child.tag: child.text or '' for child in tune}})

xmpp.register_handler(Callback('tune notifications',
    MatchXPath('{jabber:client}message/' + EVENT + 'event'), notified))

@peer.command('announce')
def announce(args):
    xmpp.send_presence()
    return {}
)";

QString qualified(const char *name)
{
    return QLatin1Char('{') + tuneNode + QLatin1Char('}') + QLatin1String(name);
}

// Where the file tune controller reads what a player writes.
QString tuneFile()
{
    return ProgramInfo::baseDir(ProgramInfo::CacheDir) + QStringLiteral("/tune");
}

bool writeTuneFile(const QByteArray &content)
{
    QFile file(tuneFile());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

// The running program publishes the tune a player writes into the tune file to the
// contacts that want it, and clears it again, as "Publish tune" and the account's
// session say.
class TunesServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivoraTest::ProsodyServer *server = fixture.server();
    // A server without personal eventing.
    KivoraTest::ProsodyServer plainServer { { QStringLiteral("plain") } };
    std::unique_ptr<KivCon> session;
    std::unique_ptr<KivoraTest::ScriptedPeer> contact;
    KivAccount *alice = nullptr;
    std::optional<QJsonObject> toldLast;
    int markers = 0;

    bool startSession(const QString &profile)
    {
        session.reset();
        if (!KivoraTest::freshProfile(profile))
            return false;
        session = std::make_unique<KivCon>();
        return session->init();
    }

    KivAccount *addOnline(const UserAccount &record)
    {
        KivAccount *account = session->contactList()->createAccount(record);
        return account && KivoraTest::goOnline(account) ? account : nullptr;
    }

    IconAction *publishTune() const
    {
        return session->mainWin()->actionList()->actionsForType(3).action(QStringLiteral("publish_tune"));
    }

    // A session with alice online and a contact of hers that wants her tunes.
    bool aliceWithContact(const QString &profile)
    {
        if (!startSession(profile))
            return false;
        alice = addOnline(fixture.record(fixture.freshUser(QStringLiteral("tunes"))));
        if (!alice)
            return false;
        contact = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("listener"), QStringLiteral("peer"), QString::fromLatin1(contactScript));
        // Presence sent now reaches alice's server as her contact's, with the interest.
        return contact && contact->call(QStringLiteral("watch_messages")) && contact->call(QStringLiteral("announce"));
    }

    // The fields of the next tune the contact was told of from alice's current item. The
    // server repeats the current item when it learns of the contact's interest late; a
    // repeat of the tune told last is skipped.
    std::optional<QJsonObject> nextTune()
    {
        while (true) {
            const std::optional<QJsonObject> event = contact->waitForEvent(QStringLiteral("tune"), 10000);
            if (!event)
                return std::nullopt;
            const std::optional<QJsonObject> fields = tuneFields(*event);
            if (!fields)
                return std::nullopt;
            if (fields != toldLast) {
                toldLast = fields;
                return fields;
            }
        }
    }

    std::optional<QJsonObject> tuneFields(const QJsonObject &event) const
    {
        if (XMPP::Jid(event.value(QStringLiteral("from")).toString()).bare() != alice->jid().bare()
            || event.value(QStringLiteral("id")).toString() != QLatin1String("current")
            || !event.value(QStringLiteral("payload")).toBool()) {
            qWarning("unexpected notification from %s", qPrintable(event.value(QStringLiteral("from")).toString()));
            return std::nullopt;
        }
        return event.value(QStringLiteral("fields")).toObject();
    }

    // Two messages from alice after another reach the contact: whatever alice sent before
    // the second has reached the contact too.
    bool contactCaughtUp()
    {
        for (int i = 0; i < 2; ++i) {
            const QString marker = QStringLiteral("marker %1").arg(++markers);
            XMPP::Message message(contact->jid());
            message.setType(XMPP::Message::Chat);
            message.setBody(marker);
            alice->client()->sendMessage(message);
            bool seen = false;
            while (!seen) {
                const std::optional<QJsonObject> got = contact->waitForEvent(QStringLiteral("message"), 10000);
                if (!got)
                    return false;
                seen = got->value(QStringLiteral("body")).toString() == marker;
            }
        }
        return true;
    }

    // A tune other than the one told last is waiting for the contact.
    bool newTuneWaiting() const
    {
        for (const KivoraTest::ScriptedProcess::Event &event : contact->pendingEvents()) {
            if (event.name == QLatin1String("tune") && tuneFields(event.data) != toldLast)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        for (const char *module : { "pep", "bookmarks", "vcard4", "vcard_legacy" })
            plainServer.disableModule(QString::fromLatin1(module));
        QString error;
        QVERIFY2(plainServer.start(&error), qPrintable(error));
        QVERIFY(KivoraTest::installTestCa(plainServer, QStringLiteral("plain-ca.pem")));
    }

    void init()
    {
        QVERIFY(QDir().mkpath(ProgramInfo::baseDir(ProgramInfo::CacheDir)));
        QFile::remove(tuneFile());
    }

    void cleanup()
    {
        contact.reset();
        alice = nullptr;
        toldLast.reset();
        session.reset();
        KivOptions::reset();
        QFile::remove(tuneFile());
    }

    // What the player writes goes to the contact as alice's current tune; an emptied file
    // clears it with an empty tune.
    void tuneFileIsPublishedAndCleared()
    {
        QVERIFY(aliceWithContact(QStringLiteral("tunefile")));
        IconAction *action = publishTune();
        QVERIFY(action);
        QTRY_VERIFY(action->isEnabled());
        QVERIFY(!action->isChecked());
        action->trigger();
        QVERIFY(KivOptions::instance()->getOption(QStringLiteral("options.extended-presence.tune.publish")).toBool());

        QVERIFY(writeTuneFile("Kivora Song\nKivora Band\nKivora Record\n3\n215\n"));
        std::optional<QJsonObject> tune = nextTune();
        QVERIFY(tune);
        const QJsonObject expected { { qualified("artist"), QStringLiteral("Kivora Band") },
            { qualified("title"), QStringLiteral("Kivora Song") },
            { qualified("source"), QStringLiteral("Kivora Record") }, { qualified("track"), QStringLiteral("3") },
            { qualified("length"), QStringLiteral("215") } };
        QCOMPARE(*tune, expected);

        QVERIFY(writeTuneFile(QByteArray()));
        tune = nextTune();
        QVERIFY(tune);
        QCOMPARE(*tune, QJsonObject());
        QVERIFY(alice->identity()->lastPublishedTune().isNull());
    }

    // Switched off, the tune is cleared and a new one is not published; switched on again,
    // the tune playing then goes out at once.
    void publishingSwitchedOffSendsNoTune()
    {
        QVERIFY(aliceWithContact(QStringLiteral("tuneoff")));
        IconAction *action = publishTune();
        QTRY_VERIFY(action->isEnabled());
        action->trigger();
        QVERIFY(writeTuneFile("First Kivora Song\n"));
        std::optional<QJsonObject> tune = nextTune();
        QVERIFY(tune);
        QCOMPARE(tune->value(qualified("title")).toString(), QStringLiteral("First Kivora Song"));

        action->trigger();
        QVERIFY(!KivOptions::instance()->getOption(QStringLiteral("options.extended-presence.tune.publish")).toBool());
        tune = nextTune();
        QVERIFY(tune);
        QCOMPARE(*tune, QJsonObject());

        // The change is there to be seen; nothing of it reaches the contact.
        QFileSystemWatcher watcher({ ProgramInfo::baseDir(ProgramInfo::CacheDir), tuneFile() });
        QSignalSpy fileChanged(&watcher, &QFileSystemWatcher::fileChanged);
        QVERIFY(writeTuneFile("Second Kivora Song\n"));
        QVERIFY(fileChanged.wait());
        QVERIFY(contactCaughtUp());
        QVERIFY(!newTuneWaiting());
        QVERIFY(alice->identity()->lastPublishedTune().isNull());

        action->trigger();
        tune = nextTune();
        QVERIFY(tune);
        QCOMPARE(tune->value(qualified("title")).toString(), QStringLiteral("Second Kivora Song"));
    }

    // Going offline clears the published tune before the final presence; the next login
    // publishes the tune still playing.
    void logoutClearsTheTune()
    {
        QVERIFY(aliceWithContact(QStringLiteral("tunelogout")));
        IconAction *action = publishTune();
        QTRY_VERIFY(action->isEnabled());
        action->trigger();
        QVERIFY(writeTuneFile("Kivora Song\nKivora Band\n"));
        std::optional<QJsonObject> tune = nextTune();
        QVERIFY(tune);
        QCOMPARE(tune->value(qualified("artist")).toString(), QStringLiteral("Kivora Band"));

        QSignalSpy disconnected(alice, &KivAccount::disconnected);
        session->setGlobalStatus(XMPP::Status(XMPP::Status::Offline), false, true);
        tune = nextTune();
        QVERIFY(tune);
        QCOMPARE(*tune, QJsonObject());
        QVERIFY(disconnected.count() > 0 || disconnected.wait());

        QVERIFY(KivoraTest::goOnline(alice));
        tune = nextTune();
        QVERIFY(tune);
        QCOMPARE(tune->value(qualified("title")).toString(), QStringLiteral("Kivora Song"));
    }

    // "Publish tune" can be used only while an account's server offers personal eventing.
    void publishTuneNeedsPersonalEventing()
    {
        QVERIFY(startSession(QStringLiteral("tuneaction")));
        IconAction *action = publishTune();
        QVERIFY(action);
        QVERIFY(!action->isEnabled());

        KivAccount *plain
            = session->contactList()->createAccount(KivoraTest::serverAccount(plainServer, QStringLiteral("plain")));
        QSignalSpy learnt(plain->client()->serverInfoManager(), &XMPP::ServerInfoManager::featuresChanged);
        QVERIFY(KivoraTest::goOnline(plain));
        QVERIFY(KivoraTest::waitUntil([&learnt] { return learnt.count() >= 2; }));
        QVERIFY(!plain->client()->serverInfoManager()->hasPEP());
        QVERIFY(!action->isEnabled());
        QVERIFY(action->toolTip().contains(QStringLiteral("personal events")));

        KivAccount *account = addOnline(fixture.record(fixture.freshUser(QStringLiteral("tunes"))));
        QVERIFY(account);
        QTRY_VERIFY(action->isEnabled());
        QVERIFY(!action->toolTip().contains(QStringLiteral("personal events")));
        if (!session->mainWin()->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/tunes-mainwin.png")))
            qWarning("the main window's picture was not saved");

        QSignalSpy gone(account, &KivAccount::disconnected);
        account->logout(false, KivAccount::statusAfterLogout());
        QVERIFY(gone.count() > 0 || gone.wait());
        QTRY_VERIFY(!action->isEnabled());
    }
};

KIVORA_TEST(TunesServerTest)
#include "tst_tunes_server.moc"
