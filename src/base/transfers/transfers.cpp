/*
 * Runs an account's file transfers over Jingle and stream initiation and gets received data to its
 * final name. An incoming Jingle session passes judge() and the stranger check before it becomes
 * an IncomingTransfer, while stream-initiation offers queue until takeStreamOffer(). Receiving
 * takes two steps, opening and settling: receiveJingleFile() pairs with settleJingleFile(),
 * openStreamFile() with settleStreamFile(), and hashes in Private connect them. Those hashes hold
 * QPointers, as the files belong to other objects and may go first. FollowedFiles hears of the
 * Jingle files, and its signals are passed on from here.
 */
#include "transfers.h"

#include "application.h"
#include "client.h"
#include "filehelpers.h"
#include "filetransfer.h"
#include "filetransferapplication.h"
#include "followedfiles.h"
#include "incomingjingle.h"
#include "incomingtransfer.h"
#include "jingleibb.h"
#include "jingleice.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "receivingfile.h"
#include "sharedfileserver.h"
#include "useraccount.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <optional>

using FileContent = XMPP::Jingle::FileTransfer::Application;

namespace {

// Gives the texts below a translation context of their own. Inside the methods of Transfers the
// class's tr() hides this one.
QString tr(const char *text)
{
    return QCoreApplication::translate("RefusedFileOffer", text);
}

// Words for the user on why a peer's Jingle offer was turned down.
QString refusedOfferReason(const XMPP::Jingle::Reason &reason)
{
    QString words;
    switch (reason.condition()) {
    case XMPP::Jingle::Reason::IncompatibleParameters:
        words = tr("the file description could not be used");
        break;
    case XMPP::Jingle::Reason::UnsupportedApplications:
        words = tr("this kind of session is not supported");
        break;
    case XMPP::Jingle::Reason::UnsupportedTransports:
        words = tr("none of the offered ways to transfer it is supported");
        break;
    default:
        words = tr("the offer could not be taken");
        break;
    }
    // Text that came with the reason is added in brackets as it is, untranslated.
    const QString text = reason.text();
    return text.isEmpty() ? words : words + QStringLiteral(" (") + text + QLatin1Char(')');
}

// The shares' record of which peer got which file, by source id.
class ShareAccess : public SharedFileAccess {
public:
    explicit ShareAccess(SharedFileServer *shares)
        : shares(shares)
    {
    }
    bool isSharedWith(const QString &file, const XMPP::Jid &peer) const override
    {
        // Reads back what judge() wrote with Hash::toString(), so both ends must keep to the same
        // text form.
        return shares->isSharedWith(XMPP::Hash::from(file), peer);
    }

private:
    SharedFileServer *shares;
};

} // namespace

class Transfers::Private {
public:
    // The peer is noted when the content is taken, so settleJingleFile() can name the sender
    // without asking the session, which may be gone by then.
    struct Receiving {
        QPointer<ReceivingFile> file;
        XMPP::Jid peer;
    };

    XMPP::Client *client = nullptr;
    QPointer<XMPP::Jingle::Manager> jingle;
    QPointer<XMPP::Jingle::FileTransfer::Manager> files;
    SharedFileServer *shares = nullptr;
    std::function<bool(const XMPP::Jid &, OfferKind)> strangerCheck;
    // The file each receiving content writes; the files belong to their contents.
    QHash<const FileContent *, Receiving> receiving;
    // Stream-initiation offers let through, until taken; the manager deletes its transfers.
    QList<QPointer<XMPP::FileTransfer>> streamOffers;
    // Whether each prepared stream-initiation download may replace what has its name.
    QHash<QString, bool> streamReplaces;
    // The files of the stream-initiation downloads, by final path; their owners delete them.
    QHash<QString, QPointer<ReceivingFile>> streamFiles;
    // The Jingle files sent and accepted, as the user follows them.
    FollowedFiles *followed = nullptr;

    // With no check set, nobody is turned away.
    bool turnsAway(const XMPP::Jid &peer, OfferKind kind) const { return strangerCheck && strangerCheck(peer, kind); }
    JingleDecision judge(XMPP::Jingle::Session *session) const;
};

