#pragma once

#include "icecomponent.h"
#include "iceturntransport.h"

#include <QtCore/QList>
#include <QtTest/QSignalSpy>

// The candidates a component announced, and the one of a kind among them.
namespace ComponentCandidates {

inline QList<XMPP::IceComponent::Candidate> candidatesOf(const QSignalSpy &spy)
{
    QList<XMPP::IceComponent::Candidate> list;
    for (const QList<QVariant> &arguments : spy)
        list.append(arguments.at(0).value<XMPP::IceComponent::Candidate>());
    return list;
}

inline const XMPP::IceComponent::Candidate *find(
    const QList<XMPP::IceComponent::Candidate> &list, XMPP::IceCandidateType type, int path, bool overTcp = false)
{
    for (const XMPP::IceComponent::Candidate &candidate : list) {
        const bool tcp = qobject_cast<XMPP::IceTurnTransport *>(candidate.iceTransport.data()) != nullptr;
        if (candidate.info->type == type && candidate.path == path && tcp == overTcp)
            return &candidate;
    }
    return nullptr;
}

} // namespace ComponentCandidates
