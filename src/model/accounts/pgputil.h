#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QPixmap>

#include <functional>

// What gpg's status lines say about one signature. result: -1 nothing found, 0 good,
// 1 bad, 3 error.
struct PgpVerifyResult {
    qint64 timeStamp = 0;
    int result = -1;
    QString text;
    QString keyId;
    QString userId;
};

// The OpenPGP helpers shared by the accounts, the chat window and the settings: armour
// and key listings. What the accounts ask of gpg
// on traffic (is it usable, a key's fingerprint) is looked up without waiting and kept.
class PGPUtil : public QObject {
    Q_OBJECT

public:
    enum ArmorKind { Message = 0, Signature = 1 };
    enum KeyKind { PublicKeys = 0, SecretKeys = 1, AllKeys = 2 };

    static PGPUtil *instance();

    // The answer of the last check of the gpg program in use; false until one has answered.
    bool isGpgUsable() const;
    // True once a check of the gpg program in use has answered; a changed program path
    // makes the answer unknown again.
    bool isGpgKnown() const;
    // Starts checking the gpg program unless a check runs; gpgChecked follows.
    void checkGpg();
    // Calls then with the answer: at once when it is known, otherwise once the check it
    // starts has answered. Nothing is called when context is gone by then.
    void whenGpgKnown(QObject *context, std::function<void(bool usable)> then);

    // The key's fingerprint as pgpKeyFingerprint gives it, without waiting: done comes at
    // once when it is known, else when gpg has answered. Empty answers are not kept, so a
    // key imported later is found.
    void lookUpFingerprint(const QString &keyId, QObject *context, std::function<void(const QString &)> done);
    // Looks the key up ahead of its first use.
    void prefetchFingerprint(const QString &keyId);

    static QString armor(const QString &text, ArmorKind kind);
    static QString unarmor(const QString &text);
    static bool sameKey(const QString &first, const QString &second);
    // True when both ids name the same key: their common trailing part, at least a short
    // id long, is equal. Short (8), long (16) ids and fingerprints may be compared.
    static bool keyIdsMatch(const QString &first, const QString &second);

signals:
    void gpgChecked(bool usable);

private:
    explicit PGPUtil(QObject *parent = nullptr);
    void gpgAnswered(bool usable);

    struct Waiter {
        QPointer<QObject> context;
        std::function<void(bool)> then;
    };
    struct FingerprintWaiter {
        QPointer<QObject> context;
        std::function<void(const QString &)> done;
    };

    bool checking = false;
    bool checked = false;
    bool usable = false;
    QString checkingPath;
    QString checkedPath;
    QList<Waiter> waiters;
    QHash<QString, QString> fingerprints;
    QHash<QString, QList<FingerprintWaiter>> fingerprintWaiters;
};

// The fingerprint in ten groups of four, with a second space after the fifth; empty when
// gpg does not know the key. This and the two below wait for gpg: traffic and windows use
// PGPUtil::lookUpFingerprint or GpgProcess::runLater instead.
QString pgpKeyFingerprint(const QString &keyId);
QString keyUserId(const QString &keyId);
QString exportPublicKey(const QString &keyId);
PgpVerifyResult readVerifyStatus(const QString &statusText);
QPixmap transparentPixmap(int width, int height);
// gpg's lines, run to the end or for at most timeoutMs; empty when it could not start.
QStringList runGpgListing(const QStringList &arguments, int timeoutMs = 30000, bool *succeeded = nullptr);
