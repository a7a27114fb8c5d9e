#pragma once

#include "s5bconnector.h"

#include <QtCore/QTimer>

namespace XMPP {

// One attempt of a connector: a SOCKS5 connection to one streamhost, and in datagram
// mode the init datagrams that ask the peer to confirm the path.
class S5BConnector::Item : public QObject {
    Q_OBJECT
public:
    static constexpr int maxInitDatagrams = 5;

    Item(const Jid &self, const StreamHost &host, const QString &key, bool datagram, int intervalMs,
        QObject *parent = nullptr);
    ~Item() override;

    void start();
    const StreamHost &host() const { return m_host; }
    bool hasRelay() const { return m_relay != nullptr; }
    // Switches a confirmed datagram attempt to data and reports success.
    void acknowledge();
    SocksClient *takeSocket();
    SocksUDP *takeRelay();

signals:
    void result(bool success);

private slots:
    void sc_connected();
    void sc_error(int code);
    void trySendUDP();

private:
    void drop();

    SocksClient *m_socket = nullptr;
    SocksUDP *m_relay = nullptr;
    StreamHost m_host;
    QString m_key;
    bool m_datagram = false;
    int m_sent = 0;
    QTimer m_timer;
    Jid m_self;
};

} // namespace XMPP
