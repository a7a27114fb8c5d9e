/*
 * Opens one TCP connection to a host by racing attempts, one per address family where both are
 * allowed, and keeps the first socket that connects. An attempt pairs a socket and its signal
 * relay with a resolver that hands out addresses step by step. A DNS answer starts a connect, a
 * failed connect asks the same resolver for its next address, and an attempt whose resolver runs
 * dry counts as failed. The slots find their attempt through sender(), so they work only when a
 * signal calls them. After connected(), takeWinner() hands over the surviving attempt.
 */
#include "happyeyeballsconnector.h"

#include "netdebug_p.h"
#include "qtcpsocketsignalrelay.h"

#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QTcpSocket>

using XMPP::ServiceResolver;

namespace {
const qint64 socketReadBufferSize = 65536;
}

HappyEyeballsConnector::HappyEyeballsConnector(QObject *parent)
    : QObject(parent)
{
    // One shot is enough, because startFallback() starts each waiting attempt in a single pass.
    m_fallbackTimer.setSingleShot(true);
    m_fallbackTimer.setInterval(fallbackDelay);
    connect(&m_fallbackTimer, &QTimer::timeout, this, &HappyEyeballsConnector::startFallback);
}

// The socket and relay belong to the connector. The relay is stored because it, not the socket, is
// the sender() that qs_connected() and qs_error() look up.
void HappyEyeballsConnector::addAttempt()
{
    ConnectAttempt attempt;
    attempt.socket = new QTcpSocket(this);
    attempt.socket->setProxy(QNetworkProxy::NoProxy);
    // Limits what the socket holds unread to 64 KiB; when that is full it stops reading and TCP
    // slows the peer down.
    attempt.socket->setReadBufferSize(socketReadBufferSize);
    attempt.relay = new QTcpSocketSignalRelay(attempt.socket, this);
    connect(attempt.relay, &QTcpSocketSignalRelay::connected, this, &HappyEyeballsConnector::qs_connected);
    connect(attempt.relay, &QTcpSocketSignalRelay::error, this, &HappyEyeballsConnector::qs_error);
    m_attempts += attempt;
}

// The slots look the attempt up by resolver pointer, so the attempt must hold this resolver before
// it emits its first signal.
void HappyEyeballsConnector::attachResolver(ServiceResolver *resolver)
{
    resolver->setParent(this);
    connect(resolver, &ServiceResolver::resultReady, this, &HappyEyeballsConnector::handleDnsReady);
    connect(resolver, &ServiceResolver::error, this, &HappyEyeballsConnector::handleDnsError);
}

int HappyEyeballsConnector::indexOfRelay(QObject *relay) const
{
    for (int i = 0; i < m_attempts.size(); ++i) {
        if (m_attempts.at(i).relay == relay)
            return i;
    }
    return -1;
}

int HappyEyeballsConnector::indexOfResolver(QObject *resolver) const
{
    for (int i = 0; i < m_attempts.size(); ++i) {
        if (m_attempts.at(i).resolver == resolver)
            return i;
    }
    return -1;
}

void HappyEyeballsConnector::connectToHost(
    const QStringList &services, const QString &transport, const QString &domain, quint16 port)
{
    VELK_BS_DEBUG(this, "HappyEyeballsConnector::connectToHost")
        << "s:" << services << "t:" << transport << "d:" << domain;
    m_transport = transport;
    m_host = domain;
    m_port = port;

    addAttempt();
    ConnectAttempt &attempt = m_attempts.last();
    auto *resolver = new ServiceResolver(this);
    attempt.resolver = resolver;
    // Stops after the SRV phase; the two families then get a resolver each.
    resolver->setFamilyPolicy(ServiceResolver::HappyEyeballs);
    // Success and failure take the same path, so a domain without SRV records still gets its two
    // family attempts.
    connect(resolver, &ServiceResolver::srvReady, this, &HappyEyeballsConnector::splitSrvResolvers);
    connect(resolver, &ServiceResolver::srvFailed, this, &HappyEyeballsConnector::splitSrvResolvers);
    attempt.state = AttemptResolving;
    resolver->start(services, transport, domain, port);
}

