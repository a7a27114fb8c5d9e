#pragma once

#include "prosodyserver.h"

#include <QtCore/QScopedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace KivoraTest {

// The private prosody of one test class, held by value: the class gives the server its
// options, starts it in initTestCase and keeps it until the class is done.
//
//     KivoraTest::ProsodyFixture server;
//     void initTestCase()
//     {
//         server->enableModule(QStringLiteral("turn_external"));
//         QCOMPARE(server.start(), QString());
//     }
//     void aCase() { ClientAccount alice(*server, server->account("alice").password); ... }
class ProsodyFixture {
public:
    // The server's usual users.
    ProsodyFixture();
    explicit ProsodyFixture(const QStringList &users);
    ~ProsodyFixture();

    // Empty once prosody accepts connections; otherwise why it does not, as the test's
    // failure message (the end of prosody's log is printed with it).
    [[nodiscard]] QString start();

    ProsodyServer &operator*() const;
    ProsodyServer *operator->() const;

private:
    Q_DISABLE_COPY(ProsodyFixture)
    QScopedPointer<ProsodyServer> m_server;
};

} // namespace KivoraTest
