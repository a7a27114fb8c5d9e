#pragma once

#include <QtCore/QObject>

#include "bobdata.h"

namespace XMPP {

class BoBCache;
class Client;

// Names outgoing bits-of-binary data and keeps incoming data for one session.
class BoBManager : public QObject
{
    Q_OBJECT
public:
    explicit BoBManager(Client *client);

    void setCache(BoBCache *cache);

    BoBData append(const QByteArray &data, const QString &type, unsigned int maxAge = 0);
    void store(const BoBData &data);
    BoBData bobData(const QString &cid);

private:
    BoBCache *_cache = nullptr;
};

} // namespace XMPP
