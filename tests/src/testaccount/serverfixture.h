#pragma once

#include "useraccount.h"

#include <QtCore/QPair>
#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>

class KivAccount;
class KivContactList;
class TestEnvironment;

namespace KivoraTest {

class ProsodyServer;

// What the test classes of accounts against a private prosody share: the server with its
// test CA trusted by the accounts, and for each case a contact list in an environment of
// its own (with a contact-updates manager, as in the program).
//
//     KivoraTest::ServerFixture fixture { { "alice", "bob" } };
//     void initTestCase() { QCOMPARE(fixture.start(), QString()); }
//     void init() { fixture.newContactList(); }
//     void cleanup() { fixture.endCase(); }
//     void aCase() { KivAccount *alice = fixture.loggedIn("alice"); QVERIFY(alice); ... }
class ServerFixture {
public:
    explicit ServerFixture(const QStringList &users = {});
    ~ServerFixture();

    // Starts the server and puts its CA where the accounts look, in the run's data folder;
    // why that failed, empty when it worked.
    [[nodiscard]] QString start();
    ProsodyServer *server() const;

    // A fresh environment and contact list for the next case; those of an earlier case go
    // first, with their accounts.
    KivContactList *newContactList();
    TestEnvironment *environment() const;
    KivContactList *contactList() const;
    // The contact list and its accounts go, and so do the event-queue files they left, so
    // the next case starts with empty queues.
    void endCase();

    // The record of a user of the server (serverAccount()) with the id "id-<user>"; with a
    // resource, the record of the user on that resource, id "id-<user>-<resource>".
    UserAccount record(const QString &user) const;
    UserAccount record(const QString &user, const QString &resource) const;
    // A new user for one case ("<prefix><n>", password "pw-<prefix><n>"): what an earlier
    // case left on the server (roster, a session kept for resumption) is not met again.
    QString freshUser(const QString &prefix);
    // An account of the record, or of the user's record(), in the case's contact list,
    // writing its history to the case's environment, logged in and available; null when it
    // did not get there.
    KivAccount *loggedIn(const UserAccount &record);
    KivAccount *loggedIn(const QString &user);
    // An account of a fresh user named after prefix (record()), created in the list as the
    // user adds one (the program's own list keeps it in the profile), then online and
    // available; null when it did not get there (the list still owns it).
    KivAccount *onlineAccountIn(KivContactList *list, const QString &prefix);
    // Two fresh users logged in; a null where one did not get there.
    QPair<KivAccount *, KivAccount *> freshPair(const QString &firstPrefix, const QString &secondPrefix);

private:
    Q_DISABLE_COPY(ServerFixture)
    class Private;
    QScopedPointer<Private> d;
};

// Asks the account to go online, as the user does, and waits until it is available.
bool goOnline(KivAccount *account);

} // namespace KivoraTest
