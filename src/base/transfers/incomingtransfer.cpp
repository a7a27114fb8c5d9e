#include "incomingtransfer.h"

#include "filetransferapplication.h"
#include "jinglesession.h"
#include "transfers.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

using FileContent = XMPP::Jingle::FileTransfer::Application;
using XMPP::Jingle::Origin;
using XMPP::Jingle::Reason;

class IncomingTransfer::Private {
public:
    struct Offer {
        QPointer<FileContent> content;
        File file;
        QString path;
        QString error;
        bool rejected = false;
        // The partial file could not be written: the bytes never reach a name.
        bool writeFailed = false;
        // How the file ended, as the peer is told at the end; none before.
        std::optional<Reason> outcome;
        quint64 received = 0;
    };

    explicit Private(IncomingTransfer *q)
        : q(q)
    {
    }

    IncomingTransfer *const q;
    QPointer<Transfers> transfers;
    QPointer<XMPP::Jingle::Session> session;
    XMPP::Jid peer;
    QList<Offer> offers;
    State state = State::Offered;
    // The user answered the offer with places for its files.
    bool answered = false;

    void setState(State next);
    int indexOf(const XMPP::Jingle::Application *content) const;
    void contentStateChanged(int index, XMPP::Jingle::State state);
    void settle(int index);
    void receiveInto(int index, const QString &path, bool mayReplace);
    bool acceptSession();
    bool anyLeft() const;
    Reason sessionOutcome() const;
    void endWhenAllReceived();
    void dropRejectedContents();
};

void IncomingTransfer::Private::setState(State next)
{
    if (state == next)
        return;
    state = next;
    emit q->stateChanged(next);
}

int IncomingTransfer::Private::indexOf(const XMPP::Jingle::Application *content) const
{
    for (int i = 0; i < offers.size(); ++i) {
        if (offers.at(i).content == content)
            return i;
    }
    return -1;
}

void IncomingTransfer::Private::contentStateChanged(int index, XMPP::Jingle::State contentState)
{
    Offer &offer = offers[index];
    FileContent *content = offer.content;
    if (!content)
        return;
    const bool finished = contentState == XMPP::Jingle::State::Finished;
    // A rejected file stays rejected, however far the session took its content.
    if (offer.rejected) {
        if (finished)
            settle(index);
        emit q->fileChanged(index);
        if (finished)
            endWhenAllReceived();
        return;
    }
    const bool received = session && content->senders() == session->peerRole();
    if (finished && received) {
        Reason outcome = content->lastReason();
        if (content->verification() == FileContent::Verification::Mismatch)
            outcome = Reason(Reason::MediaError, QStringLiteral("checksum mismatch"));
        else if (outcome.isNull())
            outcome = Reason(Reason::FailedApplication);
        offer.outcome = outcome;
    }
    if (finished)
        settle(index);
    emit q->fileChanged(index);
    if (finished && received)
        endWhenAllReceived();
}

// A finished file's bytes reach the chosen name only when they all arrived and matched.
void IncomingTransfer::Private::settle(int index)
{
    Offer &offer = offers[index];
    FileContent *content = offer.content;
    if (!content || !transfers)
        return;
    Reason reason = content->lastReason();
    if (reason.isNull())
        reason = content->terminationReason();
    const bool whole = !offer.rejected && !offer.writeFailed
        && content->verification() != FileContent::Verification::Mismatch && !reason.isNull()
        && reason.condition() == Reason::Success;
    const Transfers::Settled settled = transfers->settleJingleFile(content, whole);
    if (!settled.hadFile || !whole)
        return;
    if (!settled.error.isEmpty()) {
        offer.error = settled.error;
        return;
    }
    offer.path = settled.path;
}

void IncomingTransfer::Private::receiveInto(int index, const QString &path, bool mayReplace)
{
    offers[index].path = path;
    if (!transfers)
        return;
    const QPointer<IncomingTransfer> guarded(q);
    transfers->receiveJingleFile(
        offers.at(index).content, path, mayReplace, q, [this, guarded, index](const QString &error) {
            if (!guarded)
                return;
            offers[index].writeFailed = true;
            offers[index].error = error;
            emit q->fileFailed(index, error);
        });
}

