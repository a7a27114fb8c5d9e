#pragma once

#include "discoitem.h"
#include "xmppfeatures.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace XMPP {

class Client;
class Jid;

// One search for services of the own server: category, type, features and a
// hint on the service's JID. Emits finished once, then is deleted by its manager.
class ServiceInfoQuery : public QObject {
    Q_OBJECT
public:
    enum Option { QueryUnhintedToo = 1, StopAtFirstMatch = 2 };

    ServiceInfoQuery(const QString &category, const QString &type, const QList<QSet<QString>> &features,
        const QRegularExpression &nameHint, int options, QObject *parent);

    QList<DiscoItem> result;
    QString category;
    QString type;
    QList<QSet<QString>> features;
    QRegularExpression nameHint;
    int options = 0;
    QStringList pending;
    QStringList fallback;
    bool started = false;

signals:
    void finished(const QList<XMPP::DiscoItem> &item);
};

// What the own server and the own account offer, learnt after each roster fetch,
// and the server's services, searched on demand.
class ServerInfoManager : public QObject {
    Q_OBJECT
public:
    enum ServicesState { ServicesNotRequested, ServicesRequesting, ServicesKnown, ServicesFailed };

    explicit ServerInfoManager(Client *client);
    ~ServerInfoManager() override;

    const Features &serverFeatures() const;
    const Features &accountFeatures() const;
    bool hasPEP() const;
    bool carbonsAvailable() const;
    const QString &multicastService() const;
    const QMap<QString, QStringList> &serverInfoFields() const;

    ServiceInfoQuery *queryServiceInfo(const QString &category, const QString &type,
        const QList<QSet<QString>> &features, const QRegularExpression &nameHint, int options);
    QVariant serviceProperty(const Jid &service, const QString &key) const;
    void setServiceProperty(const Jid &service, const QString &key, const QVariant &value);

public slots:
    void initialize();
    void deinitialize();
    void reset();
    void server_disco_finished();
    void account_disco_finished();

signals:
    void featuresChanged();
    void servicesChanged();

private slots:
    void servicesListFinished();
    void serviceInfoFinished();
    void processQueries();

private:
    void clearSessionInfo();
    void requestServices();
    void finishQuery(ServiceInfoQuery *query);

    class Private;
    Private *d;
};

} // namespace XMPP