void HappyEyeballsConnector::connectToHost(
    const QString &host, quint16 port, QAbstractSocket::NetworkLayerProtocol protocol)
{
    VELK_BS_DEBUG(this, "HappyEyeballsConnector::connectToHost") << "h:" << host << "p:" << port << "pr:" << protocol;
    m_host = host;
    m_port = port;
    addAttempt();

    QHostAddress literal;
    // An address literal needs no DNS. The attempt stays without a resolver, which makes
    // qs_error() report a failed connect at once instead of asking for another address.
    if (literal.setAddress(host)) {
        m_currentIndex = 0;
        m_attempts[0].state = AttemptConnecting;
        m_attempts[0].socket->connectToHost(literal, port);
        return;
    }

    auto *resolver = new ServiceResolver(this);
    attachResolver(resolver);
    m_attempts[0].resolver = resolver;
    // With no family given, IPv6 starts now and the second attempt waits without a resolver until
    // startFallback() gives it one. Attempt 0 is the one added above only if the list was empty,
    // so the call needs a connector with no earlier attempts.
    if (protocol == QAbstractSocket::UnknownNetworkLayerProtocol) {
        resolver->setFamilyPolicy(ServiceResolver::OnlyIPv6);
        addAttempt();
        m_fallbackTimer.start();
    } else if (protocol == QAbstractSocket::IPv4Protocol) {
        resolver->setFamilyPolicy(ServiceResolver::OnlyIPv4);
    } else {
        resolver->setFamilyPolicy(ServiceResolver::OnlyIPv6);
    }
    m_attempts[0].state = AttemptResolving;
    resolver->start(host, port, QString());
}

void HappyEyeballsConnector::connectToAddress(const QHostAddress &address, quint16 port)
{
    VELK_BS_DEBUG(this, "HappyEyeballsConnector::connectToHost") << "a:" << address << "p:" << port;
    m_address = address;
    m_port = port;
    addAttempt();
    m_currentIndex = 0;
    m_attempts[0].state = AttemptConnecting;
    m_attempts[0].socket->connectToHost(address, port);
}

// Removes the attempt from the list and resets the index, so a second call returns an empty
// ConnectAttempt. The parent of the socket is not changed here: a caller that wants it to outlive
// the connector has to reparent it.
HappyEyeballsConnector::ConnectAttempt HappyEyeballsConnector::takeWinner()
{
    if (m_currentIndex < 0 || m_currentIndex >= m_attempts.size())
        return ConnectAttempt();
    const ConnectAttempt winner = m_attempts.takeAt(m_currentIndex);
    m_currentIndex = -1;
    return winner;
}

void HappyEyeballsConnector::splitSrvResolvers()
{
    VELK_BS_DEBUG(this, "HappyEyeballsConnector::splitSrvResolvers") << "splitting resolvers";
    const int index = indexOfResolver(sender());
    if (index < 0)
        return;
    m_currentIndex = index;

    // Must come before the references below are taken, because growing the list may move its
    // elements.
    addAttempt();
    ServiceResolver *resolver = m_attempts[index].resolver;
    const auto split = resolver->split_by_family();
    attachResolver(split.first);
    attachResolver(split.second);
    // This slot runs inside a signal of the old resolver, so that one is cut off now and deleted
    // only when control is back in the event loop.
    resolver->disconnect(this);
    resolver->deleteLater();

    // The attempt that did the SRV lookup becomes the IPv4 one and waits in AttemptCreated for the
    // timer. The added attempt takes IPv6 and starts at the end of this method.
    ConnectAttempt &ipv4 = m_attempts[index];
    ipv4.resolver = split.first;
    ipv4.state = AttemptCreated;
    ConnectAttempt &ipv6 = m_attempts.last();
    ipv6.resolver = split.second;
    ipv6.state = AttemptResolving;

    m_fallbackTimer.start();
    split.second->try_next();
}

void HappyEyeballsConnector::setFallbackDelay(int msecs)
{
    m_fallbackTimer.setInterval(msecs);
}

