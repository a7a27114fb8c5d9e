#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>

#include <functional>

class KivAccount;
class QNetworkAccessManager;
class QNetworkReply;
class QSslError;

// The trust of the accounts' XMPP connections, applied to the program's HTTPS (uploads,
// shared-file downloads, link previews, form media): the authorities of the certificate
// folders count besides the system's, and on a host of an account's server the certificate
// or name the user accepted for that account counts too. A certificate the toolkit refused
// and none of these accept stays refused; on a host of an account's server the user is
// asked about it as at login, and a trust the answer gives holds for the next requests.
class HttpsTrust : public QObject {
    Q_OBJECT

public:
    using AccountList = std::function<QList<KivAccount *>()>;

    explicit HttpsTrust(AccountList accounts, QObject *parent = nullptr);
    ~HttpsTrust() override;

    // Judges the certificates the toolkit refuses on the manager's requests.
    void watch(QNetworkAccessManager *network);

private:
    void judge(QNetworkReply *reply, const QList<QSslError> &errors);

    class Private;
    QScopedPointer<Private> d;
};
