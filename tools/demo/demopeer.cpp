#include "demopeer.h"

#include "advancedconnector.h"
#include "client.h"
#include "clientstream.h"
#include "liveroster.h"
#include "message.h"
#include "qcatlshandler.h"
#include "status.h"

#include <QtCrypto>

class DemoPeer::Private {
public:
    DemoPeer *q;
    XMPP::AdvancedConnector connector;
    QCA::TLS *tls = new QCA::TLS;
    // A child of tls.
    XMPP::QCATLSHandler *handler = new XMPP::QCATLSHandler(tls);
    XMPP::ClientStream *stream = new XMPP::ClientStream(&connector, handler);
    XMPP::Client client;
    QString password;
    bool answering = false;
    bool online = false;

    explicit Private(DemoPeer *owner)
        : q(owner)
    {
    }

    // The session lets go of the stream before the stream, and the stream of its TLS.
    ~Private()
    {
        client.close(true);
        delete stream;
        delete tls;
    }

    void sessionStarted()
    {
        QObject::connect(
            &client, &XMPP::Client::rosterRequestFinished, q,
            [this](bool success, int, const QString &text) {
                if (!success) {
                    emit q->failed(DemoPeer::tr("roster request failed: %1").arg(text));
                    return;
                }
                client.setPresence(XMPP::Status(XMPP::Status::Online));
                online = true;
                emit q->online();
            },
            Qt::SingleShotConnection);
        client.rosterRequest();
    }

    void subscription(const XMPP::Jid &from, const QString &type)
    {
        if (type != QLatin1String("subscribe"))
            return;
        client.sendSubscription(from.withResource(QString()), QStringLiteral("subscribed"));
        const auto item = client.roster().find(from, false);
        const bool seesThem = item != client.roster().end()
            && (item->subscription().type() == XMPP::Subscription::To
                || item->subscription().type() == XMPP::Subscription::Both);
        if (!seesThem)
            client.sendSubscription(from.withResource(QString()), QStringLiteral("subscribe"));
    }

    void message(const XMPP::Message &incoming)
    {
        if (!answering || incoming.type() != XMPP::Message::Chat || incoming.body().isEmpty())
            return;
        if (incoming.messageReceipt() == XMPP::ReceiptRequest && !incoming.id().isEmpty()) {
            XMPP::Message receipt(incoming.from());
            receipt.setType(XMPP::Message::Chat);
            receipt.setMessageReceipt(XMPP::ReceiptReceived);
            receipt.setMessageReceiptId(incoming.id());
            client.sendMessage(receipt);
        }
        XMPP::Message reply(incoming.from());
        reply.setType(XMPP::Message::Chat);
        reply.setId(client.newId());
        reply.setBody(DemoPeer::answerTo(incoming.body()));
        client.sendMessage(reply);
        emit q->answered(incoming.from(), reply.body());
    }
};

DemoPeer::DemoPeer(const QString &host, quint16 port, const QByteArray &caCertificatePem, QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    d->connector.setManualHost(host, port);
    QCA::CertificateCollection trusted;
    trusted.addCertificate(QCA::Certificate::fromPEM(QString::fromLatin1(caCertificatePem)));
    d->tls->setTrustedCertificates(trusted);
    d->handler->enableXmppCertificateCheck(true);
    d->stream->setAllowPlain(XMPP::ClientStream::NoAllowPlain);

    connect(d->handler, &XMPP::QCATLSHandler::tlsHandshaken, this, [this] {
        if (d->tls->peerIdentityResult() == QCA::TLS::Valid && d->handler->certMatchesHostname())
            d->handler->continueAfterHandshake();
        else
            emit failed(tr("the server's certificate is not the demo's"));
    });
    connect(d->stream, &XMPP::ClientStream::needAuthParams, this, [this](bool user, bool pass, bool) {
        if (user)
            d->stream->setUsername(d->stream->jid().node());
        if (pass)
            d->stream->setPassword(d->password);
        d->stream->continueAfterParams();
    });
    connect(d->stream, &XMPP::ClientStream::authenticated, this, [this] {
        const XMPP::Jid bound = d->stream->jid();
        d->client.start(bound.domain(), bound.node(), d->password, bound.resource());
        d->sessionStarted();
    });
    connect(d->stream, &XMPP::Stream::error, this, [this](int code) {
        d->online = false;
        emit failed(tr("stream error %1").arg(code));
    });
    connect(&d->client, &XMPP::Client::subscription, this,
        [this](const XMPP::Jid &from, const QString &type, const QString &) { d->subscription(from, type); });
    connect(&d->client, &XMPP::Client::messageReceived, this,
        [this](const XMPP::Message &incoming) { d->message(incoming); });
}

DemoPeer::~DemoPeer() = default;

void DemoPeer::login(const XMPP::Jid &jid, const QString &password)
{
    d->password = password;
    d->client.connectToServer(d->stream, jid, true);
}

bool DemoPeer::isOnline() const
{
    return d->online;
}

XMPP::Client *DemoPeer::client() const
{
    return &d->client;
}

void DemoPeer::setAnswering(bool answering)
{
    d->answering = answering;
}

void DemoPeer::subscribeTo(const XMPP::Jid &contact)
{
    d->client.sendSubscription(contact.withResource(QString()), QStringLiteral("subscribe"));
}

bool DemoPeer::subscribedBothWays(const XMPP::Jid &contact) const
{
    const auto item = d->client.roster().find(contact, false);
    return item != d->client.roster().end() && item->subscription().type() == XMPP::Subscription::Both;
}

void DemoPeer::logout()
{
    d->online = false;
    d->client.close();
}

QString DemoPeer::answerTo(const QString &text)
{
    return tr("You said: %1").arg(text);
}