void HappyEyeballsConnector::startFallback()
{
    VELK_BS_DEBUG(this, "HappyEyeballsConnector::startFallback");
    for (int i = 0; i < m_attempts.size(); ++i) {
        if (m_attempts.at(i).state != AttemptCreated)
            continue;
        // Changed before the resolver starts, so that a state set by its answer is not overwritten
        // afterwards.
        m_attempts[i].state = AttemptResolving;
        // After an SRV split the waiting attempt already has its resolver. The second attempt of a
        // plain host lookup has none and gets one for m_fallbackProtocol.
        if (ServiceResolver *resolver = m_attempts.at(i).resolver) {
            resolver->try_next();
        } else {
            auto *fallback = new ServiceResolver(this);
            attachResolver(fallback);
            m_attempts[i].resolver = fallback;
            fallback->setFamilyPolicy(m_fallbackProtocol == QAbstractSocket::IPv4Protocol ? ServiceResolver::OnlyIPv4
                                                                                          : ServiceResolver::OnlyIPv6);
            fallback->start(m_host, m_port, QString());
        }
    }
}

// The resolver stays attached to the attempt after its answer, because qs_error() needs it to ask
// for the next address.
void HappyEyeballsConnector::handleDnsReady(
    const QHostAddress &address, quint16 port, const QString &hostname, const QString &service)
{
    VELK_BS_DEBUG(this, "HappyEyeballsConnector::handleDnsReady") << "a:" << address << "p:" << port;
    const int index = indexOfResolver(sender());
    if (index < 0)
        return;
    m_currentIndex = index;
    ConnectAttempt &attempt = m_attempts[index];
    attempt.state = AttemptConnecting;
    attempt.hostname = hostname;
    attempt.service = service;
    attempt.socket->connectToHost(address, port);
}

// For example, if IPv6 has no address while IPv4 still waits in AttemptCreated, the loop returns
// silently and the timer starts IPv4 later. If that resolver fails as well, error() goes out.
void HappyEyeballsConnector::handleDnsError(ServiceResolver::Error e)
{
    VELK_BS_DEBUG(this, "HappyEyeballsConnector::handleDnsError") << "e:" << e;
    const int index = indexOfResolver(sender());
    if (index >= 0) {
        m_currentIndex = index;
        m_attempts[index].state = AttemptFailed;
    }

    // One family running dry says nothing about the other: give up only when no
    // attempt is left that may still connect (a not-yet-started one counts).
    for (const ConnectAttempt &attempt : std::as_const(m_attempts)) {
        if (attempt.state != AttemptFailed)
            return;
    }
    m_fallbackTimer.stop();
    emit error(QAbstractSocket::HostNotFoundError);
}

void HappyEyeballsConnector::qs_error(QAbstractSocket::SocketError socketError)
{
    const int index = indexOfRelay(sender());
    if (index < 0)
        return;
    m_currentIndex = index;
    ConnectAttempt &attempt = m_attempts[index];
    m_lastError = attempt.socket->errorString();
    VELK_BS_DEBUG(this, "HappyEyeballsConnector::qs_error") << "error:" << m_lastError;

    // Without a resolver there is no further address to try, so this error is final. With one, the
    // socket is aborted for reuse: if addresses A and B are both refused, B is tried after A, and
    // error() then comes from handleDnsError() while m_lastError keeps the text for B.
    if (!attempt.resolver) {
        emit error(socketError);
        return;
    }
    attempt.socket->abort();
    attempt.state = AttemptResolving;
    attempt.resolver->try_next();
}

void HappyEyeballsConnector::qs_connected()
{
    VELK_BS_DEBUG(this, "HappyEyeballsConnector::qs_connected");
    const int index = indexOfRelay(sender());
    if (index < 0)
        return;

    // No waiting attempt may start once there is a winner.
    m_fallbackTimer.stop();
    ConnectAttempt winner = m_attempts.at(index);
    for (int i = 0; i < m_attempts.size(); ++i) {
        if (i == index)
            continue;
        ConnectAttempt &loser = m_attempts[i];
        // Cut off before the abort, so that no signal of the loser reaches qs_error() and sets it
        // to work on another address.
        loser.relay->disconnect(this);
        // Relies on the order of the state enumerators: those before AttemptConnecting have no
        // connect under way.
        if (loser.state >= AttemptConnecting)
            loser.socket->abort();
        if (loser.resolver) {
            loser.resolver->clear_resolvers();
            loser.resolver->disconnect(this);
            loser.resolver->deleteLater();
        }
        loser.relay->deleteLater();
        loser.socket->deleteLater();
    }
    winner.state = AttemptConnected;
    // Leaves the winner alone at index 0, where takeWinner() looks, so a slot on connected() can
    // already call it.
    m_attempts = { winner };
    m_currentIndex = 0;
    emit connected();
}
