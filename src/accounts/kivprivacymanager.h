#pragma once

#include "jid.h"

#include <QtCore/QObject>
#include <QtCore/QSet>

class KivAccount;

// An account's blocked contacts. For now the list lives in this run only; the server's
// privacy lists come with contact administration.
class KivPrivacyManager : public QObject {
    Q_OBJECT

public:
    explicit KivPrivacyManager(KivAccount *account);

    bool isAvailable() const { return false; }
    bool isBlocked(const XMPP::Jid &jid) const;
    void setContactBlocked(const XMPP::Jid &jid, bool block);

private:
    KivAccount *account_;
    QSet<QString> blocked_;
};
