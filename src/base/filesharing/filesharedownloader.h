#pragma once

#include <functional>

#include "hash.h"
#include "jid.h"
#include "jinglefiletransfer.h"

#include <QtCore/QIODevice>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace XMPP {
class Client;
}

// Reads a shared file from the best of its sources, falling back to the next one while
// a source has told nothing yet. A whole file is also written to the shares' partial
// folder and checked against its hashes; cacheReady() then hands it over. A range is
// passed through without a file.
class FileShareDownloader : public QIODevice {
    Q_OBJECT

public:
    // Size 0 means up to the end of the file.
    struct Range {
        qint64 offset = 0;
        qint64 size = 0;
    };

    // A device its owner feeds through deliver() and finish(); it has no sources.
    explicit FileShareDownloader(QObject *parent = nullptr);
    FileShareDownloader(XMPP::Client *client, const QList<XMPP::Hash> &sums,
        const XMPP::Jingle::FileTransfer::File &file, const QList<XMPP::Jid> &jids, const QStringList &uris,
        QObject *parent = nullptr);
    ~FileShareDownloader() override;

    void setRange(const std::optional<Range> &range);
    // The range the current source answers with; absent for the whole file.
    std::optional<Range> range() const;
    // Hosts on loopback or private addresses that may still be fetched from: the upload
    // service of the account's own server. Others there are refused.
    void setTrustedHosts(const QStringList &hosts);
    // Tells whether a full JID is an occupant of a room the client's account is in: such
    // an occupant is an online source though it is in no roster.
    using OccupantCheck = std::function<bool(const XMPP::Jid &)>;
    void setOccupantCheck(const OccupantCheck &check);

    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool isConnected() const;
    // Deletes itself later once all data came or the download failed.
    void setSelfDelete(bool selfDelete);
    // The checked partial file after cacheReady(); the device forgets it. One not taken is
    // removed with the device.
    QString takeFile();
    QString lastError() const;

    void deliver(const QByteArray &data);
    void finish(bool success);

signals:
    void metaDataChanged();
    void disconnected();
    void failed();
    void cacheReady();
    // Fed devices only.
    void finished(bool success);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return 0; }

private:
    class Private;
    std::unique_ptr<Private> d;
};
