#include "closingconnection.h"

#include "advancedconnector.h"
#include "clientstream.h"

#include <QtCore/QCoreApplication>
#include <QtCrypto>

void ClosingConnection::keepUntilClosed(
    XMPP::ClientStream *stream, QCA::TLS *tls, XMPP::AdvancedConnector *connector, NotSent notSent)
{
    new ClosingConnection(stream, tls, connector, std::move(notSent));
}

ClosingConnection::ClosingConnection(
    XMPP::ClientStream *stream, QCA::TLS *tls, XMPP::AdvancedConnector *connector, NotSent notSent)
    // The application's child, so that one still closing at exit is deleted with it.
    : QObject(QCoreApplication::instance())
    , stream_(stream)
    , tls_(tls)
    , connector_(connector)
    , notSent_(std::move(notSent))
{
    if (notSent_)
        connect(stream, &XMPP::ClientStream::stanzasNotSent, this, notSent_);
    timeout_.setSingleShot(true);
    timeout_.setInterval(closeTimeoutMs);
    connect(&timeout_, &QTimer::timeout, this, &QObject::deleteLater);
    // Counted from the next pass of the event loop, which writes the last words: a program
    // busy for longer than the wait would otherwise drop them unsent, and the server would
    // keep the session open for a resumption.
    QTimer::singleShot(0, this, [this] { timeout_.start(); });
    // Later: the stream is still inside its own signal.
    connect(stream, &XMPP::ClientStream::delayedCloseFinished, this, &QObject::deleteLater);
    connect(stream, &XMPP::ClientStream::connectionClosed, this, &QObject::deleteLater);
    connect(stream, &XMPP::ClientStream::error, this, &QObject::deleteLater);
    connect(stream, &QObject::destroyed, this, &QObject::deleteLater);
}

ClosingConnection::~ClosingConnection()
{
    if (stream_ && notSent_)
        notSent_(stream_->takeNotSent());
    delete stream_.data();
    delete tls_.data();
    delete connector_.data();
}
