#include "stunbinding.h"

#include "stunmessage.h"
#include "stuntransaction.h"
#include "stuntypes.h"

#include <QtCore/QPointer>

namespace XMPP {

using namespace StunCodec;

class StunBinding::Private : public QObject {
    Q_OBJECT
public:
    StunBinding *q;
    QSharedPointer<StunTransactionPool> pool;
    StunTransaction *transaction = nullptr;
    TransportAddress server;
    TransportAddress reflexiveAddress;
    QString errorString;
    bool prioritySet = false;
    quint32 priority = 0;
    bool useCandidate = false;
    bool iceControllingSet = false;
    quint64 iceControlling = 0;
    bool iceControlledSet = false;
    quint64 iceControlled = 0;
    QString shortTermUsername;
    QString shortTermPassword;
    bool fingerprintRequired = false;

    Private(StunBinding *binding, StunTransactionPool *p)
        : q(binding)
        , pool(p->sharedFromThis())
    {
    }

    ~Private() override { delete transaction; }

    void start(const TransportAddress &address)
    {
        server = address;
        delete transaction;
        transaction = new StunTransaction;
        connect(transaction, &StunTransaction::createMessage, this, &Private::trans_createMessage);
        connect(transaction, &StunTransaction::finished, this, &Private::trans_finished);
        connect(transaction, &StunTransaction::error, this, &Private::trans_error);
        if (!shortTermUsername.isEmpty()) {
            transaction->setShortTermUsername(shortTermUsername);
            transaction->setShortTermPassword(shortTermPassword);
        }
        transaction->setFingerprintRequired(fingerprintRequired);
        transaction->start(pool.data(), server);
    }

    void cancel()
    {
        if (!transaction)
            return;
        StunTransaction *t = transaction;
        transaction = nullptr;
        t->disconnect(this);
        t->cancel();
        reflexiveAddress = TransportAddress();
        errorString.clear();
    }

    void fail(StunBinding::Error e, const QString &text)
    {
        errorString = text;
        emit q->error(e);
    }

private slots:
    void trans_createMessage(const QByteArray &transactionId)
    {
        StunMessage request;
        request.setMethod(Binding);
        request.setId(reinterpret_cast<const quint8 *>(transactionId.constData()));
        if (prioritySet)
            request.appendAttribute(PRIORITY, makeU32Value(priority));
        if (useCandidate)
            request.appendAttribute(USE_CANDIDATE, QByteArray());
        if (iceControllingSet)
            request.appendAttribute(ICE_CONTROLLING, makeU64Value(iceControlling));
        if (iceControlledSet)
            request.appendAttribute(ICE_CONTROLLED, makeU64Value(iceControlled));
        transaction->setMessage(request);
    }

    void trans_finished(const XMPP::StunMessage &response)
    {
        delete transaction;
        transaction = nullptr;

        if (response.messageClass() == StunMessage::ErrorResponse) {
            int code = 0;
            QString reason;
            if (!parseErrorCode(response.attributeValue(ERROR_CODE), &code, &reason)) {
                fail(StunBinding::ErrorProtocol, QStringLiteral("Unable to parse ERROR-CODE in error response."));
                return;
            }
            fail(code == 487 ? StunBinding::ErrorConflict : StunBinding::ErrorRejected, reason);
            return;
        }

        TransportAddress address;
        if (response.hasAttribute(XOR_MAPPED_ADDRESS)) {
            if (!parseXorAddressValue(
                    response.attributeValue(XOR_MAPPED_ADDRESS), response.magic(), response.id(), &address)) {
                fail(StunBinding::ErrorProtocol, QStringLiteral("Unable to parse XOR-MAPPED-ADDRESS response."));
                return;
            }
        } else if (response.hasAttribute(MAPPED_ADDRESS)) {
            if (!parseAddressValue(response.attributeValue(MAPPED_ADDRESS), &address)) {
                fail(StunBinding::ErrorProtocol, QStringLiteral("Unable to parse MAPPED-ADDRESS response."));
                return;
            }
        } else {
            fail(StunBinding::ErrorProtocol,
                QStringLiteral("Response does not contain XOR-MAPPED-ADDRESS or MAPPED-ADDRESS."));
            return;
        }
        reflexiveAddress = address;
        emit q->success();
    }

    void trans_error(XMPP::StunTransaction::Error e)
    {
        delete transaction;
        transaction = nullptr;
        if (e == StunTransaction::ErrorTimeout)
            fail(StunBinding::ErrorTimeout, QStringLiteral("Request timed out."));
        else
            fail(StunBinding::ErrorGeneric, QStringLiteral("Generic transaction error."));
    }
};

StunBinding::StunBinding(StunTransactionPool *pool)
    : QObject(pool)
    , d(new Private(this, pool))
{
}

StunBinding::~StunBinding()
{
    // The pool may die with our reference; leave it before, or it would delete us again.
    const QSharedPointer<StunTransactionPool> keep = d->pool;
    delete d;
    d = nullptr;
    setParent(nullptr);
}

void StunBinding::setPriority(quint32 priority)
{
    d->prioritySet = true;
    d->priority = priority;
}

quint32 StunBinding::priority() const
{
    return d->priority;
}

void StunBinding::setUseCandidate(bool enabled)
{
    d->useCandidate = enabled;
}

bool StunBinding::useCandidate() const
{
    return d->useCandidate;
}

void StunBinding::setIceControlling(quint64 tieBreaker)
{
    d->iceControllingSet = true;
    d->iceControlling = tieBreaker;
}

void StunBinding::setIceControlled(quint64 tieBreaker)
{
    d->iceControlledSet = true;
    d->iceControlled = tieBreaker;
}

void StunBinding::setShortTermUsername(const QString &username)
{
    d->shortTermUsername = username;
}

void StunBinding::setShortTermPassword(const QString &password)
{
    d->shortTermPassword = password;
}

void StunBinding::setFingerprintRequired(bool required)
{
    d->fingerprintRequired = required;
}

void StunBinding::start(const TransportAddress &server)
{
    d->start(server);
}

void StunBinding::start()
{
    d->start(TransportAddress());
}

void StunBinding::cancel()
{
    d->cancel();
}

TransportAddress StunBinding::reflexiveAddress() const
{
    return d->reflexiveAddress;
}

QString StunBinding::errorString() const
{
    return d->errorString;
}

} // namespace XMPP

#include "stunbinding.moc"
