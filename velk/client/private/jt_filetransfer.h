#pragma once

#include "filetransfer.h"
#include "task.h"

namespace XMPP {

// Sends one file offer and reads the peer's choice of method and range.
class JT_FT : public Task {
    Q_OBJECT
public:
    explicit JT_FT(Task *parent);
    ~JT_FT() override;

    void offer(const Jid &to, const QString &sid, const QString &fname, qint64 size, const QString &desc,
        const QStringList &streamTypes, const Thumbnail &thumbnail = Thumbnail());
    // Starts the offer; the task deletes itself once finished.
    void sendFile();

    qint64 rangeOffset() const;
    qint64 rangeLength() const;
    QString streamType() const;

    bool take(const QDomElement &x) override;
    bool takesMessages() const override;

protected:
    void onGo() override;

private:
    class Private;
    Private *d;
};

// Takes the peers' file offers and sends this side's answers to them.
class JT_PushFT : public Task {
    Q_OBJECT
public:
    explicit JT_PushFT(Task *parent);
    ~JT_PushFT() override;

    void sendAccept(
        const Jid &to, const QString &id, qint64 rangeOffset, qint64 rangeLength, const QString &streamType);
    // A refusal of type cancel; the offer itself is not echoed.
    void respondError(const Jid &to, const QString &id, int condition, const QString &text);

    bool take(const QDomElement &x) override;
    bool takesMessages() const override;

signals:
    void incoming(const XMPP::FTRequest &request);
};

} // namespace XMPP
