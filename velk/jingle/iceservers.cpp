/*
 * Narrows the announced services down to at most one STUN and two TURN records and fills in
 * missing TURN credentials. The service list goes through pick(); if no picked relay lacks a
 * password the callback runs at once, otherwise a second request fetches credentials and they are
 * merged in first. A kind that was not announced, or a relay still without credentials, reaches
 * the callback as null.
 */
#include "iceservers.h"

#include "externalservicediscovery.h"

#include <QtCore/QSet>

namespace XMPP {
namespace Jingle {
namespace ICE {

namespace {
// A null pointer (kind not announced) and an unrestricted service both count as lacking nothing,
// so neither triggers a credentials request.
bool lacksCredentials(const ExternalService::Ptr &s)
{
    return s && s->restricted && s->password.isEmpty();
}

// The credentials answer's record for the service; null without one.
ExternalService::Ptr credentialsFor(const ExternalService::Ptr &s, const ExternalServiceList &answer)
{
    for (const ExternalService::Ptr &a : answer) {
        // Port 0 in the answer matches any port: a service on 3478 accepts a record with 0 or
        // 3478, but not 5349. Transport is not compared, so one record can serve both TURN
        // entries.
        if (a->host == s->host && a->type == s->type && (a->port == 0 || a->port == s->port) && !a->password.isEmpty())
            return a;
    }
    return {};
}
} // namespace

AnnouncedServers AnnouncedServers::pick(const ExternalServiceList &services)
{
    AnnouncedServers out;
    for (const ExternalService::Ptr &s : services) {
        // An empty transport counts as UDP here and, through the last branch, for TURN too.
        if (s->type == QLatin1String("stun") && (s->transport.isEmpty() || s->transport == QLatin1String("udp")))
            out.stun = s;
        else if (s->type == QLatin1String("turn") && s->transport == QLatin1String("tcp"))
            out.turnTcp = s;
        else if (s->type == QLatin1String("turn"))
            out.turnUdp = s;
    }
    return out;
}

void AnnouncedServers::discover(ExternalServiceDiscovery *discovery, QObject *context, Callback &&done)
{
    discovery->services(context,
        [discovery, context, done = std::move(done)](const ExternalServiceList &services) {
            const AnnouncedServers servers = pick(services);
            // The id holds no transport, so UDP and TCP relays on the same host and port are asked
            // for once.
            QSet<ExternalServiceId> missing;
            for (const ExternalService::Ptr &s : { servers.turnUdp, servers.turnTcp }) {
                if (lacksCredentials(s))
                    missing.insert({ s->host, s->type, s->port });
            }
            if (missing.isEmpty()) {
                done(servers);
                return;
            }
            discovery->credentials(
                context,
                [servers, done](const ExternalServiceList &answer) {
                    AnnouncedServers completed = servers;
                    for (ExternalService::Ptr *s : { &completed.turnUdp, &completed.turnTcp }) {
                        if (!lacksCredentials(*s))
                            continue;
                        const ExternalService::Ptr found = credentialsFor(*s, answer);
                        if (!found) {
                            // Without credentials the relay would only refuse the allocation.
                            s->reset();
                            continue;
                        }
                        // Records are shared through their pointers, so the credentials go into a
                        // copy and other holders keep theirs unchanged.
                        auto withCredentials = ExternalService::Ptr::create(**s);
                        withCredentials->username = found->username;
                        withCredentials->password = found->password;
                        *s = withCredentials;
                    }
                    done(completed);
                },
                missing, 1);
        },
        5, { QStringLiteral("stun"), QStringLiteral("turn") });
}

} // namespace ICE
} // namespace Jingle
} // namespace XMPP
