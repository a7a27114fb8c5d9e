#pragma once

#include <QtCore/QIODevice>

class QAbstractSocket;

// Sequential two-way byte stream that every transport of the library derives from.
// Consumers read and write through QIODevice and watch the signals below.
class ByteStream : public QIODevice {
    Q_OBJECT
public:
    enum ByteStreamError {
        StreamOk = 0,
        StreamFailure = 1,
        StreamRefused = 10,
        StreamHostNotFound = 11,
        StreamProxyUnreachable = 12,
        StreamProxyProtocol = 13,
        StreamProxyAuthFailed = 14
    };

    explicit ByteStream(QObject *parent = nullptr);
    ~ByteStream() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;

    virtual QAbstractSocket *abstractSocket() const { return nullptr; }

    int errorCode() const;
    QString errorText() const;

signals:
    void connectionClosed();
    void delayedCloseFinished();
    void error(int code);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

    // Called when the write buffer goes from empty to non-empty.
    virtual int tryWrite();

    void setError(int code = 0, const QString &text = QString());
    void clearReadBuffer();
    void clearWriteBuffer();
    void appendRead(const QByteArray &block);
    void appendWrite(const QByteArray &block);
    QByteArray takeWrite(int size = 0, bool remove = true);
    // Same taking rule as takeWrite(), on any buffer.
    static QByteArray takeFront(QByteArray *from, int size = 0, bool remove = true);

private:
    class Private;
    Private *d;
};
