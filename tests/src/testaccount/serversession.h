#pragma once

#include "kivevent.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace XMPP {
class Jid;
}

class HistoryStore;
class KivAccount;
class KivContactList;
class UserAccount;

namespace KivoraTest {

class ProsodyServer;
class ScriptedPeer;
class ServerFixture;

// Puts the server's test CA where the accounts look for trusted certificates, under the
// file name given (a test with two servers trusts both).
bool installTestCa(const ProsodyServer &server, const QString &fileName = QStringLiteral("test-ca.pem"));
// The same for a CA of another test service (an HTTPS server of the test's own).
bool installCaFile(const QString &pemFile, const QString &fileName);
// Takes a CA installed so back: the accounts no longer trust that server.
void removeTestCa(const QString &fileName = QStringLiteral("test-ca.pem"));
// An account of the server's user (id "id-<user>"), logged in and available; null when
// it did not get there.
KivAccount *loggedInAccount(const ProsodyServer &server, const QString &user, KivContactList *list);
// An account made from the record as it stands (id, resource, keys), writing its history
// to history when one is given, logged in and available; null when it did not get there.
KivAccount *loggedInAccount(const UserAccount &record, KivContactList *list, HistoryStore *history = nullptr);
// The stanzas of the account's XML console ring in one direction, oldest first.
QStringList ringTexts(const KivAccount *account, bool incoming);
// Sends the stanza from the account (none when it is empty), then waits up to timeoutMs
// for the first incoming stanza in the account's XML console ring that holds the needle:
// that stanza, empty when none came.
QString incomingAfter(KivAccount *account, const QString &stanza, const QString &needle, int timeoutMs = 10000);
// Removes the event-queue files of the active profile, so that a case starts with
// empty queues.
void removeEventQueueFiles();
// The queued authorisation events of a JID (resource not compared) of one kind
// ("subscribe", "subscribed", ...).
QList<KivEvent::Ptr> authEvents(KivAccount *account, const XMPP::Jid &jid, const QString &kind);
// Makes "to" see "from"'s presence: "to" asks, "from" grants the request queued as an
// event, and the roster of "to" shows the subscription. The notice of the granted
// subscription that "to" receives is read (taken from its queue) before this returns.
bool subscribePresence(KivAccount *to, KivAccount *from);
// Each account is subscribed to the other's presence: subscribePresence() both ways, first
// to second; false where a step failed.
bool subscribeBothWays(KivAccount *first, KivAccount *second);
// Both accounts go online, as their users ask, and are subscribed both ways.
bool mutualContacts(KivAccount *first, KivAccount *second);
// A contact of the account, subscribed both ways and available: a fresh user of the
// fixture named after prefix that runs the peer script as "<its bare JID>/<resource>".
// Its bare JID goes to *jid when asked; null when it did not get there.
std::unique_ptr<ScriptedPeer> subscribedScriptedPeer(ServerFixture &fixture, KivAccount *account, const QString &prefix,
    const QString &resource, const QString &script, XMPP::Jid *jid = nullptr);

} // namespace KivoraTest