// Judges an incoming session by JingleDecision and ends one that is turned down; a peer
// fetching files the user sent it is served by the shares without asking.
JingleDecision Transfers::Private::judge(XMPP::Jingle::Session *session) const
{
    JingleOffer offer;
    offer.peer = session->peer();
    offer.applicationTypes = session->allApplicationTypes();
    for (XMPP::Jingle::Application *application : session->contentList()) {
        JingleOffer::Content content;
        // Origin counts none, both, initiator, responder as the offer's senders do.
        content.senders = int(application->senders());
        if (auto *transfer = qobject_cast<FileContent *>(application)) {
            // The file is known by any of its hashes; the one the user shared is enough.
            for (const XMPP::Hash &hash : transfer->file().hashes()) {
                // The first valid hash is a fallback, and a later one shared with the peer
                // replaces it. With hashes A and B and B alone shared, A is taken first and then
                // gives way to B; in the order B, A, the unshared A changes nothing.
                if (hash.isValid()
                    && (content.requestedFile.isEmpty() || (shares && shares->isSharedWith(hash, offer.peer))))
                    content.requestedFile = hash.toString();
            }
        }
        offer.contents.append(content);
    }
    std::optional<ShareAccess> access;
    if (shares)
        access.emplace(shares);
    JingleDecision decision = JingleDecision::decide(offer, access ? &*access : nullptr);
    // The shares must still hold every file; else it is a request we cannot serve.
    if (decision.verdict == JingleDecision::AutoAccept && !shares->serveSession(session)) {
        decision.verdict = JingleDecision::Terminate;
        decision.condition = JingleDecision::FailedApplication;
        decision.text = QStringLiteral("file request failed, so expected only file offer");
    }
    // The condition is converted by its number, so the values in JingleDecision must stay equal to
    // those of XMPP::Jingle::Reason.
    if (decision.verdict == JingleDecision::Terminate)
        session->terminate(XMPP::Jingle::Reason::Condition(decision.condition), decision.text);
    return decision;
}

Transfers::Transfers(XMPP::Client *client, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->client = client;
    d->followed = new FollowedFiles(this);
    connect(d->followed, &FollowedFiles::started, this, &Transfers::transferStarted);
    connect(d->followed, &FollowedFiles::progressed, this, &Transfers::transferProgressed);
    connect(d->followed, &FollowedFiles::ended, this, &Transfers::transferEnded);
    d->jingle = new XMPP::Jingle::Manager(client);
    d->jingle->registerTransport(new XMPP::Jingle::S5B::Manager(client));
    d->jingle->registerTransport(new XMPP::Jingle::IBB::Manager(client));
    d->jingle->registerTransport(new XMPP::Jingle::ICE::Manager(client));
    d->files = new XMPP::Jingle::FileTransfer::Manager(client);
    d->jingle->registerApplication(d->files);
    // Audio and video sessions are left to the call code.
    d->jingle->addExternalManager(QStringLiteral("urn:xmpp:jingle:apps:rtp:1"));

    connect(d->jingle, &XMPP::Jingle::Manager::incomingSession, this, [this](XMPP::Jingle::Session *session) {
        if (!session)
            return;
        // The peer and the direction of the contents are read before judge(), which may already
        // end the session.
        const XMPP::Jid peer = session->peer();
        // The peer would send something: an offer, which the user hears of even when refused.
        bool offersFiles = false;
        for (XMPP::Jingle::Application *content : session->contentList())
            offersFiles = offersFiles || content->senders() == XMPP::Jingle::Origin::Initiator;
        const JingleDecision decision = d->judge(session);
        // Refusals stay silent for a peer the check turns away and for a session in which the peer
        // offers nothing.
        if (decision.verdict == JingleDecision::Terminate && offersFiles && !d->turnsAway(peer, OfferKind::Jingle))
            emit offerRefused(peer,
                refusedOfferReason(
                    XMPP::Jingle::Reason(XMPP::Jingle::Reason::Condition(decision.condition), decision.text)));
        if (decision.verdict != JingleDecision::Offer)
            return;
        // The check runs here for sessions that would reach the user; a terminated one has
        // returned above, so no session is checked twice in this handler. The peer gets a plain
        // decline and the user hears nothing.
        if (d->turnsAway(peer, OfferKind::Jingle)) {
            session->terminate(XMPP::Jingle::Reason::Decline);
            return;
        }
        emit transferOffered(new IncomingTransfer(this, session));
    });
    connect(d->jingle, &XMPP::Jingle::Manager::incomingSessionRefused, this,
        [this](const XMPP::Jid &peer, const XMPP::Jingle::Reason &reason) {
            if (!d->turnsAway(peer, OfferKind::Jingle))
                emit offerRefused(peer, refusedOfferReason(reason));
        });

    // The client has a stream-initiation manager just while this is enabled, so the connection
    // below has to come after it.
    client->setFileTransferEnabled(true);
    connect(client->fileTransferManager(), &XMPP::FileTransferManager::incomingReady, this, [this] {
        XMPP::FileTransferManager *manager = d->client->fileTransferManager();
        XMPP::FileTransfer *transfer = manager ? manager->nextIncoming() : nullptr;
        if (!transfer)
            return;
        if (d->turnsAway(transfer->peer(), OfferKind::StreamInitiation)) {
            transfer->cancel();
            delete transfer;
            return;
        }
        // The signal carries no transfer: whoever handles it fetches the offer with
        // takeStreamOffer(), and it may have gone by then.
        d->streamOffers.append(transfer);
        emit streamFileOffered();
    });
}

