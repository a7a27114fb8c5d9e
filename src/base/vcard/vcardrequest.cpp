/*
 * Carries one card fetch from the choice of a connected session to a single finished(). start()
 * takes the session and picks the protocol, the answer handlers fill in either the card or the
 * error, and every ending goes through finish(). A vCard 4 fetch that finds no card goes on over
 * vcard-temp within the same request. The pointer to the running task tells a task destroyed
 * before its answer from one already dealt with.
 */
#include "vcardrequest.h"

#include "client.h"
#include "jt_vcard.h"
#include "pepmanager.h"
#include "vcard.h"
#include "vcardsession.h"

namespace {

bool isItemNotFound(const XMPP::Stanza::Error &error)
{
    return error.type == XMPP::Stanza::Error::Cancel && error.condition == XMPP::Stanza::Error::ItemNotFound;
}

} // namespace

VCardRequest::VCardRequest(const XMPP::Jid &jid, VCardFactory::Flags flags, QObject *parent)
    : QObject(parent)
    , jid_(jid)
    , flags_(flags)
{
}

void VCardRequest::addRequester(VCardSession *session)
{
    if (!session)
        return;
    // The weak pointer is tested before the sessions are compared: an entry whose object is gone
    // may hold the address of a newer session.
    for (const Requester &requester : std::as_const(requesters)) {
        if (requester.object && requester.session == session)
            return;
    }
    requesters.append({ session->sessionObject(), session });
}

bool VCardRequest::start()
{
    for (const Requester &requester : std::as_const(requesters)) {
        // The session pointer may be used only while its object lives, so the order of the two
        // tests matters.
        if (requester.object && requester.session->isConnected()) {
            fetcher = requester;
            break;
        }
    }
    if (!fetcher.object)
        return false;
    sent = true;
    if (flags_ & (VCardFactory::Room | VCardFactory::Occupant | VCardFactory::ForceVCardTemp))
        fetchVCardTemp();
    else
        fetchVCard4();
    return true;
}

void VCardRequest::fetchVCardTemp()
{
    auto *task = new XMPP::JT_VCard(fetcher.session->client()->rootTask());
    watch(task);
    connect(task, &XMPP::Task::finished, this, [this, task] {
        // Cleared before finish(), so that the task's later destruction is not taken for a lost
        // connection.
        running = nullptr;
        if (task->success())
            result = XMPP::VCard4::fromVCard(task->vcard());
        else
            recordError(task);
        finish();
    });
    task->get(jid_);
    task->go(true);
}

void VCardRequest::fetchVCard4()
{
    PEPGetTask *task
        = fetcher.session->pepManager()->get(jid_, QStringLiteral("urn:xmpp:vcard4"), QStringLiteral("current"));
    watch(task);
    connect(task, &XMPP::Task::finished, this, [this, task] {
        running = nullptr;
        const bool found = task->success() && !task->items().isEmpty();
        if (found) {
            result = XMPP::VCard4(task->items().constLast().payload());
        } else if (task->success() || isItemNotFound(task->error())) {
            // No card on the node: the server may still hold a vcard-temp one.
            if (fetcher.object) {
                // The request goes on unfinished; watch() makes the new task the running one.
                fetchVCardTemp();
                return;
            }
        } else {
            recordError(task);
        }
        finish();
    });
}

void VCardRequest::watch(XMPP::Task *task)
{
    running = task;
    connect(task, &QObject::destroyed, this, [this, task] {
        if (running != task)
            return;
        // The session went away with the task before an answer came.
        running = nullptr;
        // Even an empty error makes succeeded() false, as that asks only whether one is set.
        error_ = XMPP::Stanza::Error();
        errorText_ = tr("Disconnected");
        finish();
    });
}

void VCardRequest::recordError(const XMPP::Task *task)
{
    // A missing card counts as success with a null result.
    if (isItemNotFound(task->error()))
        return;
    error_ = task->error();
    errorText_ = task->statusString();
}

void VCardRequest::failNotConnected()
{
    error_ = XMPP::Stanza::Error();
    errorText_ = tr("Not connected");
    finish();
}

QString VCardRequest::errorString() const
{
    if (!errorText_.isEmpty() || !error_)
        return errorText_;
    return error_->toString();
}

void VCardRequest::finish()
{
    if (done)
        return;
    done = true;
    emit finished();
}
