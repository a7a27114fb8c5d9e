#pragma once

#include "advancedconnector.h"
#include "jid.h"
#include "transferinfo.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class IncomingTransfer;
class ReceivingFile;
class SharedFileServer;
class UserAccount;

namespace XMPP {
class Client;
class FileTransfer;
namespace Jingle {
class Manager;
class Session;
namespace FileTransfer {
class Application;
}
} // namespace Jingle
} // namespace XMPP

// The file transfers of one account, below its windows: takes in the peers' Jingle and
// stream-initiation offers (a Jingle offer as an IncomingTransfer), decides where a
// received file goes and under which name, owns the file being written and hands it to
// Jingle. Windows ask the user where and show progress; every received file that reached
// its name is announced by fileReceived(). The Jingle files the user sends or accepted are
// followed from start to end (transferStarted(), transferProgressed(), transferEnded()).
class Transfers : public QObject {
    Q_OBJECT

public:
    enum class OfferKind { Jingle, StreamInitiation };
    // What became of a received Jingle file once its content ended.
    struct Settled {
        // False when no file was being written for the content.
        bool hadFile = false;
        QString path;
        // Why the bytes did not reach the name; empty on success.
        QString error;
    };

    // Builds the client's Jingle manager with its file-transfer application and transports
    // and takes stream-initiation offers.
    explicit Transfers(XMPP::Client *client, QObject *parent = nullptr);
    ~Transfers() override;

    XMPP::Jingle::Manager *jingle() const;
    // How long an accepted file may wait for its data connection before it fails.
    void setConnectTimeout(int msec);
    // Peers fetching files the user sent them are served through it; not owned.
    void setSharedFiles(SharedFileServer *shares);
    // Offers of a peer this says true for are turned away without a word.
    void setStrangerCheck(const std::function<bool(const XMPP::Jid &peer, OfferKind kind)> &check);
    // In-band streams only (no SOCKS5), and the user's own SOCKS5 proxy (invalid for none).
    void applySettings(bool inBandOnly, const XMPP::Jid &proxy);
    // The account's STUN/TURN server ("host" or "host:port", 3478 by default), its TURN user
    // and password and whether only relayed candidates may be offered, for the ICE
    // transports prepared from now on.
    void applyIceSettings(const UserAccount &settings, const XMPP::AdvancedConnector::Proxy &proxy);

    // An offered file's name as it is shown and proposed: path parts the peer put in go
    // first, then what could hide the name's end or leave a folder.
    static QString offeredName(const QString &offered);
    // A free path for the offered name inside the folder, not one of taken: "name (1).tar.gz"
    // and so on. Empty when no such name stays inside the folder.
    static QString placeInFolder(const QString &folder, const QString &offered, const QStringList &taken);
    // Free paths for all the offered names inside the folder, distinct from each other, in
    // their order; empty when any of them cannot be placed.
    static QStringList placeAllInFolder(const QString &folder, const QStringList &offered);

    // The content's bytes go to path through a partial file of their own, made when the
    // session asks for a device (again from scratch when it asks again). mayReplace: the
    // user chose that very name, so a file that has it is replaced; else a file that took
    // it meanwhile stays and the data get a free name beside it. failed runs, while context
    // lives, when the partial file cannot be written; the content is then ended.
    void receiveJingleFile(XMPP::Jingle::FileTransfer::Application *content, const QString &path, bool mayReplace,
        QObject *context, const std::function<void(const QString &error)> &failed);
    // The content ended: whole, its bytes reach their name; otherwise what arrived goes.
    Settled settleJingleFile(XMPP::Jingle::FileTransfer::Application *content, bool whole);
    // The content's bytes come from the file at path, opened when the session asks for a
    // device (again when it asks again). failed runs, while context lives, when the file
    // cannot be read; the content is then ended.
    void sendJingleFile(XMPP::Jingle::FileTransfer::Application *content, const QString &path, QObject *context,
        const std::function<void(const QString &error)> &failed);

    // The Jingle files sent and accepted, running and ended, in the order they started,
    // until they are dismissed.
    QList<TransferInfo> followedTransfers() const;
    // Ends a running one: a file sent is cancelled, a file received is left out, and the
    // last file of a session ends the session. False when it is not running.
    bool cancelTransfer(int id);
    // Forgets an ended one now, a running one once it ends.
    void dismissTransfer(int id);

    // The stream-initiation offer announced last, once; the caller owns it. Null when none waits.
    XMPP::FileTransfer *takeStreamOffer();

    // Stream-initiation downloads write the ".part" file beside the chosen path and can go
    // on later from what it holds.
    // Where to ask the peer to start an offer of size bytes saved as path: what its ".part"
    // file holds when the peer can resume and nothing has the name, else 0; -1 while that
    // ".part" file is being written. A file with that name is replaced at the end, as the
    // user chose it; otherwise one that comes meanwhile stays and the data get a free name.
    qint64 prepareStreamFile(const QString &path, qint64 size, bool canResume);
    // The ".part" file of path opened to write from offset on (0: from scratch), owned by
    // owner; null with why in error.
    ReceivingFile *openStreamFile(const QString &path, qint64 offset, QObject *owner, QString *error);
    // The download into path is complete: its bytes take the name (or a free one beside it)
    // and fileReceived() tells. The final path, or empty with why not in error.
    QString settleStreamFile(const XMPP::Jid &peer, const QString &path, QString *error);

    // A shared file downloaded into the program's shares is written to partial, the name the
    // shares give it after its hash and never one a peer chose; a second download of the
    // same file at once writes its own beside it, and what a crash left there is started
    // over. Owned by owner; null with why in error. Once complete and checked the shares
    // take it from ReceivingFile::handOver() and move it in under its hash in one step;
    // otherwise it goes with its object.
    static ReceivingFile *openSharedFile(const QString &partial, QObject *owner, QString *error);
    // A file shared by from was downloaded into the program's shares under path.
    void sharedFileStored(const XMPP::Jid &from, const QString &path);

signals:
    // A Jingle offer of files for the user to answer; it lives as long as its session.
    void transferOffered(IncomingTransfer *transfer);
    // A stream-initiation offer for the user waits in takeStreamOffer().
    void streamFileOffered();
    // A peer's file offer was turned down; why is for the user.
    void offerRefused(const XMPP::Jid &peer, const QString &why);
    // A received file reached its final path.
    void fileReceived(const XMPP::Jid &peer, const QString &path);
    // A Jingle file the user sends or accepted is on its way.
    void transferStarted(const TransferInfo &transfer);
    void transferProgressed(int id, qint64 bytes);
    // It ended: done, failed with why, cancelled or declined.
    void transferEnded(const TransferInfo &transfer);

private:
    class Private;
    std::unique_ptr<Private> d;
};
