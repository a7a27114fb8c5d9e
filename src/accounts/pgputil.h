#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QPixmap>

// What gpg's status lines say about one signature. result: -1 nothing found, 0 good,
// 1 bad, 3 error.
struct PgpVerifyResult {
    qint64 timeStamp = 0;
    int result = -1;
    QString text;
    QString keyId;
    QString userId;
};

// The OpenPGP helpers shared by the accounts, the chat window and the settings: armour,
// key listings and the error box of a failed encrypted send. Every
// listing runs gpg to its end; they run on user actions and on signed or encrypted traffic.
class PGPUtil : public QObject {
    Q_OBJECT

public:
    enum ArmorKind { Message = 0, Signature = 1 };
    enum KeyKind { PublicKeys = 0, SecretKeys = 1, AllKeys = 2 };

    static PGPUtil *instance();

    // Starts gpg and waits for its answer.
    bool isGpgUsable() const;

    static QString armor(const QString &text, ArmorKind kind);
    static QString unarmor(const QString &text);
    static bool sameKey(const QString &first, const QString &second);
    // True when both ids name the same key: their common trailing part, at least a short
    // id long, is equal. Short (8), long (16) ids and fingerprints may be compared.
    static bool keyIdsMatch(const QString &first, const QString &second);

private:
    explicit PGPUtil(QObject *parent = nullptr);
};

// The fingerprint in ten groups of four, with a second space after the fifth; empty when
// gpg does not know the key.
QString pgpKeyFingerprint(const QString &keyId);
QString keyUserId(const QString &keyId);
QString exportPublicKey(const QString &keyId);
PgpVerifyResult readVerifyStatus(const QString &statusText);
// The error box of a failed encrypted send, with gpg's own text behind "Diagnostics".
void showEncryptedSendError(const QString &reason, const QString &diagnostics);
// gpg's version text in a window of its own.
void showGpgInfo();
QPixmap transparentPixmap(int width, int height);
// gpg's lines, run to the end or for at most timeoutMs; empty when it could not start.
QStringList runGpgListing(const QStringList &arguments, int timeoutMs = 30000, bool *succeeded = nullptr);
