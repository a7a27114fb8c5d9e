/*
 * Keeps a stream, its TLS object and its connector alive while the stream closes, then deletes
 * them. The object owns itself: the first of the stream's end signals, its destruction or the
 * timeout leads to deleteLater(), and the destructor releases the rest.
 */
#include "closingconnection.h"

#include "advancedconnector.h"
#include "clientstream.h"

#include <QtCore/QCoreApplication>
#include <QtCrypto>

void ClosingConnection::keepUntilClosed(XMPP::ClientStream *stream, QCA::TLS *tls, XMPP::AdvancedConnector *connector)
{
    new ClosingConnection(stream, tls, connector);
}

ClosingConnection::ClosingConnection(XMPP::ClientStream *stream, QCA::TLS *tls, XMPP::AdvancedConnector *connector)
    // The application's child, so that one still closing at exit is deleted with it.
    : QObject(QCoreApplication::instance())
    , stream_(stream)
    , tls_(tls)
    , connector_(connector)
{
    // A stream that never reports its end would otherwise hold these objects until the program
    // exits.
    timeout_.setSingleShot(true);
    timeout_.setInterval(closeTimeoutMs);
    connect(&timeout_, &QTimer::timeout, this, &QObject::deleteLater);
    timeout_.start();
    // Later: the stream is still inside its own signal.
    connect(stream, &XMPP::ClientStream::delayedCloseFinished, this, &QObject::deleteLater);
    connect(stream, &XMPP::ClientStream::connectionClosed, this, &QObject::deleteLater);
    connect(stream, &XMPP::ClientStream::error, this, &QObject::deleteLater);
    connect(stream, &QObject::destroyed, this, &QObject::deleteLater);
}

ClosingConnection::~ClosingConnection()
{
    // The stream goes first, while the TLS object and connector it was handed over with still
    // exist.
    delete stream_.data();
    delete tls_.data();
    delete connector_.data();
}
