#include "serverfixture.h"

#include "contactupdatesmanager.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "prosodyfixture.h"
#include "serveraccount.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testwait.h"

namespace KivoraTest {

class ServerFixture::Private {
public:
    explicit Private(const QStringList &users)
        : server(users)
    {
    }

    ProsodyFixture server;
    QScopedPointer<TestEnvironment> environment;
    KivContactList *contactList = nullptr;
    int userCounter = 0;
};

ServerFixture::ServerFixture(const QStringList &users)
    : d(new Private(users))
{
}

ServerFixture::~ServerFixture()
{
    endCase();
}

QString ServerFixture::start()
{
    if (const QString failure = d->server.start(); !failure.isEmpty())
        return failure;
    if (!installTestCa(*d->server))
        return QStringLiteral("the test CA could not be installed");
    return QString();
}

ProsodyServer *ServerFixture::server() const
{
    return &*d->server;
}

KivContactList *ServerFixture::newContactList()
{
    d->contactList = nullptr;
    d->environment.reset(new TestEnvironment);
    new ContactUpdatesManager(d->environment.data());
    d->contactList = new KivContactList(d->environment.data(), d->environment.data());
    return d->contactList;
}

TestEnvironment *ServerFixture::environment() const
{
    return d->environment.data();
}

KivContactList *ServerFixture::contactList() const
{
    return d->contactList;
}

void ServerFixture::endCase()
{
    if (!d->environment)
        return;
    d->contactList = nullptr;
    d->environment.reset();
    removeEventQueueFiles();
}

UserAccount ServerFixture::record(const QString &user) const
{
    UserAccount account = serverAccount(*d->server, user);
    account.id = QStringLiteral("id-") + user;
    return account;
}

UserAccount ServerFixture::record(const QString &user, const QString &resource) const
{
    UserAccount account = record(user);
    account.id = QStringLiteral("id-%1-%2").arg(user, resource);
    account.resource = resource;
    return account;
}

QString ServerFixture::freshUser(const QString &prefix)
{
    const QString user = prefix + QString::number(++d->userCounter);
    d->server->addUser(user, QStringLiteral("pw-") + user);
    return user;
}

KivAccount *ServerFixture::loggedIn(const UserAccount &record)
{
    return loggedInAccount(record, d->contactList, d->environment ? d->environment->history() : nullptr);
}

KivAccount *ServerFixture::loggedIn(const QString &user)
{
    return loggedIn(record(user));
}

KivAccount *ServerFixture::onlineAccountIn(KivContactList *list, const QString &prefix)
{
    KivAccount *account = list->createAccount(record(freshUser(prefix)));
    return account && goOnline(account) ? account : nullptr;
}

QPair<KivAccount *, KivAccount *> ServerFixture::freshPair(const QString &firstPrefix, const QString &secondPrefix)
{
    KivAccount *first = loggedIn(freshUser(firstPrefix));
    KivAccount *second = loggedIn(freshUser(secondPrefix));
    return { first, second };
}

bool goOnline(KivAccount *account)
{
    account->setStatus(XMPP::Status(XMPP::Status::Online), false, true);
    return waitUntil([account] { return account->isAvailable(); }, 20000);
}

} // namespace KivoraTest
