#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>

namespace QCA {
class TLS;
}

namespace XMPP {
class AdvancedConnector;
class ClientStream;
class Stanza;
} // namespace XMPP

// Keeps a connection whose close is still on its way until the server has the last of
// it, or a short while has passed, and then deletes it: its account has let go of it
// already, and may be gone.
class ClosingConnection : public QObject {
    Q_OBJECT
public:
    // Stanzas the close shows did not reach the server, or may not have.
    using NotSent = std::function<void(const QList<XMPP::Stanza> &)>;

    // Takes the three; the stream must be closing.
    static void keepUntilClosed(
        XMPP::ClientStream *stream, QCA::TLS *tls, XMPP::AdvancedConnector *connector, NotSent notSent = NotSent());

    static constexpr int closeTimeoutMs = 3000;

    ~ClosingConnection() override;

private:
    ClosingConnection(XMPP::ClientStream *stream, QCA::TLS *tls, XMPP::AdvancedConnector *connector, NotSent notSent);

    QPointer<XMPP::ClientStream> stream_;
    QPointer<QCA::TLS> tls_;
    QPointer<XMPP::AdvancedConnector> connector_;
    QTimer timeout_;
    NotSent notSent_;
};
