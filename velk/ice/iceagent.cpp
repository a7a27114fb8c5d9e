/*
 * Hands out candidate foundations and random strings from a single process-wide object. Requests
 * with equal type, base, server and protocol get the same foundation for the life of the agent,
 * and different requests get different ones. A mutex covers both containers behind this, while the
 * random strings need no shared state of the agent.
 */
#include "iceagent.h"

#include <QtCrypto>

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QThread>

namespace XMPP {

namespace {

struct FoundationKey {
    int type;
    QHostAddress base;
    QHostAddress server;
    int protocol;

    bool operator==(const FoundationKey &other) const
    {
        return type == other.type && base == other.base && server == other.server && protocol == other.protocol;
    }
};

size_t qHash(const FoundationKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.type, key.base, key.server, key.protocol);
}

QChar randomCharacter()
{
    // Reduces a random byte to 0..61: 0 to 25 give a to z, 26 to 51 give A to Z, the rest digits.
    // A byte of 100 leaves 38, which is M.
    const int v = quint8(QCA::Random::randomChar()) % 62;
    if (v <= 25)
        return QChar('a' + v);
    if (v <= 51)
        return QChar('A' + (v - 26));
    return QChar('0' + (v - 52));
}

} // namespace

class IceAgent::Private {
public:
    QMutex mutex;
    QHash<FoundationKey, QString> foundations;
    QSet<QString> used;
};

IceAgent::IceAgent(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

IceAgent::~IceAgent()
{
    delete d;
}

IceAgent *IceAgent::instance()
{
    // The static initializer runs once even when several threads call first; later calls just read
    // the pointer.
    static IceAgent *agent = []() {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            return new IceAgent(app);
        // A first call from a media thread: a parent must live on the same thread.
        auto *created = new IceAgent(nullptr);
        created->moveToThread(app->thread());
        // setParent has to run on the application's thread, where the agent now lives, so it is
        // posted there.
        QMetaObject::invokeMethod(
            app, [created, app]() { created->setParent(app); }, Qt::QueuedConnection);
        return created;
    }();
    return agent;
}

QString IceAgent::foundation(int type, const QHostAddress &base, const QHostAddress &server, int protocol)
{
    const FoundationKey key { type, base, server, protocol };
    QMutexLocker locker(&d->mutex);
    auto it = d->foundations.constFind(key);
    if (it != d->foundations.constEnd())
        return it.value();
    QString value;
    do
        value = randomCredential(8);
    while (d->used.contains(value));
    d->used.insert(value);
    d->foundations.insert(key, value);
    return value;
}

QString IceAgent::randomCredential(int length)
{
    QString text;
    if (length <= 0)
        return text;
    text.reserve(length);
    for (int n = 0; n < length; ++n)
        text.append(randomCharacter());
    return text;
}

} // namespace XMPP
