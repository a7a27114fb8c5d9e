#pragma once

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
// Makes "to" see "from"'s presence: "to" asks, "from" grants, and the roster of "to"
// shows the subscription.
bool subscribePresence(KivAccount *to, KivAccount *from);

} // namespace KivoraTest
