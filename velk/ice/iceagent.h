#pragma once

#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

namespace XMPP {

// Process-wide: candidate foundations shared by every ICE agent and component, and random
// strings of letters and digits for ICE credentials and ids.
class IceAgent : public QObject {
    Q_OBJECT
public:
    static IceAgent *instance();

    // Safe from any thread: agents moved to a media thread gather there while others
    // gather on the main thread.
    QString foundation(
        int type, const QHostAddress &base, const QHostAddress &server = QHostAddress(), int protocol = -1);

    static QString randomCredential(int length);

private:
    explicit IceAgent(QObject *parent);
    ~IceAgent() override;

    class Private;
    Private *d;
};

} // namespace XMPP
