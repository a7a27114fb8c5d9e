#pragma once

#include "jid.h"

#include <QtCore/QObject>

// The process-wide vCard store; for now only its change signal, which contacts follow.
class VCardFactory : public QObject {
    Q_OBJECT

public:
    enum Flag { MucRoom = 1, MucUser = 2 };
    Q_DECLARE_FLAGS(Flags, Flag)

    static VCardFactory *instance();

signals:
    // MucUser marks a JID that must be compared with its resource.
    void vcardChanged(const XMPP::Jid &jid, VCardFactory::Flags flags);

private:
    VCardFactory();
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VCardFactory::Flags)