Transfers::~Transfers() = default;

XMPP::Jingle::Manager *Transfers::jingle() const
{
    return d->jingle;
}

void Transfers::setConnectTimeout(int msec)
{
    if (d->files)
        d->files->setConnectTimeout(msec);
}

void Transfers::setSharedFiles(SharedFileServer *shares)
{
    d->shares = shares;
}

void Transfers::setStrangerCheck(const std::function<bool(const XMPP::Jid &, OfferKind)> &check)
{
    d->strangerCheck = check;
}

// inBandOnly acts on the stream-initiation manager and proxy on Jingle's SOCKS5 transport. That
// transport is not kept in Private but looked up among the client's children.
void Transfers::applySettings(bool inBandOnly, const XMPP::Jid &proxy)
{
    if (XMPP::FileTransferManager *manager = d->client->fileTransferManager())
        manager->setMethodDisabled(QStringLiteral("http://jabber.org/protocol/bytestreams"), inBandOnly);
    if (auto *socks5 = d->client->findChild<XMPP::Jingle::S5B::Manager *>())
        socks5->setServerProxy(proxy);
}

void Transfers::applyIceSettings(const UserAccount &settings, const XMPP::AdvancedConnector::Proxy &proxy)
{
    auto *ice = d->client->findChild<XMPP::Jingle::ICE::Manager *>();
    if (!ice)
        return;
    // Splits "host:port": "example:5000" gives port 5000. Without a colon indexOf() is -1,
    // left(-1) returns the whole text and the port is 0.
    const qsizetype colon = settings.stunHost.indexOf(QLatin1Char(':'));
    const QString host = settings.stunHost.left(colon).trimmed();
    int port = colon < 0 ? 0 : settings.stunHost.mid(colon + 1).toInt();
    // A missing, unreadable or out-of-range port, such as 70000, becomes 3478, the standard one
    // for STUN.
    if (port <= 0 || port > 65535)
        port = 3478;
    // One host serves as both STUN server and relay; of the three services, the TCP relay is the
    // one given the proxy.
    ice->setStunBindService(host, port);
    ice->setStunRelayUdpService(host, port, settings.stunUsername, settings.stunPassword);
    ice->setStunRelayTcpService(host, port, proxy, settings.stunUsername, settings.stunPassword);
    ice->setExposeLocalAddresses(!settings.stunOnlyMyTurn);
}

QString Transfers::offeredName(const QString &offered)
{
    // fileName() drops any folders the peer put in front: "../x/a.txt" becomes "a.txt" before the
    // name is cleaned.
    return FileUtil::cleanFileName(QFileInfo(offered).fileName());
}

// Gives the first free path for the name in the folder, or an empty string when there is none. It
// creates nothing, so the name can still be taken afterwards; ReceivingFile::commit() calls this
// again when that happens.
QString Transfers::placeInFolder(const QString &folder, const QString &offered, const QStringList &taken)
{
    const QDir dir(folder);
    const QString name = offeredName(offered);
    // "name (1).tar.gz": the number goes before every suffix.
    const QFileInfo nameInfo(name);
    // baseName() ends at the first dot. ".profile" therefore has an empty base and is numbered as
    // a whole, ".profile (1)", as is a name without any dot.
    const bool hasBase = !nameInfo.baseName().isEmpty() && !nameInfo.completeSuffix().isEmpty();
    const QString base = hasBase ? nameInfo.baseName() : name;
    const QString suffix = hasBase ? QLatin1Char('.') + nameInfo.completeSuffix() : QString();
    for (int n = 0; n < 10000; ++n) {
        const QString candidate = n == 0 ? name : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        const QString path = dir.filePath(candidate);
        // Both sides have their links resolved. A candidate whose parent is another folder ends
        // the search instead of trying the next number.
        if (QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() != QFileInfo(folder).canonicalFilePath())
            return QString();
        // exists() is false for a link that points nowhere, hence the isSymLink() test. taken
        // holds paths already promised to other files but not yet on disk.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink() || taken.contains(path))
            continue;
        return FileUtil::isInsideFolder(path, folder) ? path : QString();
    }
    return QString();
}

