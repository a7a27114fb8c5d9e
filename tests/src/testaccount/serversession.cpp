#include "serversession.h"

#include "kivoptions.h"

#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "serverfixture.h"
#include "testdatadir.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace KivoraTest {

namespace {

QString certificateFolder()
{
    // Names KIVDATADIR in every executable that trusts a test server.
    testDataDir();
    return ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
}

} // namespace

bool installTestCa(const ProsodyServer &server, const QString &fileName)
{
    return installCaFile(server.caCertificateFile(), fileName);
}

bool installCaFile(const QString &pemFile, const QString &fileName)
{
    QDir().mkpath(certificateFolder());
    removeTestCa(fileName);
    return QFile::copy(pemFile, certificateFolder() + QLatin1Char('/') + fileName);
}

void removeTestCa(const QString &fileName)
{
    QFile::remove(certificateFolder() + QLatin1Char('/') + fileName);
}

KivAccount *loggedInAccount(const ProsodyServer &server, const QString &user, KivContactList *list)
{
    UserAccount record = serverAccount(server, user);
    record.id = QStringLiteral("id-") + user;
    return loggedInAccount(record, list);
}

KivAccount *loggedInAccount(const UserAccount &record, KivContactList *list, HistoryStore *history)
{
    auto *account = new KivAccount(record, list, history);
    account->setStatus(XMPP::Status(XMPP::Status::Online));
    if (!waitUntil([account] { return account->isAvailable(); }, 20000))
        return nullptr;
    return account;
}

QList<KivEvent::Ptr> authEvents(KivAccount *account, const XMPP::Jid &jid, const QString &kind)
{
    QList<KivEvent::Ptr> found;
    for (const auto &entry : account->eventQueue()->eventsFor(jid, false)) {
        const auto *auth = qobject_cast<const AuthEvent *>(entry.second.data());
        if (auth && auth->authType() == kind)
            found.append(entry.second);
    }
    return found;
}

QStringList ringTexts(const KivAccount *account, bool incoming)
{
    QStringList texts;
    const int kind = incoming ? XmlRing::Incoming : XmlRing::Outgoing;
    for (const XmlRing::Entry &entry : account->xmlRingBuffer()) {
        if (entry.kind == kind)
            texts.append(entry.text);
    }
    return texts;
}

QString incomingAfter(KivAccount *account, const QString &stanza, const QString &needle, int timeoutMs)
{
    if (!stanza.isEmpty())
        account->client()->send(stanza);
    QString answer;
    (void)waitUntil(
        [account, needle, &answer] {
            answer = ringTexts(account, true).filter(needle).value(0);
            return !answer.isEmpty();
        },
        timeoutMs);
    return answer;
}

void removeEventQueueFiles()
{
    QDir data(ProgramInfo::activeProfilePath(ProgramInfo::DataDir));
    for (const QString &name : data.entryList({ QStringLiteral("events-*") }, QDir::Files))
        data.remove(name);
}

bool subscribePresence(KivAccount *to, KivAccount *from)
{
    const XMPP::Jid target(from->jid().bare());
    const XMPP::Jid asker(to->jid().bare());
    to->dj_add(target, QString(), {}, true);
    // The request waits in the queue of "from" until its user grants it.
    if (!waitUntil([from, asker] { return !authEvents(from, asker, QStringLiteral("subscribe")).isEmpty(); }, 10000))
        return false;
    from->dj_auth(asker);
    // The account tells its user of the grant only when that notice is on.
    const bool notices = KivOptions::instance()
                             ->getOption(QStringLiteral("options.ui.notifications.successful-subscription"), true)
                             .toBool();
    const bool granted = waitUntil(
        [to, from, target, asker, notices] {
            const UserListItem *item = to->find(target);
            if (!item)
                return false;
            const int sub = item->subscription().type();
            return (sub == XMPP::Subscription::To || sub == XMPP::Subscription::Both)
                && (!notices || !authEvents(to, target, QStringLiteral("subscribed")).isEmpty())
                && authEvents(from, asker, QStringLiteral("subscribe")).isEmpty();
        },
        10000);
    if (!granted)
        return false;
    // The user of "to" reads the notice of the granted subscription.
    for (const KivEvent::Ptr &notice : authEvents(to, target, QStringLiteral("subscribed")))
        to->eventQueue()->dequeue(notice);
    return true;
}

bool subscribeBothWays(KivAccount *first, KivAccount *second)
{
    return subscribePresence(first, second) && subscribePresence(second, first);
}

bool mutualContacts(KivAccount *first, KivAccount *second)
{
    return goOnline(first) && goOnline(second) && subscribeBothWays(first, second);
}

std::unique_ptr<ScriptedPeer> subscribedScriptedPeer(ServerFixture &fixture, KivAccount *account, const QString &prefix,
    const QString &resource, const QString &script, XMPP::Jid *jid)
{
    const ProsodyServer::Account peerAccount = fixture.server()->account(fixture.freshUser(prefix));
    auto peer = std::make_unique<ScriptedPeer>(*fixture.server());
    if (!peer->start(peerAccount.jid() + QLatin1Char('/') + resource, peerAccount.password, script))
        return nullptr;
    const XMPP::Jid peerJid(peerAccount.jid());
    if (jid)
        *jid = peerJid;
    account->dj_add(peerJid, QString(), {}, true);
    if (!waitUntil([&] { return !authEvents(account, peerJid, QStringLiteral("subscribe")).isEmpty(); }, 10000))
        return nullptr;
    account->dj_auth(peerJid);
    const bool both = waitUntil(
        [&] {
            const UserListItem *item = account->find(peerJid);
            return item && item->subscription().type() == XMPP::Subscription::Both && item->isAvailable();
        },
        10000);
    return both ? std::move(peer) : nullptr;
}

} // namespace KivoraTest
