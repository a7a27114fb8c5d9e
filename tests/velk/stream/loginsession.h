/*
 * Builds a complete XMPP client connection for a test and records what happens on it. The
 * constructor wires connector, optional TLS and stream; signal handlers then answer the stream's
 * requests and note errors, warnings, stanzas and raw XML in plain members that a test reads
 * directly. Call login() first and use the sending helpers once it has returned true. Replies from
 * the server show up only while an event loop runs.
 */
#pragma once

#include "credentialanswers.h"

#include <advancedconnector.h>
#include <clientstream.h>
#include <prosodyserver.h>
#include <qcatlshandler.h>
#include <testwait.h>

#include <QtCrypto>
#include <QtTest/QTest>

// One account's connection as the application builds it: connector, TLS with the
// XMPP certificate check, and the stream, answering its requests like the account does.
// Without TLS (Security::None) the stream gets no TLS handler at all.
struct LoginSession {
    // StartTls begins in plain text on the client port and upgrades there, DirectTls starts with
    // the TLS handshake on a port of its own, and None sets up no TLS.
    enum class Security { StartTls, DirectTls, None };

    XMPP::AdvancedConnector connector;
    QCA::TLS *tls = nullptr;
    XMPP::QCATLSHandler *handler = nullptr;
    XMPP::ClientStream *stream;
    // The credential handler holds a reference to this member, so setting it anew changes the
    // answer to the next request.
    QString password;
    QList<int> errors;
    QList<int> warnings;
    QList<XMPP::Stanza> received;
    QStringList outgoingXml;
    QStringList console;
    bool authenticated = false;
    bool closed = false;
    bool certificateMatched = false;
    int handshakes = 0;

    LoginSession(const KivoraTest::ProsodyServer &server, const QString &pass, Security security = Security::StartTls)
        : password(pass)
    {
        using XMPP::ClientStream;
        const bool directTls = security == Security::DirectTls;
        connector.setManualHost(server.host(), directTls ? server.directTlsPort() : server.c2sPort());
        connector.setLegacySsl(directTls);
        if (security != Security::None) {
            tls = new QCA::TLS;
            handler = new XMPP::QCATLSHandler(tls);
            handler->enableXmppCertificateCheck(true);
            QObject::connect(handler, &XMPP::QCATLSHandler::tlsHandshaken, handler, [this]() {
                ++handshakes;
                // Without a match the handshake is not continued, and login() ends by an error or
                // its timeout.
                certificateMatched = handler->certMatchesHostname();
                // The test is the owner: it accepts only a certificate naming the domain.
                if (certificateMatched)
                    handler->continueAfterHandshake();
            });
        }
        stream = new ClientStream(&connector, handler);
        // Plain-text passwords are refused, so the server has to offer another mechanism.
        stream->setAllowPlain(ClientStream::NoAllowPlain);
        answerCredentialRequests(stream, password);
        QObject::connect(stream, &ClientStream::warning, stream, [this](int w) {
            warnings += w;
            stream->continueAfterWarning();
        });
        QObject::connect(stream, &ClientStream::authenticated, stream, [this]() { authenticated = true; });
        QObject::connect(stream, &XMPP::Stream::error, stream, [this](int e) { errors += e; });
        QObject::connect(stream, &XMPP::Stream::connectionClosed, stream, [this]() { closed = true; });
        QObject::connect(stream, &ClientStream::outgoingXml, stream, [this](const QString &t) {
            outgoingXml += t;
            console += QStringLiteral("C: ") + t;
        });
        QObject::connect(stream, &ClientStream::incomingXml, stream,
            [this](const QString &t) { console += QStringLiteral("S: ") + t; });
        QObject::connect(stream, &XMPP::Stream::readyRead, stream, [this]() {
            // One readyRead can stand for several stanzas, so the queue is emptied each time.
            while (stream->stanzaAvailable())
                received += stream->read();
        });
    }

    ~LoginSession()
    {
        // The stream goes first because it works with the connector and the TLS handler; the
        // connector, a plain member, outlives this body.
        delete stream;
        delete tls;
    }

    // Handlers capture this and a reference to password, and the destructor deletes raw pointers,
    // so a copy would share both.
    LoginSession(const LoginSession &) = delete;
    LoginSession &operator=(const LoginSession &) = delete;

    // Connects and waits until the stream is authenticated or fails.
    bool login(const XMPP::Jid &jid, int timeoutMs = 15000)
    {
        // Only this flag is reset. errors gathers over the session's life, and a single entry in
        // it ends the wait below.
        authenticated = false;
        stream->connectToServer(jid, true);
        const bool settled = KivoraTest::waitUntil([this]() { return authenticated || !errors.isEmpty(); }, timeoutMs);
        if (!settled || !authenticated) {
            qWarning() << "login failed; errors" << errors << "condition" << stream->errorCondition() << "connector"
                       << connector.errorCode() << "handshakes" << handshakes << "certificate matched"
                       << certificateMatched;
            for (const QString &line : console)
                qWarning("%s", qPrintable(line.left(300)));
        }
        return authenticated;
    }

    void sendChat(const XMPP::Jid &to, const QString &body)
    {
        XMPP::Stanza s = stream->createStanza(XMPP::Stanza::Message, to, QStringLiteral("chat"));
        QDomElement b = stream->doc().createElementNS(QStringLiteral("jabber:client"), QStringLiteral("body"));
        b.appendChild(stream->doc().createTextNode(body));
        s.appendChild(b);
        stream->write(s);
    }

    void sendPresence() { stream->write(stream->createStanza(XMPP::Stanza::Presence, XMPP::Jid())); }

    // Bodies come in order of arrival; a message without a body adds an empty string, so the count
    // still matches the messages received.
    QStringList bodies() const
    {
        QStringList out;
        for (const XMPP::Stanza &s : received)
            if (s.kind() == XMPP::Stanza::Message)
                out += s.element().firstChildElement(QStringLiteral("body")).text();
        return out;
    }

    // Whether any element the client sent contains the given text.
    bool sent(const QString &text) const
    {
        // Each entry is searched on its own: text split over two entries is not found.
        for (const QString &line : outgoingXml)
            if (line.contains(text))
                return true;
        return false;
    }
};
