#include "serversession.h"

#include "kivaccount.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "serveraccount.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace KivoraTest {

bool installTestCa(const ProsodyServer &server)
{
    const QString dir = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
    QDir().mkpath(dir);
    QFile::remove(dir + QStringLiteral("/test-ca.pem"));
    return QFile::copy(server.caCertificateFile(), dir + QStringLiteral("/test-ca.pem"));
}

KivAccount *loggedInAccount(const ProsodyServer &server, const QString &user, KivContactList *list)
{
    UserAccount record = serverAccount(server, user);
    record.id = QStringLiteral("id-") + user;
    return loggedInAccount(record, list);
}

KivAccount *loggedInAccount(const UserAccount &record, KivContactList *list)
{
    auto *account = new KivAccount(record, list, nullptr);
    account->setStatus(XMPP::Status(XMPP::Status::Online));
    if (!waitUntil([account] { return account->isAvailable(); }, 20000))
        return nullptr;
    return account;
}

QStringList ringTexts(const KivAccount *account, bool incoming)
{
    QStringList texts;
    const int kind = incoming ? XmlRing::Incoming : XmlRing::Outgoing;
    for (const XmlRing::Entry &entry : account->xmlRingEntries()) {
        if (entry.kind == kind)
            texts.append(entry.text);
    }
    return texts;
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
    to->dj_add(target, QString(), {}, true);
    const bool asked = waitUntil(
        [to, target] {
            const UserListItem *item = to->find(target);
            return item && item->ask() == QLatin1String("subscribe");
        },
        10000);
    if (!asked)
        return false;
    from->dj_auth(XMPP::Jid(to->jid().bare()));
    return waitUntil(
        [to, target] {
            const UserListItem *item = to->find(target);
            if (!item)
                return false;
            const int sub = item->subscription().type();
            return sub == XMPP::Subscription::To || sub == XMPP::Subscription::Both;
        },
        10000);
}

} // namespace KivoraTest
