#pragma once

#include "application.h"
#include "jinglefiletransfer.h"
#include "thumbnail.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <memory>
#include <optional>

class QIODevice;

namespace XMPP::Jingle {
class Manager;
}

namespace XMPP::Jingle::FileTransfer {

inline const QString NS = QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5");

class Manager;

// The file-transfer face of one session: names new contents and takes the "checksum"
// and "received" session-info payloads.
class Pad : public ApplicationManagerPad {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<Pad>;

    Pad(Manager *manager, Session *session);

    QString ns() const override;
    Session *session() const override;
    ApplicationManager *manager() const override;
    QString generateContentName(Origin senders) override;
    bool incomingSessionInfo(const QDomElement &jingle) override;

private:
    Manager *m_manager;
    Session *m_session;
};

// One file of a session: carries its description through offer and answer, pumps the
// bytes between the user's device and the data connection, hashes them on a worker
// thread and exchanges the checksum and the "received" confirmation.
class Application : public XMPP::Jingle::Application {
    Q_OBJECT
public:
    // How far the receiver could check the bytes it got. A transfer that ends with
    // Success but Unverified had a digest announced that never came (or came only in an
    // algorithm we did not compute): the bytes arrived, but nobody vouches for them.
    enum class Verification { NotHashed, Pending, Verified, Unverified, Mismatch };

    Application(const ApplicationManagerPad::Ptr &pad, const QString &contentName, Origin creator, Origin senders);
    ~Application() override;

    File file() const;
    File acceptFile() const;
    void setFile(const File &file);
    // Builds the offer from a local file. A small file's digest is computed on the
    // hasher's thread; the content goes out once it is known.
    void setFile(const QFileInfo &fileInfo, const QString &description, const Thumbnail &thumbnail);
    void setAcceptFile(const File &file);
    void setDevice(QIODevice *device, bool closeOnFinish = true);
    void setStreamingMode(bool mode = true);
    Connection::Ptr connection() const;
    Verification verification() const;

    void setState(State state) override;
    std::optional<Stanza::Error> lastError() const override;
    // The reason the content finished, or the one it is being removed with.
    Reason lastReason() const override;
    SetDescError setRemoteOffer(const QDomElement &description) override;
    SetDescError setRemoteAnswer(const QDomElement &description) override;
    QDomElement makeLocalOffer() override;
    QDomElement makeLocalAnswer() override;
    OutgoingUpdate evaluateOutgoingUpdate() override;
    QPair<QList<QDomElement>, OutgoingUpdateCB> takeOutgoingUpdate() override;
    bool isTransportReplaceEnabled() const override;
    void prepare() override;
    void start() override;
    void terminate(Reason::Condition condition, const QString &comment = QString()) override;
    void incomingRemove(const Reason &reason) override;

    // From the pad.
    void onIncomingChecksum(const File &checksumFile);
    void onReceived();

signals:
    void connectionReady();
    void deviceRequested(quint64 offset, std::optional<quint64> size);
    void progress(quint64 offset);

protected:
    void prepareTransport() override;

private:
    class Private;
    std::unique_ptr<Private> d;
};

// The file-transfer application manager of one client.
class Manager : public ApplicationManager {
    Q_OBJECT
public:
    explicit Manager(QObject *parent = nullptr);
    ~Manager() override;

    void setJingleManager(Jingle::Manager *manager) override;
    Jingle::Manager *jingleManager() const;
    XMPP::Jingle::Application *startApplication(
        const ApplicationManagerPad::Ptr &pad, const QString &contentName, Origin creator, Origin senders) override;
    ApplicationManagerPad *pad(Session *session) override;
    void closeAll(const QString &ns = QString()) override;
    QStringList discoFeatures() const override;

    // How long a content that has moved its bytes waits for the peer's "checksum" or
    // "received" (30 s unless set).
    void setFinalizeTimeout(int msec);
    int finalizeTimeout() const;
    // How long an accepted content may go without a data connection before it ends with
    // a time-out (60 s unless set), fallbacks to other transports included.
    void setConnectTimeout(int msec);
    int connectTimeout() const;

private:
    QPointer<Jingle::Manager> m_jingle;
    int m_finalizeTimeout = 30000;
    int m_connectTimeout = 60000;
};

} // namespace XMPP::Jingle::FileTransfer
