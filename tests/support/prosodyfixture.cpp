/*
 * Owns one ProsodyServer and turns its start result into a string a test can compare with an empty
 * one.
 */
#include "prosodyfixture.h"

#include "prosodyserver.h"

namespace KivoraTest {

ProsodyFixture::ProsodyFixture()
    : m_server(new ProsodyServer)
{
}

ProsodyFixture::ProsodyFixture(const QStringList &users)
    : m_server(new ProsodyServer(users))
{
}

ProsodyFixture::~ProsodyFixture() = default;

QString ProsodyFixture::start()
{
    QString error;
    if (m_server->start(&error))
        return QString();
    // An empty result means success, so a failure without a reason still gets a text.
    return QStringLiteral("the test's prosody did not start: %1")
        .arg(error.isEmpty() ? QStringLiteral("no reason given") : error);
}

ProsodyServer &ProsodyFixture::operator*() const
{
    return *m_server;
}

ProsodyServer *ProsodyFixture::operator->() const
{
    return m_server.data();
}

} // namespace KivoraTest
