#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

class Transfers;

namespace XMPP::Jingle {
class Session;
namespace FileTransfer {
class Application;
}
} // namespace XMPP::Jingle

// A peer's offer of files in one Jingle session, from the moment the account's Transfers
// let it through: who offers which files, what the user answered and how far the files
// came. It decides where the files go and when the session ends, and has Transfers write
// and name them; the window that shows it only asks the user where. It lives as long as
// its session.
class IncomingTransfer : public QObject {
    Q_OBJECT

public:
    enum class State { Offered, Accepted, Declined, Ended };
    Q_ENUM(State)
    // One offered file, in the session's order.
    struct File {
        // As the peer offered it; Transfers::offeredName() gives what is shown and proposed.
        QString name;
        std::optional<quint64> size;
        QString description;
        // Where a picture of the file can be fetched from the peer; empty for none.
        QUrl thumbnail;
    };

    // Made by the transfers for a session they let through, its child.
    IncomingTransfer(Transfers *transfers, XMPP::Jingle::Session *session);
    ~IncomingTransfer() override;

    XMPP::Jid peer() const;
    QList<File> files() const;
    State state() const;
    // The bytes received so far, of all files.
    quint64 progress() const;

    // The session and the content of each offered file, for a window that shows them;
    // null once the session went.
    XMPP::Jingle::Session *session() const;
    XMPP::Jingle::FileTransfer::Application *content(int index) const;
    // Where the file goes once accepted, and the name it took once received.
    QString path(int index) const;
    // Why the file was not written or did not reach its name; empty while it did.
    QString error(int index) const;
    bool isRejected(int index) const;
    // The files offered and not rejected.
    int wantedCount() const;

    // Takes every file not rejected into the folder, each under a free name beside what
    // is there; when they do not all fit, the offer is declined and false returned.
    bool accept(const QString &folder);
    // Takes the one file not rejected as path, the name the user chose: a file that has
    // it is replaced (one that takes it meanwhile stays, the bytes get a free name beside).
    bool acceptAs(const QString &path);
    // Declines the whole offer.
    void reject();
    // Leaves the file out: before the answer it is never taken, and the offer is declined
    // once nothing is left to take; while it arrives it is removed from the session. False
    // when that is too late.
    bool rejectFile(int index);

signals:
    void stateChanged(IncomingTransfer::State state);
    void progressChanged(quint64 bytes);
    // The file's content went on (accepted, arriving, finished); once finished, what
    // became of the file is known (path(), error()).
    void fileChanged(int index);
    // The file could not be written; the content ended.
    void fileFailed(int index, const QString &error);

private:
    class Private;
    std::unique_ptr<Private> d;
};
