#include "heldacknowledgement.h"

#include "client.h"

#include <QtCore/QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcHeldAcknowledgement, "kivora.accounts.acknowledgement")

namespace {

// One store's share of a hold, ended by its answer or, failing that, by going away.
struct HoldPart {
    HeldAcknowledgement::Ptr hold;
    QString store;

    ~HoldPart()
    {
        if (hold)
            qCWarning(lcHeldAcknowledgement,
                "the %s went away before it kept a received message; the message is acknowledged all the same",
                qPrintable(store));
    }
};

} // namespace

HeldAcknowledgement::Ptr HeldAcknowledgement::hold(XMPP::Client *client, const Owner &owner)
{
    const quint64 id = client ? client->holdAcknowledgement() : 0;
    return id == 0 ? Ptr() : std::make_shared<HeldAcknowledgement>(client, id, owner);
}

HeldAcknowledgement::Done HeldAcknowledgement::part(const Ptr &hold, const QString &store)
{
    if (!hold)
        return Done();
    ++hold->parts_;
    auto part = std::make_shared<HoldPart>();
    part->hold = hold;
    part->store = store;
    return [part](bool ok) {
        // The hold must not wait on whoever keeps this function after the answer.
        const Ptr answered = std::exchange(part->hold, Ptr());
        if (answered && !ok)
            answered->partFailed(part->store);
    };
}

HeldAcknowledgement::HeldAcknowledgement(XMPP::Client *client, quint64 id, const Owner &owner)
    : client_(client)
    , id_(id)
    , owner_(owner)
{
}

HeldAcknowledgement::~HeldAcknowledgement()
{
    if (!failed_ && parts_ > 0 && owner_.stored)
        owner_.stored();
    // A stream that ended or was replaced meanwhile ignores the id.
    if (!keepUnacknowledged_ && client_)
        client_->releaseAcknowledgement(id_);
}

void HeldAcknowledgement::partFailed(const QString &store)
{
    failed_ = true;
    if (keepUnacknowledged_)
        return;
    keepUnacknowledged_ = owner_.failed && owner_.failed(store);
    if (keepUnacknowledged_ && client_)
        client_->keepAcknowledgementHeld(id_);
}
