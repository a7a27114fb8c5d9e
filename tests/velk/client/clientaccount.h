#pragma once

#include "../stream/credentialanswers.h"
#include "advancedconnector.h"
#include "client.h"
#include "clientstream.h"
#include "jid.h"
#include "prosodyserver.h"
#include "qcatlshandler.h"
#include "task.h"
#include "testwait.h"

#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// One account as the application wires it: connector, TLS, stream and session,
// logging in to a test prosody on 127.0.0.1.
struct ClientAccount {
    XMPP::AdvancedConnector connector;
    QCA::TLS *tls;
    XMPP::QCATLSHandler *handler;
    XMPP::ClientStream *stream;
    XMPP::Client client;
    QString password;
    // The server's user loginWithResource() logs in as.
    XMPP::Jid userJid;
    bool authenticated = false;
    bool failed = false;

    ClientAccount(const KivoraTest::ProsodyServer &server, const QString &pass)
        : password(pass)
    {
        using namespace XMPP;
        connector.setManualHost(server.host(), server.c2sPort());
        tls = new QCA::TLS;
        handler = new QCATLSHandler(tls);
        handler->enableXmppCertificateCheck(true);
        stream = new ClientStream(&connector, handler);
        stream->setAllowPlain(ClientStream::NoAllowPlain);
        QObject::connect(handler, &QCATLSHandler::tlsHandshaken, handler, [this]() {
            if (handler->certMatchesHostname())
                handler->continueAfterHandshake();
        });
        answerCredentialRequests(stream, password);
        QObject::connect(stream, &ClientStream::warning, stream, [this](int) { stream->continueAfterWarning(); });
        QObject::connect(stream, &ClientStream::authenticated, stream, [this]() { authenticated = true; });
        QObject::connect(stream, &Stream::error, stream, [this](int) { failed = true; });
        client.setClientName(QStringLiteral("Kivora"));
        client.setClientVersion(QStringLiteral("0.1"));
    }

    // The server's user, with the password the server made for it; loginWithResource()
    // then logs in as that user.
    ClientAccount(const KivoraTest::ProsodyServer &server, const KivoraTest::ProsodyServer::Account &user)
        : ClientAccount(server, user.password)
    {
        userJid = XMPP::Jid(user.user, user.domain);
    }

    ~ClientAccount()
    {
        client.close();
        delete stream;
        delete tls;
    }

    // With auth false the stream is only secured, as for creating an account.
    bool login(const XMPP::Jid &jid, bool auth = true)
    {
        client.connectToServer(stream, jid, auth);
        if (!KivoraTest::waitUntil([this]() { return authenticated || failed; }, 15000))
            return false;
        if (!authenticated)
            return false;
        const XMPP::Jid bound = auth ? stream->jid() : jid;
        client.start(bound.domain(), bound.node(), password, bound.resource());
        return true;
    }

    bool loginWithResource(const QString &resource) { return login(userJid.withResource(resource)); }

    XMPP::Jid fullJid() const { return client.jid(); }
};

// Runs a task to its end; false when it did not finish in time.
template<typename T> bool runClientTask(T *task, int ms = 5000)
{
    QSignalSpy finished(task, &XMPP::Task::finished);
    task->go(false);
    return finished.count() > 0 || finished.wait(ms);
}
