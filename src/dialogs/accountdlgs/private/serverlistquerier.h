#pragma once

#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

class ProxyManager;

// Downloads the public list of XMPP providers and turns it into server JIDs. Every
// getList() starts its own request; each reply emits its own signals.
class ServerListQuerier : public QObject {
    Q_OBJECT

public:
    // Larger answers are cut off: the real list is a few hundred kilobytes.
    static constexpr qint64 maximumBodySize = 4 * 1024 * 1024;

    // The request goes through the proxy the program's profiles choose (none without them).
    explicit ServerListQuerier(ProxyManager *proxies, QObject *parent = nullptr);
    ~ServerListQuerier() override;

    // The host (with an optional ":port") that serves the list, always over HTTPS.
    void setHost(const QString &host);
    QUrl url() const;

    void getList();

signals:
    void listReceived(const QStringList &servers);
    void error(const QString &reason);

private slots:
    void get_finished();

private:
    std::optional<QStringList> parseList(const QByteArray &body);

    class Private;
    QScopedPointer<Private> d;
};
