#pragma once

#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

class QHostAddress;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// A GET or HEAD of a web address that others name (a shared file's source, a link's
// preview, an audio note): sent only when the host's name resolves to public addresses
// alone, and then to the very address that was checked, so that no second look-up can
// lead elsewhere. Each redirect is checked the same way and never leads from https to
// http. Trusted hosts (the account's own server and its upload service, which may stand on
// the user's own network) are asked as they are.
class GuardedFetch : public QObject {
    Q_OBJECT

public:
    enum class Operation { Get, Head };
    enum class TrustedMatch { HostAndSubdomains, HostOnly };

    // The request's headers (a range, a time-out) go with every hop.
    GuardedFetch(QNetworkAccessManager *network, const QNetworkRequest &request, QObject *parent = nullptr);
    ~GuardedFetch() override;

    static bool isWebUrl(const QUrl &url);
    // Not loopback, link-local, private, shared, multicast or unspecified.
    static bool isPublicAddress(const QHostAddress &address);
    static bool isTrustedHost(const QString &host, const QStringList &trustedHosts, TrustedMatch match);

    void setTrustedHosts(const QStringList &hosts, TrustedMatch match = TrustedMatch::HostOnly);
    // Redirects followed at most; one more fails the fetch. 0 follows none.
    void setMaximumRedirects(int count);

    // Begins from the event loop: every outcome is told after the caller returned.
    void start(Operation operation = Operation::Get);
    // Stops the fetch; nothing is told after it.
    void abort();

    // Where the answer comes from: the request's address, or where the last redirect led.
    QUrl url() const;
    // The answer's reply, null before it, when the fetch was refused and once its manager
    // is gone; the fetch deletes it, the manager first if it goes first.
    QNetworkReply *reply() const;
    bool isRunning() const;
    // Why the fetch failed (a refusal, or the reply's error), empty while it did not.
    QString errorString() const;

signals:
    // The answer's headers are in; a redirect's never are told.
    void metaDataChanged();
    void readyRead();
    // Once, however the fetch ended, unless it was aborted. A receiver that is done with
    // the fetch deletes it later, not from here.
    void finished();

private:
    class Private;
    QScopedPointer<Private> d;
};
