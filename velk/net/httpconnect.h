/*
 * Declares a byte stream that negotiates with a proxy on its own socket and from connected() on
 * passes bytes both ways; until then, written data is not accepted.
 */
#pragma once

#include "bytestream.h"

// A tunnel to a target host through an HTTP proxy's CONNECT method.
class HttpConnect : public ByteStream {
    Q_OBJECT
public:
    explicit HttpConnect(QObject *parent = nullptr);
    ~HttpConnect() override;

    void setAuth(const QString &user, const QString &pass = QString());
    void connectToHost(const QString &proxyHost, int proxyPort, const QString &targetHost, int targetPort);

    qint64 bytesToWrite() const override;
    void close() override;

signals:
    void connected();

protected:
    qint64 writeData(const char *data, qint64 size) override;

private slots:
    void sock_connected();
    void sock_connectionClosed();
    void sock_delayedCloseFinished();
    void sock_readyRead();
    void sock_bytesWritten(qint64 bytes);
    void sock_error(int code);
    void refuseTarget();

private:
    class Private;
    Private *d;

    // With clear, bytes already received are dropped; otherwise they stay in the read buffer.
    void resetConnection(bool clear = false);
};
