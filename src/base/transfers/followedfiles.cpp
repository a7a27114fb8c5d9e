/*
 * Keeps a record of each followed file transfer, from follow() until dismiss(), and works out how
 * it ended. The content's signals feed the record: progress updates the byte count, while
 * finishing or destruction leads to end(). For a received file, settled() normally brings the
 * result first, since only then is it known whether the bytes reached their name. The two end()
 * overloads split the work: the one taking an id chooses the outcome, the other stores and
 * announces it.
 */
#include "followedfiles.h"

#include "filetransferapplication.h"
#include "incomingtransfer.h"
#include "jinglesession.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

using XMPP::Jingle::Reason;
using XMPP::Jingle::State;
using Direction = TransferInfo::Direction;

namespace {

XMPP::Jingle::Session *sessionOf(const FollowedFiles::FileContent *content)
{
    return content && content->pad() ? content->pad()->session() : nullptr;
}

// Why the content ended: its own reason, else the session's.
Reason endReason(const FollowedFiles::FileContent *content)
{
    // The result is still null when neither the content nor its session has a reason; end() then
    // treats it as NoReason.
    Reason reason = content->lastReason();
    if (reason.isNull()) {
        if (XMPP::Jingle::Session *session = sessionOf(content))
            reason = session->terminationReason();
    }
    return reason;
}

} // namespace

FollowedFiles::FollowedFiles(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<TransferInfo>();
}

FollowedFiles::~FollowedFiles() = default;

int FollowedFiles::follow(FileContent *content, Direction direction, const QString &path, QObject *owner)
{
    if (!content)
        return -1;
    // A content already followed keeps its id and its first direction, path and owner; the new
    // arguments are ignored.
    if (const auto known = byContent_.constFind(content); known != byContent_.cend())
        return known.value();
    Entry entry;
    entry.info.id = nextId_++;
    if (XMPP::Jingle::Session *session = sessionOf(content))
        entry.info.peer = session->peer();
    entry.info.direction = direction;
    entry.info.path = path;
    entry.info.fileName = QFileInfo(path).fileName();
    if (direction == Direction::Sending) {
        const QFileInfo file(path);
        // A size of -1 means unknown, and end() then cannot tell that bytes are missing.
        entry.info.size = file.exists() ? file.size() : -1;
    } else if (const std::optional<quint64> size = content->file().size()) {
        entry.info.size = qint64(*size);
    }
    entry.content = content;
    entry.owner = owner;
    const int id = entry.info.id;
    entries_.insert(id, entry);
    order_.append(id);
    byContent_.insert(content, id);

    // The handlers capture the id and look the entry up again, because it may have been dismissed
    // by the time they run.
    connect(content, &FileContent::progress, this, [this, id](quint64 offset) {
        const auto it = entries_.find(id);
        if (it == entries_.end() || !it->info.isRunning())
            return;
        it->info.bytes = qint64(offset);
        emit progressed(id, it->info.bytes);
    });
    connect(content, &FileContent::stateChanged, this, [this, id](State state) {
        if (state == State::Finished)
            contentFinished(id);
    });
    // The pointer serves only as a key here and must not be dereferenced, as the object is being
    // destroyed. Ending a transfer that is still running makes sure it does not stay in that
    // state.
    connect(content, &QObject::destroyed, this, [this, id, content] {
        byContent_.remove(content);
        end(id);
    });
    emit started(entry.info);
    return id;
}

void FollowedFiles::contentFinished(int id)
{
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    if (it->info.direction == Direction::Sending) {
        end(id);
        return;
    }
    // What the file became is settled by its offer when the content ends; what never got
    // that far is told on the next turn.
    if (!it->settled)
        QTimer::singleShot(0, this, [this, id] { end(id); });
}

// Takes the result for a received file. If it is whole but has an error, all bytes came but the
// file failed afterwards, and end() reports that error. If it is not whole, end() looks for the
// cause in the checksum and the reasons.
void FollowedFiles::settled(const FileContent *content, bool whole, const QString &path, const QString &error)
{
    const auto found = byContent_.constFind(content);
    if (found == byContent_.cend())
        return;
    const int id = found.value();
    Entry &entry = entries_[id];
    entry.settled = true;
    entry.whole = whole;
    entry.settledError = error;
    if (whole && error.isEmpty() && !path.isEmpty()) {
        // The file may have been stored under another name than the one first asked for.
        entry.info.path = path;
        entry.info.fileName = QFileInfo(path).fileName();
    }
    end(id);
}

void FollowedFiles::failed(const FileContent *content, const QString &error)
{
    const auto found = byContent_.constFind(content);
    if (found == byContent_.cend())
        return;
    Entry &entry = entries_[found.value()];
    // Only the first error is kept, and the transfer runs on; end() later puts this error before
    // any other outcome.
    if (entry.info.isRunning() && entry.info.error.isEmpty())
        entry.info.error = error;
}

QList<TransferInfo> FollowedFiles::list() const
{
    QList<TransferInfo> transfers;
    transfers.reserve(order_.size());
    for (int id : order_)
        transfers.append(entries_.value(id).info);
    return transfers;
}

TransferInfo FollowedFiles::info(int id) const
{
    return entries_.value(id).info;
}