QStringList Transfers::placeAllInFolder(const QString &folder, const QStringList &offered)
{
    QStringList paths;
    for (const QString &name : offered) {
        // The paths chosen so far count as taken, so two offers of "a.txt" become "a.txt" and "a
        // (1).txt" though neither exists yet.
        const QString path = placeInFolder(folder, name, paths);
        // All or nothing: one name without a place empties the whole result, so a list that is not
        // empty matches the offered names by index.
        if (path.isEmpty())
            return QStringList();
        paths.append(path);
    }
    return paths;
}

// Opens nothing yet: the partial file is made when the content asks for a device. Once the content
// has ended, settleJingleFile() must be called to move the data to its name.
void Transfers::receiveJingleFile(FileContent *content, const QString &path, bool mayReplace, QObject *context,
    const std::function<void(const QString &)> &failed)
{
    if (!content)
        return;
    const XMPP::Jid peer
        = content->pad() && content->pad()->session() ? content->pad()->session()->peer() : XMPP::Jid();
    d->followed->follow(content, TransferInfo::Direction::Receiving, path, context);
    // The pointer serves as a key, so it must go with the content; a later content at the same
    // address would otherwise find this entry.
    connect(content, &QObject::destroyed, this, [this, content] { d->receiving.remove(content); });
    // With a context as receiver the connection ends when the context does, so failed is not
    // called after that.
    connect(content, &FileContent::deviceRequested, context ? context : this,
        [this, content, path, mayReplace, peer, failed](quint64 offset, std::optional<quint64>) {
            // A repeated request starts over: what the earlier file holds is thrown away before a
            // new one is made.
            if (ReceivingFile *earlier = d->receiving.take(content).file)
                earlier->discard();
            // As a child of the content the file goes with it, and its destructor removes data
            // that was not committed.
            auto *file = new ReceivingFile(path, mayReplace, content);
            if (!file->create() || !file->seek(qint64(offset))) {
                const QString error = file->errorString();
                delete file;
                // The error is passed on before terminate(), so it is known by the time the
                // content ends.
                d->followed->failed(content, error);
                if (failed)
                    failed(error);
                content->terminate(XMPP::Jingle::Reason::FailedApplication, QStringLiteral("Cannot write the file"));
                return;
            }
            d->receiving.insert(content, { file, peer });
            content->setDevice(file, true);
        });
}

XMPP::FileTransfer *Transfers::takeStreamOffer()
{
    // Offers whose transfer was deleted while waiting have become null and are skipped.
    while (!d->streamOffers.isEmpty()) {
        if (XMPP::FileTransfer *transfer = d->streamOffers.takeFirst())
            return transfer;
    }
    return nullptr;
}

Transfers::Settled Transfers::settleJingleFile(FileContent *content, bool whole)
{
    Settled settled;
    // Taking the entry out means the file is settled once; a second call finds none and leaves
    // hadFile false.
    const Private::Receiving receiving = d->receiving.take(content);
    // There is no file when the content never asked for a device, when opening it failed, or when
    // it is already deleted. The followed transfer is told all the same.
    if (!receiving.file) {
        d->followed->settled(content, false, QString(), QString());
        return settled;
    }
    settled.hadFile = true;
    if (!whole) {
        receiving.file->discard();
        d->followed->settled(content, false, QString(), QString());
        return settled;
    }
    settled.error = receiving.file->commit();
    // Read after commit(), which may have moved the data to another free name. If commit() failed,
    // this is still the wanted name, while error says where the data stayed.
    settled.path = receiving.file->finalPath();
    d->followed->settled(content, true, settled.path, settled.error);
    if (settled.error.isEmpty())
        emit fileReceived(receiving.peer, settled.path);
    return settled;
}