bool IncomingTransfer::Private::acceptSession()
{
    if (!session)
        return false;
    answered = true;
    setState(State::Accepted);
    // The session takes every offer it was given; the rejected ones are removed as soon as
    // it is accepted, before any of their bytes were asked for.
    bool anyRejected = false;
    for (const Offer &offer : std::as_const(offers))
        anyRejected = anyRejected || offer.rejected;
    if (anyRejected)
        QObject::connect(session, &XMPP::Jingle::Session::activated, q, [this] { dropRejectedContents(); });
    session->accept();
    return true;
}

void IncomingTransfer::Private::dropRejectedContents()
{
    for (const Offer &offer : std::as_const(offers)) {
        if (offer.rejected && offer.content && offer.content->state() < XMPP::Jingle::State::Finishing)
            offer.content->terminate(Reason::Decline);
    }
}

// Something of the session is still to be taken: a file not rejected, or one the user
// added to send.
bool IncomingTransfer::Private::anyLeft() const
{
    if (!session)
        return false;
    for (XMPP::Jingle::Application *content : session->contentList()) {
        const int index = indexOf(content);
        if (index < 0 || !offers.at(index).rejected)
            return true;
    }
    return false;
}

// Success only when every received file arrived whole and checked; otherwise why the
// first one that did not failed, so the peer never takes a failed file for done.
Reason IncomingTransfer::Private::sessionOutcome() const
{
    bool anyOutcome = false;
    bool anyRejected = false;
    for (const Offer &offer : offers) {
        anyOutcome = anyOutcome || offer.outcome.has_value();
        anyRejected = anyRejected || offer.rejected;
    }
    // Every file rejected: the offer was declined.
    Reason outcome(!anyOutcome && anyRejected ? Reason::Decline : Reason::Success);
    for (const Offer &offer : offers) {
        if (outcome.condition() == Reason::Success && offer.outcome && offer.outcome->condition() != Reason::Success)
            outcome = *offer.outcome;
    }
    return outcome;
}

// The receiver ends the session once every content is over.
void IncomingTransfer::Private::endWhenAllReceived()
{
    if (!session || session->role() != Origin::Responder)
        return;
    for (XMPP::Jingle::Application *other : session->contentList()) {
        if (other->state() != XMPP::Jingle::State::Finished)
            return;
    }
    // Leave the content's own notification before the session ends.
    const QPointer<XMPP::Jingle::Session> running(session);
    const Reason outcome = sessionOutcome();
    QTimer::singleShot(0, q, [running, outcome] {
        if (running && running->state() < XMPP::Jingle::State::Finishing)
            running->terminate(outcome.condition(), outcome.text());
    });
}

IncomingTransfer::IncomingTransfer(Transfers *transfers, XMPP::Jingle::Session *session)
    : QObject(session)
    , d(std::make_unique<Private>(this))
{
    d->transfers = transfers;
    d->session = session;
    if (!session)
        return;
    d->peer = session->peer();
    for (XMPP::Jingle::Application *application : session->contentList()) {
        if (application->creator() != Origin::Initiator || !application->pad()
            || application->pad()->ns() != XMPP::Jingle::FileTransfer::NS)
            continue;
        auto *content = qobject_cast<FileContent *>(application);
        if (!content)
            continue;
        const XMPP::Jingle::FileTransfer::File offered = content->file();
        Private::Offer offer;
        offer.content = content;
        offer.file.name = offered.name();
        offer.file.size = offered.size();
        offer.file.description = offered.description();
        offer.file.thumbnail = offered.thumbnail().uri;
        const int index = int(d->offers.size());
        d->offers.append(offer);
        connect(content, &FileContent::stateChanged, this,
            [this, index](XMPP::Jingle::State state) { d->contentStateChanged(index, state); });
        connect(content, &FileContent::progress, this, [this, index](quint64 offset) {
            d->offers[index].received = offset;
            emit progressChanged(progress());
        });
    }
    connect(session, &XMPP::Jingle::Session::terminated, this, [this] {
        if (d->state != State::Declined)
            d->setState(State::Ended);
    });
}