// True means that the request was passed on, not that the transfer is over: the entry changes
// state only when the content finishes or goes.
bool FollowedFiles::cancel(int id)
{
    const auto it = entries_.find(id);
    if (it == entries_.end() || !it->info.isRunning())
        return false;
    FileContent *content = it->content;
    if (!content || content->state() >= State::Finishing)
        return false;
    // A received file is left out by its offer, which keeps the session's account of what
    // arrived; the peer hears the same as from the transfer's own window.
    if (auto *offer = qobject_cast<IncomingTransfer *>(it->owner.data())) {
        for (int i = 0; i < offer->files().size(); ++i) {
            if (offer->content(i) == content)
                return offer->rejectFile(i);
        }
    }
    XMPP::Jingle::Session *session = sessionOf(content);
    bool othersLeft = false;
    if (session) {
        // With two files still running, cancelling one ends just its content. If the other is
        // already finishing, the whole session is terminated.
        for (XMPP::Jingle::Application *other : session->contentList())
            othersLeft = othersLeft || (other != content && other->state() < State::Finishing);
    }
    // The last file of a session ends the session with it.
    if (session && !othersLeft)
        session->terminate(Reason::Cancel);
    else
        content->terminate(Reason::Cancel);
    return true;
}

void FollowedFiles::dismiss(int id)
{
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    if (it->info.isRunning()) {
        // The entry must stay until the outcome is known; the last step of end() then removes it.
        it->dismissed = true;
        return;
    }
    if (it->content)
        byContent_.remove(it->content);
    entries_.erase(it);
    order_.removeOne(id);
}

// Several paths lead here for one transfer, and the first wins because an entry no longer running
// is left alone. The checks go from the surest cause to the vaguest: a local error, the settled
// result, a vanished content, the checksum, then the reason given.
void FollowedFiles::end(int id)
{
    const auto it = entries_.find(id);
    if (it == entries_.end() || !it->info.isRunning())
        return;
    Entry &entry = *it;
    const bool received = entry.info.direction == Direction::Receiving;
    // The file could not be read or written: that is why, whatever the session said.
    if (!entry.info.error.isEmpty()) {
        end(entry, TransferInfo::State::Failed, entry.info.error);
        return;
    }
    if (received && entry.settled && entry.whole) {
        if (entry.settledError.isEmpty())
            end(entry, TransferInfo::State::Done, QString());
        else
            end(entry, TransferInfo::State::Failed, entry.settledError);
        return;
    }
    const FileContent *content = entry.content;
    if (!content) {
        end(entry, TransferInfo::State::Failed, tr("The session ended"));
        return;
    }
    if (content->verification() == FileContent::Verification::Mismatch) {
        end(entry, TransferInfo::State::Failed,
            received ? tr("The received file does not match its checksum")
                     : tr("The file the contact received does not match its checksum"));
        return;
    }
    const Reason reason = endReason(content);
    const Reason::Condition condition = reason.isNull() ? Reason::NoReason : reason.condition();
    // With 400 of 1000 bytes this is false; with an unknown size it is true.
    const bool allMoved = entry.info.size < 0 || entry.info.bytes >= entry.info.size;
    switch (condition) {
    case Reason::Cancel:
        end(entry, TransferInfo::State::Cancelled, QString());
        return;
    case Reason::Decline:
        // Only a receiver declines: here, the user left the file out.
        end(entry, received ? TransferInfo::State::Cancelled : TransferInfo::State::Declined, QString());
        return;
    // IncomingTransfer ends with this condition when a checksum does not match, so a sender can
    // name the cause.
    case Reason::MediaError:
        if (!received) {
            end(entry, TransferInfo::State::Failed, tr("The file the contact received does not match its checksum"));
            return;
        }
        break;
    // A received file is never done by reason alone: without a whole result from settled() it goes
    // on to the failure texts.
    case Reason::Success:
    case Reason::NoReason:
        // A receiver that ends with success has every file it wanted.
        if (!received && allMoved) {
            end(entry, TransferInfo::State::Done, QString());
            return;
        }
        break;
    default:
        break;
    }
    QString error;
    switch (condition) {
    case Reason::ConnectivityError:
    case Reason::Gone:
        error = tr("The connection to the contact was lost");
        break;
    case Reason::FailedTransport:
    case Reason::UnsupportedTransports:
        error = tr("No data connection to the contact could be made");
        break;
    case Reason::Expired:
    case Reason::Timeout:
        error = tr("The transfer timed out");
        break;
    default:
        // Missing bytes come before the peer's own text: 400 of 1000 gives "The transfer ended
        // after 400 of 1000 bytes".
        if (!allMoved)
            error = tr("The transfer ended after %1 of %2 bytes")
                        .arg(QString::number(entry.info.bytes), QString::number(entry.info.size));
        else if (condition == Reason::Success || condition == Reason::NoReason)
            error = tr("The session ended");
        else if (reason.text().isEmpty())
            error = tr("The transfer failed");
        else
            error = tr("The transfer failed: %1").arg(reason.text());
        break;
    }
    end(entry, TransferInfo::State::Failed, error);
}

// The state is set first, so that dismiss() finds the entry no longer running and erases it. That
// leaves the reference dangling, hence the copy for the signal; callers must not touch the entry
// after this call either.
void FollowedFiles::end(Entry &entry, TransferInfo::State state, const QString &error)
{
    entry.info.state = state;
    entry.info.error = error;
    const TransferInfo ended = entry.info;
    if (entry.dismissed)
        dismiss(ended.id);
    emit this->ended(ended);
}
