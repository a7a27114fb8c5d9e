#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace XMPP {
class Client;
}

// The server's acknowledgement of one received stanza, held back while the account puts
// the stanza on disk: a crash before then leaves it with the server, which sends it
// again. Each store of the stanza takes a part of the hold; the server may count the
// stanza as handled once every part has answered and nothing else refers to the hold.
class HeldAcknowledgement {
public:
    using Ptr = std::shared_ptr<HeldAcknowledgement>;
    // What the stanza's owner hears: a store failed (returns whether the stanza is to
    // stay unacknowledged; the owner then ends the session, which ends the hold), or
    // every store that took part kept it.
    struct Owner {
        std::function<bool(const QString &store)> failed;
        std::function<void()> stored;
    };
    // The answer of one store: whether the stanza is safe from a crash.
    using Done = std::function<void(bool ok)>;

    // Holds the stanza the client handles now; null when there is nothing to hold (no
    // managed session).
    static Ptr hold(XMPP::Client *client, const Owner &owner);
    // A store of the stanza begins: the hold waits for the answer through the returned
    // function. A part whose store went away without answering ends, with a warning.
    static Done part(const Ptr &hold, const QString &store);

    HeldAcknowledgement(XMPP::Client *client, quint64 id, const Owner &owner);
    ~HeldAcknowledgement();

private:
    void partFailed(const QString &store);

    QPointer<XMPP::Client> client_;
    const quint64 id_;
    Owner owner_;
    int parts_ = 0;
    bool failed_ = false;
    bool keepUnacknowledged_ = false;
};
