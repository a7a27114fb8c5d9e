#pragma once

#include <QtCore/QByteArray>
#include <QtNetwork/QNetworkReply>

// The answer of the "kiv" route: a reply that the serving code fills and its reader
// drains. The next chunk is taken only once the reader has read the last one, so a slow
// reader never makes the program hold a whole file.
class FileSharingNAMReply : public QNetworkReply {
    Q_OBJECT

public:
    explicit FileSharingNAMReply(const QNetworkRequest &request);
    ~FileSharingNAMReply() override;

    void appendData(const QByteArray &data);
    void finish();
    void finishWithError(int httpStatus, QNetworkReply::NetworkError error, const QString &message);
    void setRawHeaderValue(const QByteArray &name, const QByteArray &value) { setRawHeader(name, value); }
    void setStatus(int status) { setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status); }
    bool isFinishedReply() const { return m_finished; }
    qint64 bufferedBytes() const { return m_buffer.size() - m_offset; }

    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

public slots:
    void abort() override;

signals:
    // The reader has taken what was buffered: room for the next chunk.
    void drained();

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    QByteArray m_buffer;
    qint64 m_offset = 0;
    bool m_metaDataSignalled = false;
    bool m_finished = false;
    bool m_draining = false;
    int m_refills = 0;
};
