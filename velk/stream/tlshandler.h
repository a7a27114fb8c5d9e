#pragma once

#include <QtCore/QObject>

namespace XMPP {

// The seam between the stream and a TLS implementation, used as one secure layer.
class TLSHandler : public QObject {
    Q_OBJECT
public:
    explicit TLSHandler(QObject *parent = nullptr);
    ~TLSHandler() override;

    virtual void reset() = 0;
    virtual void startClient(const QString &host) = 0;
    virtual void write(const QByteArray &plain) = 0;
    virtual void writeIncoming(const QByteArray &encrypted) = 0;

signals:
    void success();
    void fail();
    void closed();
    void readyRead(const QByteArray &a);
    void readyReadOutgoing(const QByteArray &a, int plainBytes);
};

} // namespace XMPP
