#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class KivAccount;
class QTimer;

struct ContactUpdateAction {
    enum Kind { ContactBlocked = 0, ContactAuthorized = 1, ContactDeauthorized = 2 };

    int kind;
    QPointer<KivAccount> account;
    XMPP::Jid jid;
};

// Clears pending subscription requests (and entries outside the roster) after the user
// authorized, denied, blocked or removed a contact. Reports are handled on the next pass
// of the event loop, never inside the code that made them; removal at once.
class ContactUpdatesManager : public QObject {
    Q_OBJECT

public:
    explicit ContactUpdatesManager(QObject *parent = nullptr);
    ~ContactUpdatesManager() override;

    void contactBlocked(KivAccount *account, const XMPP::Jid &jid);
    void contactAuthorized(KivAccount *account, const XMPP::Jid &jid);
    void contactDeauthorized(KivAccount *account, const XMPP::Jid &jid);
    void contactRemoved(KivAccount *account, const XMPP::Jid &jid);

private slots:
    void update();

private:
    void append(int kind, KivAccount *account, const XMPP::Jid &jid);
    void removeAuthRequests(KivAccount *account, const XMPP::Jid &jid, bool deny);
    void removeNotInList(KivAccount *account, const XMPP::Jid &jid);

    QList<ContactUpdateAction> updates_;
    QTimer *timer_;
};
