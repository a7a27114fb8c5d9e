#pragma once

// A server played by a child process over loopback, so that neither its work nor its
// buffers count toward the client's figures. It follows a script made up front: each
// step waits until what the client sent matches a pattern, then writes its bytes in
// 64 KiB writes. Where the pattern captures (an iq's id), the capture is written between
// the step's two parts, so a reply answers the client's own request.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

class ReplayServer {
public:
    struct Step {
        QRegularExpression pattern;
        QByteArray before;
        QByteArray after;
    };
    using Script = QList<Step>;

    // Forks the child; it accepts one connection and plays the script on it.
    explicit ReplayServer(const Script &script)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listener, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_child = ::fork();
        if (m_child == 0) {
            run(script);
            ::_exit(0);
        }
    }

    ~ReplayServer()
    {
        ::close(m_listener);
        ::kill(m_child, SIGTERM);
        ::waitpid(m_child, nullptr, 0);
    }

    quint16 port() const { return m_port; }

    // What a client sends to open its stream, and a step for each part of a login with
    // PLAIN and resource binding that ends with the session bound to boundJid.
    static QRegularExpression streamOpen() { return QRegularExpression(QStringLiteral("<stream:stream[^>]*>")); }
    static QByteArray streamHeader(const QByteArray &domain)
    {
        return "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
               "xmlns:stream='http://etherx.jabber.org/streams' from='"
            + domain + "' id='r1' version='1.0'>";
    }
    static Script plainLogin(const QByteArray &domain, const QByteArray &boundJid)
    {
        const QByteArray header = streamHeader(domain);
        return {
            { streamOpen(),
                header
                    + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                      "<mechanism>PLAIN</mechanism></mechanisms></stream:features>",
                {} },
            { QRegularExpression(QStringLiteral("</auth>")), "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>",
                {} },
            { streamOpen(),
                header + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>", {} },
            { iqRequest(QStringLiteral("<bind xmlns=[\"']urn:ietf:params:xml:ns:xmpp-bind")), "<iq type='result' id='",
                "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" + boundJid + "</jid></bind></iq>" },
        };
    }
    // An iq whose first child opens as child does, capturing the iq's id.
    static QRegularExpression iqRequest(const QString &child)
    {
        return QRegularExpression(QStringLiteral("<iq[^>]*id=[\"']([^\"']+)[\"'][^>]*>\\s*") + child);
    }

private:
    void run(const Script &script)
    {
        m_socket = ::accept(m_listener, nullptr, nullptr);
        for (const Step &step : script) {
            const QString id = waitFor(step.pattern);
            sendAll(step.after.isEmpty() ? step.before : step.before + id.toUtf8() + step.after);
        }
        ::pause();
    }

    QString waitFor(const QRegularExpression &pattern)
    {
        while (true) {
            const QString received = QString::fromUtf8(m_in);
            const QRegularExpressionMatch m = pattern.match(received);
            if (m.hasMatch()) {
                // What came after the match may already be the next step's.
                m_in = received.mid(m.capturedEnd()).toUtf8();
                return m.captured(1);
            }
            char buf[4096];
            const ssize_t n = ::recv(m_socket, buf, sizeof buf, 0);
            if (n <= 0)
                ::_exit(1);
            m_in.append(buf, int(n));
        }
    }

    void sendAll(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const size_t chunk = size_t(qMin<qsizetype>(65536, bytes.size() - at));
            const ssize_t n = ::send(m_socket, bytes.constData() + at, chunk, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += n;
        }
    }

    int m_listener = -1;
    int m_socket = -1;
    pid_t m_child = -1;
    quint16 m_port = 0;
    QByteArray m_in;
};