IncomingTransfer::~IncomingTransfer() = default;

XMPP::Jid IncomingTransfer::peer() const
{
    return d->peer;
}

QList<IncomingTransfer::File> IncomingTransfer::files() const
{
    QList<File> files;
    files.reserve(d->offers.size());
    for (const Private::Offer &offer : d->offers)
        files.append(offer.file);
    return files;
}

IncomingTransfer::State IncomingTransfer::state() const
{
    return d->state;
}

quint64 IncomingTransfer::progress() const
{
    quint64 bytes = 0;
    for (const Private::Offer &offer : d->offers)
        bytes += offer.received;
    return bytes;
}

XMPP::Jingle::Session *IncomingTransfer::session() const
{
    return d->session;
}

XMPP::Jingle::FileTransfer::Application *IncomingTransfer::content(int index) const
{
    return index >= 0 && index < d->offers.size() ? d->offers.at(index).content.data() : nullptr;
}

QString IncomingTransfer::path(int index) const
{
    return index >= 0 && index < d->offers.size() ? d->offers.at(index).path : QString();
}

QString IncomingTransfer::error(int index) const
{
    return index >= 0 && index < d->offers.size() ? d->offers.at(index).error : QString();
}

bool IncomingTransfer::isRejected(int index) const
{
    return index >= 0 && index < d->offers.size() && d->offers.at(index).rejected;
}

int IncomingTransfer::wantedCount() const
{
    int count = 0;
    for (const Private::Offer &offer : d->offers)
        count += offer.content && !offer.rejected ? 1 : 0;
    return count;
}

bool IncomingTransfer::accept(const QString &folder)
{
    if (!d->session)
        return false;
    QList<int> wanted;
    QStringList names;
    for (int i = 0; i < d->offers.size(); ++i) {
        if (d->offers.at(i).content && !d->offers.at(i).rejected) {
            wanted.append(i);
            names.append(d->offers.at(i).file.name);
        }
    }
    const QStringList paths = Transfers::placeAllInFolder(folder, names);
    if (wanted.isEmpty() || paths.isEmpty()) {
        reject();
        return false;
    }
    for (int i = 0; i < wanted.size(); ++i)
        d->receiveInto(wanted.at(i), paths.at(i), false);
    return d->acceptSession();
}

bool IncomingTransfer::acceptAs(const QString &path)
{
    if (!d->session)
        return false;
    for (int i = 0; i < d->offers.size(); ++i) {
        if (!d->offers.at(i).content || d->offers.at(i).rejected)
            continue;
        // The save dialog asked before the user picked an existing file; a file that took
        // a free name meanwhile was never agreed to go.
        d->receiveInto(i, path, QFileInfo::exists(path));
        return d->acceptSession();
    }
    reject();
    return false;
}

void IncomingTransfer::reject()
{
    // Without places for the files there is nothing to accept: say no, so the peer does
    // not wait for data that never comes.
    if (d->session)
        d->session->terminate(Reason::Decline);
    d->setState(State::Declined);
}

bool IncomingTransfer::rejectFile(int index)
{
    if (index < 0 || index >= d->offers.size() || !d->session)
        return false;
    Private::Offer &offer = d->offers[index];
    if (offer.rejected || !offer.content || offer.content->state() >= XMPP::Jingle::State::Finishing)
        return false;
    offer.rejected = true;
    offer.outcome.reset();
    if (!d->answered) {
        // Nothing left to take: the whole offer is declined now.
        if (!d->anyLeft()) {
            d->session->terminate(Reason::Decline);
            d->setState(State::Declined);
        }
        return true;
    }
    offer.content->terminate(Reason::Decline);
    return true;
}
