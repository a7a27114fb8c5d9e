#include "demopeer.h"

#include "advancedconnector.h"
#include "capsspec.h"
#include "client.h"
#include "clientstream.h"
#include "filetransferapplication.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "liveroster.h"
#include "message.h"
#include "qcatlshandler.h"
#include "status.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtCrypto>

namespace {

// Where a received file goes: nowhere but its length and digest, so a visitor's file
// never touches the disk.
class DigestSink : public QIODevice {
public:
    explicit DigestSink(QObject *parent)
        : QIODevice(parent)
    {
    }

    bool isSequential() const override { return true; }
    quint64 received() const { return count; }
    QByteArray sha256() { return hash.result().toHex(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        hash.addData(QByteArrayView(data, size));
        count += quint64(size);
        return size;
    }

private:
    QCryptographicHash hash { QCryptographicHash::Sha256 };
    quint64 count = 0;
};

} // namespace

class DemoPeer::Private {
public:
    DemoPeer *q;
    XMPP::AdvancedConnector connector;
    QCA::TLS *tls = new QCA::TLS;
    // A child of tls.
    XMPP::QCATLSHandler *handler = new XMPP::QCATLSHandler(tls);
    XMPP::ClientStream *stream = new XMPP::ClientStream(&connector, handler);
    XMPP::Client client;
    // Made when files are taken; a child of client.
    XMPP::Jingle::Manager *jingle = nullptr;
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

    void incomingSession(XMPP::Jingle::Session *session)
    {
        QList<XMPP::Jingle::FileTransfer::Application *> files;
        for (XMPP::Jingle::Application *content : session->contentList()) {
            auto *file = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(content);
            // Only files the visitor sends are taken; nothing is offered back.
            if (!file || file->senders() != XMPP::Jingle::negateOrigin(session->role())) {
                session->terminate(XMPP::Jingle::Reason::UnsupportedApplications);
                return;
            }
            files += file;
        }
        if (!answering || files.isEmpty()) {
            session->terminate(XMPP::Jingle::Reason::Decline);
            return;
        }
        const XMPP::Jid peer = session->peer();
        for (XMPP::Jingle::FileTransfer::Application *file : files) {
            auto *sink = new DigestSink(file);
            QObject::connect(file, &XMPP::Jingle::FileTransfer::Application::deviceRequested, sink,
                [file, sink](quint64 offset, std::optional<quint64>) {
                    // A resumed transfer cannot be digested from its middle.
                    if (offset != 0) {
                        file->terminate(XMPP::Jingle::Reason::FailedApplication);
                        return;
                    }
                    sink->open(QIODevice::WriteOnly);
                    file->setDevice(sink, false);
                });
            QObject::connect(file, &XMPP::Jingle::Application::stateChanged, sink,
                [this, file = QPointer(file), sink, peer](XMPP::Jingle::State state) {
                    if (state != XMPP::Jingle::State::Finished || !file)
                        return;
                    const QString name = file->file().name();
                    const bool arrived = file->lastReason().condition() == XMPP::Jingle::Reason::Success;
                    reply(peer,
                        arrived ? DemoPeer::fileAnswer(name, sink->received(), QString::fromLatin1(sink->sha256()))
                                : DemoPeer::tr("Your file %1 did not arrive.").arg(name));
                });
        }
        session->accept();
    }

    void reply(const XMPP::Jid &to, const QString &text)
    {
        XMPP::Message answer(to);
        answer.setType(XMPP::Message::Chat);
        answer.setId(client.newId());
        answer.setBody(text);
        client.sendMessage(answer);
        emit q->answered(to, text);
    }

    void message(const XMPP::Message &incoming)
    {
        // Encrypted messages are the OMEMO device's to answer.
        if (!answering || incoming.type() != XMPP::Message::Chat || incoming.body().isEmpty()
            || !incoming.encryptionProtocol().isEmpty())
            return;
        if (incoming.messageReceipt() == XMPP::ReceiptRequest && !incoming.id().isEmpty()) {
            XMPP::Message receipt(incoming.from());
            receipt.setType(XMPP::Message::Chat);
            receipt.setMessageReceipt(XMPP::ReceiptReceived);
            receipt.setMessageReceiptId(incoming.id());
            client.sendMessage(receipt);
        }
        reply(incoming.from(), DemoPeer::answerTo(incoming.body()));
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

void DemoPeer::takeFiles()
{
    if (d->jingle)
        return;
    d->jingle = new XMPP::Jingle::Manager(&d->client);
    d->jingle->registerTransport(new XMPP::Jingle::S5B::Manager(d->jingle));
    d->jingle->registerTransport(new XMPP::Jingle::IBB::Manager(d->jingle));
    d->jingle->registerApplication(new XMPP::Jingle::FileTransfer::Manager(d->jingle));
    // The capability hash in presence lets the visitor's client see that files are taken.
    d->client.setCaps(
        XMPP::CapsSpec(QStringLiteral("https://kivora.example.org/demo"), QCryptographicHash::Sha1, QString()));
    connect(d->jingle, &XMPP::Jingle::Manager::incomingSession, this,
        [this](XMPP::Jingle::Session *session) { d->incomingSession(session); });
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

QString DemoPeer::fileAnswer(const QString &name, quint64 size, const QString &sha256)
{
    return tr("Got your file %1: %2 bytes, SHA-256 %3").arg(name).arg(size).arg(sha256);
}

QString DemoPeer::answerTo(const QString &text)
{
    return tr("You said: %1").arg(text);
}
