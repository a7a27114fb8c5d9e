#pragma once

#include "jid.h"
#include "stanza.h"
#include "vcard4.h"
#include "vcardfactory.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

// One fetch of a card, shared by everyone who asked for the same JID while it waited or
// ran. It reports once with finished() and is deleted afterwards by the store's queue.
class VCardRequest : public QObject {
    Q_OBJECT

public:
    // Full for an occupant, else bare.
    const XMPP::Jid &jid() const { return jid_; }
    VCardFactory::Flags flags() const { return flags_; }
    // True when the finished request recorded no error.
    bool succeeded() const { return !error_.has_value(); }
    // The card obtained; null when none.
    XMPP::VCard4 resultVCard() const { return result; }
    QString errorText() const { return errorText_; }
    // The failure as the user reads it: the task's text, else the stanza error's own.
    QString errorString() const;

signals:
    void finished();

private:
    friend class VCardFactory;
    friend class VCardFactory::QueuedLoader;
    friend class VCardFactoryTestAccess;

    struct Requester {
        QPointer<QObject> object;
        VCardSession *session;
    };

    VCardRequest(const XMPP::Jid &jid, VCardFactory::Flags flags, QObject *parent);

    void addRequester(VCardSession *session);
    void addFlags(VCardFactory::Flags flags) { flags_ |= flags; }
    // Fetches with the first requester still there and connected; false when there is none.
    bool start();
    void fetchVCardTemp();
    void fetchVCard4();
    // Follows one task: a task that goes away without reporting fails the request.
    void watch(XMPP::Task *task);
    void recordError(const XMPP::Task *task);
    void failNotConnected();
    void finish();

    XMPP::Jid jid_;
    VCardFactory::Flags flags_;
    QList<Requester> requesters;
    Requester fetcher;
    XMPP::Task *running = nullptr;
    // Once on the wire, it may answer with a card older than a later announcement.
    bool sent = false;
    bool done = false;
    XMPP::VCard4 result;
    std::optional<XMPP::Stanza::Error> error_;
    QString errorText_;
};
