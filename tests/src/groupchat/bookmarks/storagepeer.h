#pragma once

#include "bookmarkxml.h"
#include "kivaccount.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testwait.h"
#include "windowstandins.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <memory>

namespace BookmarkTest {

// The user's other client: a slixmpp session of the same account that plants the private
// storage and reads it back as the server keeps it, and edits the roster.
inline const char storageScript[] = R"(
@peer.command("store")
async def store(args):
    iq = xmpp.make_iq_set()
    iq.xml.append(ET.fromstring(args["xml"]))
    await iq.send()
    return {}

@peer.command("stored")
async def stored(args):
    iq = xmpp.make_iq_get()
    iq.xml.append(ET.fromstring("<query xmlns='jabber:iq:private'><storage xmlns='storage:bookmarks'/></query>"))
    reply = await iq.send()
    return ET.tostring(reply.xml.find("{jabber:iq:private}query"), encoding="unicode")

@peer.command("add_contact")
async def add_contact(args):
    await xmpp.update_roster(args["jid"], name=args.get("name", ""))
    return {}
)";

class OwnStorage {
public:
    bool start(const KivoraTest::ProsodyServer &server, const QString &user)
    {
        const KivoraTest::ProsodyServer::Account account = server.account(user);
        peer = std::make_unique<KivoraTest::ScriptedPeer>(server);
        return peer->start(account.jid() + QStringLiteral("/other"), account.password, storageScript);
    }

    // Replaces the storage with the elements given, as another client does.
    bool store(const QString &children)
    {
        const QString xml = QStringLiteral("<query xmlns='jabber:iq:private'><storage xmlns='storage:bookmarks'>%1"
                                           "</storage></query>")
                                .arg(children);
        return peer->call(QStringLiteral("store"), { { QStringLiteral("xml"), xml } }).has_value();
    }

    // The storage element as the server keeps it; null when it could not be read.
    QDomElement stored()
    {
        const std::optional<QJsonValue> reply = peer->call(QStringLiteral("stored"));
        if (!reply)
            return QDomElement();
        return BookmarkXml::parse(reply->toString()).firstChildElement();
    }

    bool addContact(const QString &jid)
    {
        return peer->call(QStringLiteral("add_contact"), { { QStringLiteral("jid"), jid } }).has_value();
    }

    std::unique_ptr<KivoraTest::ScriptedPeer> peer;
};

// A fresh user of the fixture (named after prefix) whose other client is online with the
// storage as given, logged in until its bookmarks are read; null when it did not get there.
inline KivAccount *accountWithStorage(
    KivoraTest::ServerFixture &fixture, OwnStorage &other, const QString &prefix, const QString &children = QString())
{
    const QString user = fixture.freshUser(prefix);
    if (!other.start(*fixture.server(), user) || (!children.isEmpty() && !other.store(children)))
        return nullptr;
    KivAccount *account = fixture.loggedIn(fixture.record(user));
    if (!account || !KivoraTest::waitUntil([account] { return account->bookmarkManager()->isAvailable(); }, 10000))
        return nullptr;
    return account;
}

// The storage element the test expects, in its canonical form.
inline QString storageOf(const QString &children)
{
    return BookmarkXml::canonical(
        BookmarkXml::parse(QStringLiteral("<storage xmlns='storage:bookmarks'>%1</storage>").arg(children)));
}

// The account's requests on its private storage, as they went out: the iq elements.
inline QList<QDomElement> storageRequests(const KivAccount *account, const QString &type)
{
    QList<QDomElement> found;
    for (const QString &text : KivoraTest::ringTexts(account, false)) {
        if (!text.contains(QLatin1String("jabber:iq:private")))
            continue;
        const QDomElement iq = BookmarkXml::parse(text);
        if (iq.tagName() == QLatin1String("iq") && iq.attribute(QStringLiteral("type")) == type)
            found.append(iq);
    }
    return found;
}

// The join dialogs of the accounts in the environment, as stand-ins the registry makes.
class JoinWindows : public StandInRoomWindows {
public:
    // Made for the environment's registry, which it must outlive.
    explicit JoinWindows(TestEnvironment *environment) { environment->windows.setMaker(this); }
};

} // namespace BookmarkTest
