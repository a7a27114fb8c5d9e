#pragma once

#include "kivevent.h"

#include <QtCore/QList>
#include <QtCore/QString>

class KivAccount;
class KivContactList;

namespace KivoraTest {

class ProsodyServer;

// Puts the server's test CA where the accounts look for trusted certificates.
bool installTestCa(const ProsodyServer &server);
// An account of the server's user (id "id-<user>"), logged in and available; null when
// it did not get there.
KivAccount *loggedInAccount(const ProsodyServer &server, const QString &user, KivContactList *list);
// The queued authorisation events of a JID (resource not compared) of one kind
// ("subscribe", "subscribed", ...).
QList<KivEvent::Ptr> authEvents(KivAccount *account, const XMPP::Jid &jid, const QString &kind);
// Makes "to" see "from"'s presence: "to" asks, "from" grants the request queued as an
// event, and the roster of "to" shows the subscription. The notice of the granted
// subscription that "to" receives is read (taken from its queue) before this returns.
bool subscribePresence(KivAccount *to, KivAccount *from);

} // namespace KivoraTest