// Opens the file anew for every device request, so what is sent is its content at that moment, not
// when it was offered.
void Transfers::sendJingleFile(
    FileContent *content, const QString &path, QObject *context, const std::function<void(const QString &)> &failed)
{
    if (!content)
        return;
    d->followed->follow(content, TransferInfo::Direction::Sending, path, context);
    connect(content, &FileContent::deviceRequested, context ? context : this,
        [this, content, path, failed](quint64 offset, std::optional<quint64>) {
            auto *file = new QFile(path, content);
            // A file that went or shrank since it was offered ends its content with an error
            // instead of sending something else.
            if (!file->open(QIODevice::ReadOnly) || quint64(file->size()) < offset || !file->seek(qint64(offset))) {
                const QString error = file->errorString();
                delete file;
                d->followed->failed(content, error);
                if (failed)
                    failed(error);
                content->terminate(XMPP::Jingle::Reason::FailedApplication, QStringLiteral("Cannot read the file"));
                return;
            }
            content->setDevice(file, true);
        });
}

QList<TransferInfo> Transfers::followedTransfers() const
{
    return d->followed->list();
}

bool Transfers::cancelTransfer(int id)
{
    return d->followed->cancel(id);
}

void Transfers::dismissTransfer(int id)
{
    d->followed->dismiss(id);
}

// Returns the offset to go on from, or -1 while another transfer writes the partial file. For a
// size of 1000 with 400 bytes in the ".part" file it gives 400, or 0 if the peer cannot resume or
// the final name exists.
qint64 Transfers::prepareStreamFile(const QString &path, qint64 size, bool canResume)
{
    if (ReceivingFile::isPartInUse(path))
        return -1;
    // The save dialog asked before the user picked a file that is there.
    const bool replaces = QFileInfo::exists(path);
    // Noted now and not at opening: a file that takes the name in between is one the user was not
    // asked about, and it must stay.
    d->streamReplaces.insert(path, replaces);
    return replaces || !canResume ? 0 : ReceivingFile::resumableBytes(path, size);
}

ReceivingFile *Transfers::openStreamFile(const QString &path, qint64 offset, QObject *owner, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return nullptr;
    };
    // Unprepared, the download replaces what has its name.
    const bool mayReplace = d->streamReplaces.contains(path) ? d->streamReplaces.take(path) : true;
    auto *file = new ReceivingFile(path, mayReplace, owner);
    if (!file->openToResume(offset)) {
        const QString why = file->errorString();
        // Deleting the object leaves the ".part" file on disk, because openToResume() marks it
        // resumable before anything can fail.
        delete file;
        return failed(why);
    }
    d->streamFiles.insert(path, file);
    connect(file, &QObject::destroyed, this, [this, path] {
        // A newer download to the same path may have replaced the entry. The QPointer is null just
        // when the entry's own file is the one that went, so the newer entry survives.
        if (!d->streamFiles.value(path))
            d->streamFiles.remove(path);
    });
    return file;
}

QString Transfers::settleStreamFile(const XMPP::Jid &peer, const QString &path, QString *error)
{
    // Null when the path was never opened, was settled before, or its file has been deleted; that
    // is reported as an error.
    ReceivingFile *file = d->streamFiles.take(path);
    const QString why = file ? file->commit() : tr("No file was being written for %1").arg(path);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return QString();
    }
    // commit() may have changed the name, so the signal and the result use finalPath() and not the
    // path passed in.
    emit fileReceived(peer, file->finalPath());
    return file->finalPath();
}

ReceivingFile *Transfers::openSharedFile(const QString &partial, QObject *owner, QString *error)
{
    if (partial.isEmpty()) {
        if (error)
            *error = tr("The shared file has no name in the shares");
        return nullptr;
    }
    // This file is not entered in streamFiles, so settleStreamFile() does not know it. The caller
    // finishes it with handOver(); without that, the owner's end removes it.
    auto *file = new ReceivingFile(partial, false, owner);
    if (file->createAtFinalPath())
        return file;
    if (error)
        *error = file->errorString();
    delete file;
    return nullptr;
}

// Shared files do not go through the settle methods, so this call is what makes fileReceived()
// cover them as well.
void Transfers::sharedFileStored(const XMPP::Jid &from, const QString &path)
{
    emit fileReceived(from, path);
}
