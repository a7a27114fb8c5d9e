#pragma once

#include "accountshares.h"

#include <QtCore/QObject>

class AccountState;
class Transfers;

namespace XMPP {
class Jid;
}

// What the account makes of the offers of its transfers: it builds them for the session
// object and gives them the account's rules on strangers and the program's shares; the
// file offers reach the account.
class AccountOffers : public QObject {
    Q_OBJECT

public:
    explicit AccountOffers(AccountState &state, QObject *parent = nullptr);
    ~AccountOffers() override;

    // Once the session object exists.
    void create();
    Transfers *transfers() const { return transfers_; }
    // The transfers go after the session object, so that the files of its sessions are
    // forgotten as they go.
    void dropTransfers();

    // The data-transfer settings (in-band only, the SOCKS5 proxy).
    void applyFileTransferSettings();

    // True for a JID in no roster entry while the user ignores non-roster contacts.
    bool ignoresStranger(const XMPP::Jid &jid) const;

private:
    AccountState &state;
    AccountShares shares;
    Transfers *transfers_ = nullptr;
};
