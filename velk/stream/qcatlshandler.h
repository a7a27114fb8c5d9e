#pragma once

#include "tlshandler.h"

namespace QCA {
class Certificate;
class TLS;
} // namespace QCA

namespace XMPP {

// TLS through a QCA::TLS object. After the handshake it pauses until the owner has
// looked at the server's certificate and calls continueAfterHandshake(); it can
// check that certificate against the XMPP domain with RFC 6125 rules.
class QCATLSHandler : public TLSHandler {
    Q_OBJECT
public:
    // The handler becomes a child of tls and dies with it.
    explicit QCATLSHandler(QCA::TLS *tls);
    ~QCATLSHandler() override;

    QCA::TLS *tls() const;
    int tlsError() const;
    void enableXmppCertificateCheck(bool enable);
    bool certMatchesHostname();

    // Host-name rules of the XMPP check, usable without a connection.
    static bool certificateMatchesHost(const QCA::Certificate &cert, const QString &host);
    // Text to address bytes (4 or 16); empty when the text is no IP address.
    static QByteArray ipAddressBytes(const QString &text);

    void reset() override;
    void startClient(const QString &host) override;
    void write(const QByteArray &plain) override;
    void writeIncoming(const QByteArray &encrypted) override;

signals:
    void tlsHandshaken();

public slots:
    void continueAfterHandshake();

private slots:
    void tls_handshaken();
    void tls_readyRead();
    void tls_readyReadOutgoing();
    void tls_closed();
    void tls_error();

private:
    class Private;
    Private *d;
};

} // namespace XMPP
