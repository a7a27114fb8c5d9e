#include "accountjingle.h"

#include "application.h"
#include "client.h"
#include "filetransferapplication.h"
#include "incomingjingle.h"
#include "jingleibb.h"
#include "jingleice.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "useraccount.h"

XMPP::Jingle::Manager *createAccountJingle(XMPP::Client *client)
{
    auto *manager = new XMPP::Jingle::Manager(client);
    manager->registerTransport(new XMPP::Jingle::S5B::Manager(client));
    manager->registerTransport(new XMPP::Jingle::IBB::Manager(client));
    manager->registerTransport(new XMPP::Jingle::ICE::Manager(client));
    manager->registerApplication(new XMPP::Jingle::FileTransfer::Manager(client));
    manager->addExternalManager(QStringLiteral("urn:xmpp:jingle:apps:rtp:1"));
    return manager;
}

void setAccountJingleProxy(XMPP::Client *client, const XMPP::Jid &proxy)
{
    if (auto *socks5 = client->findChild<XMPP::Jingle::S5B::Manager *>())
        socks5->setServerProxy(proxy);
}

void setAccountJingleIce(XMPP::Client *client, const UserAccount &settings, const XMPP::AdvancedConnector::Proxy &proxy)
{
    auto *ice = client->findChild<XMPP::Jingle::ICE::Manager *>();
    if (!ice)
        return;
    const qsizetype colon = settings.stunHost.indexOf(QLatin1Char(':'));
    const QString host = settings.stunHost.left(colon).trimmed();
    int port = colon < 0 ? 0 : settings.stunHost.mid(colon + 1).toInt();
    if (port <= 0 || port > 65535)
        port = 3478;
    ice->setStunBindService(host, port);
    ice->setStunRelayUdpService(host, port, settings.stunUsername, settings.stunPassword);
    ice->setStunRelayTcpService(host, port, proxy, settings.stunUsername, settings.stunPassword);
    ice->setExposeLocalAddresses(!settings.stunOnlyMyTurn);
}

JingleDecision judgeIncomingJingle(XMPP::Jingle::Session *session)
{
    JingleOffer offer;
    offer.peer = session->peer();
    offer.applicationTypes = session->allApplicationTypes();
    for (XMPP::Jingle::Application *application : session->contentList()) {
        JingleOffer::Content content;
        // Origin counts none, both, initiator, responder as the offer's senders do.
        content.senders = int(application->senders());
        offer.contents.append(content);
    }
    const JingleDecision decision = JingleDecision::decide(offer, nullptr);
    if (decision.verdict == JingleDecision::Terminate)
        session->terminate(XMPP::Jingle::Reason::Condition(decision.condition), decision.text);
    return decision;
}
