#include "serveraccount.h"

#include "prosodyserver.h"

namespace KivoraTest {

UserAccount serverAccount(const ProsodyServer &server, const QString &user)
{
    const ProsodyServer::Account login = server.account(user);
    UserAccount account;
    account.name = user;
    account.jid = login.jid();
    account.password = login.password;
    account.useHost = true;
    account.host = server.host();
    account.port = server.c2sPort();
    account.ssl = UserAccount::SslYes;
    account.automaticResource = false;
    account.resource = QStringLiteral("desk");
    account.enabled = true;
    return account;
}

} // namespace KivoraTest
