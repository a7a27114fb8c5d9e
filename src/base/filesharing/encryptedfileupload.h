#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace XMPP {
class Client;
}

// One file shared into an encrypted chat: sealed with a key of its own before it leaves
// the program, put on the server's upload service under a random name, and given as an
// "aesgcm" link whose fragment holds the key. The server learns neither the file's name
// nor its content; only the encrypted message carries the link.
class EncryptedFileUpload : public QObject {
    Q_OBJECT

public:
    // Seals the plain bytes: the AES-256-GCM ciphertext followed by its 16-byte tag, and
    // the 12-byte initialisation vector followed by the 32-byte key.
    using Sealer = std::function<bool(const QByteArray &plain, QByteArray *sealed, QByteArray *keyMaterial)>;

    // The file is read whole to be sealed; larger ones are refused.
    static constexpr qint64 SizeLimit = 100 * 1024 * 1024;

    EncryptedFileUpload(XMPP::Client *client, const QString &filePath, const Sealer &sealer, QObject *parent = nullptr);
    ~EncryptedFileUpload() override;

    // Reads the file off the GUI thread, seals it and uploads it; finished() follows once,
    // from the event loop. Once finished, it can be started again.
    void start();
    bool isRunning() const;
    bool success() const;
    // The "aesgcm" link, once it succeeded.
    QString link() const;
    // Why it failed.
    QString errorString() const;

    // The name the service is given: random, without the file's extension, which would
    // tell the server what kind of file it keeps.
    static QString uploadName();
    // The link for a download URL and its key material; empty for a URL that is not https.
    static QString linkFor(const QString &getUrl, const QByteArray &keyMaterial);

signals:
    void progress(qint64 bytesSent);
    void finished();

private:
    void upload(const QByteArray &sealed, const QByteArray &keyMaterial);
    void fail(const QString &reason);

    class Private;
    std::unique_ptr<Private> d;
};
