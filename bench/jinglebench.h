#pragma once

// What the Jingle benchmarks share: the names of end reasons, and teaching one logged-in
// client what the other announces.
#include "../tests/velk/client/clientaccount.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "discoitem.h"
#include "jingle.h"

namespace JingleBench {

inline const char *reasonName(XMPP::Jingle::Reason::Condition condition)
{
    using XMPP::Jingle::Reason;
    switch (condition) {
    case Reason::Success:
        return "success";
    case Reason::NoReason:
        return "none";
    case Reason::FailedTransport:
        return "failed-transport";
    case Reason::FailedApplication:
        return "failed-application";
    case Reason::ConnectivityError:
        return "connectivity-error";
    case Reason::MediaError:
        return "media-error";
    case Reason::Timeout:
        return "timeout";
    default:
        return "other";
    }
}

// What other announces, as its presence would have told account; sha-256 is its only hash.
inline void learnCaps(ClientAccount &account, const ClientAccount &other)
{
    XMPP::DiscoItem item = other.client.makeDiscoResult(QStringLiteral("https://kivora.example.org"));
    QStringList features;
    for (const QString &f : item.features().list()) {
        if (!f.startsWith(QLatin1String("urn:xmpp:hash-function-text-names:")) || f.endsWith(QLatin1String(":sha-256")))
            features.append(f);
    }
    item.setFeatures(XMPP::Features(features));
    const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
    XMPP::CapsRegistry::instance()->addEntry(spec, item);
    account.client.capsManager()->updateCaps(other.fullJid(), spec);
}

} // namespace JingleBench
