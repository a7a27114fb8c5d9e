/*
 * Sets up Jingle sessions for an account's client and judges the incoming ones.
 * createAccountJingle() registers the transports and file transfer; the two setters later find
 * their transport manager among the client's children and do nothing if it is absent.
 * judgeIncomingJingle() reduces a session to a plain offer, lets JingleDecision rule on it and
 * carries out an automatic acceptance or a termination, while other verdicts are just returned to
 * the caller.
 */
#include "accountjingle.h"

#include "application.h"
#include "client.h"
#include "filesharingmanager.h"
#include "filetransferapplication.h"
#include "incomingjingle.h"
#include "jingleibb.h"
#include "jingleice.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "useraccount.h"

#include <optional>

XMPP::Jingle::Manager *createAccountJingle(XMPP::Client *client)
{
    auto *manager = new XMPP::Jingle::Manager(client);
    manager->registerTransport(new XMPP::Jingle::S5B::Manager(client));
    manager->registerTransport(new XMPP::Jingle::IBB::Manager(client));
    manager->registerTransport(new XMPP::Jingle::ICE::Manager(client));
    manager->registerApplication(new XMPP::Jingle::FileTransfer::Manager(client));
    // Calls use this namespace; it is declared as handled by an external manager rather than by an
    // application registered here.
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
    // Without a colon the position is -1, and left(-1) returns the whole string.
    const QString host = settings.stunHost.left(colon).trimmed();
    // "relay:5000" gives 5000, while a missing, unreadable or out-of-range port such as 70000
    // becomes 3478 below.
    int port = colon < 0 ? 0 : settings.stunHost.mid(colon + 1).toInt();
    if (port <= 0 || port > 65535)
        port = 3478;
    ice->setStunBindService(host, port);
    ice->setStunRelayUdpService(host, port, settings.stunUsername, settings.stunPassword);
    ice->setStunRelayTcpService(host, port, proxy, settings.stunUsername, settings.stunPassword);
    ice->setExposeLocalAddresses(!settings.stunOnlyMyTurn);
}

namespace {

// The manager's record of which peer got which file, by source id.
class ManagerAccess : public SharedFileAccess {
public:
    explicit ManagerAccess(FileSharingManager *manager)
        : manager(manager)
    {
    }
    bool isSharedWith(const QString &file, const XMPP::Jid &peer) const override
    {
        // The id is a hash in text form, as toString() writes it, and is parsed back for the
        // manager.
        return manager->isSharedWith(XMPP::Hash::from(file), peer);
    }

private:
    FileSharingManager *manager;
};

} // namespace

JingleDecision judgeIncomingJingle(XMPP::Jingle::Session *session, FileSharingManager *sharing)
{
    JingleOffer offer;
    offer.peer = session->peer();
    offer.applicationTypes = session->allApplicationTypes();
    for (XMPP::Jingle::Application *application : session->contentList()) {
        JingleOffer::Content content;
        // Origin counts none, both, initiator, responder as the offer's senders do.
        content.senders = int(application->senders());
        if (auto *transfer = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(application)) {
            // The file is known by any of its hashes; the one the user shared is enough.
            for (const XMPP::Hash &hash : transfer->file().hashes()) {
                // The first valid hash is kept as a fallback, and a later one replaces it only if
                // shared with this peer. With A unshared, B shared and C unshared, A is taken
                // first, B replaces it and C changes nothing.
                if (hash.isValid()
                    && (content.requestedFile.isEmpty() || (sharing && sharing->isSharedWith(hash, offer.peer))))
                    content.requestedFile = hash.toString();
            }
        }
        offer.contents.append(content);
    }
    // Lives on the stack through the decision; without a sharing manager decide() gets a null
    // pointer.
    std::optional<ManagerAccess> access;
    if (sharing)
        access.emplace(sharing);
    JingleDecision decision = JingleDecision::decide(offer, access ? &*access : nullptr);
    // The shares must still hold every file; else it is a request we cannot serve.
    if (decision.verdict == JingleDecision::AutoAccept && !sharing->acceptSharedFileSession(session)) {
        // The verdict is changed before the check below, so a failed acceptance ends the session
        // the same way as an offer refused outright.
        decision.verdict = JingleDecision::Terminate;
        decision.condition = JingleDecision::FailedApplication;
        decision.text = QStringLiteral("file request failed, so expected only file offer");
    }
    if (decision.verdict == JingleDecision::Terminate)
        session->terminate(XMPP::Jingle::Reason::Condition(decision.condition), decision.text);
    return decision;
}
