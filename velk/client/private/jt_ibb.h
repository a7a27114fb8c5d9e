#pragma once

#include "ibbdata.h"
#include "jid.h"
#include "task.h"

namespace XMPP {

// Sends one in-band bytestream request, or, as the serving instance, receives the
// peers' open, data and close requests.
class JT_IBB : public Task {
    Q_OBJECT
public:
    JT_IBB(Task *parent, bool serving = false);
    ~JT_IBB() override;

    void request(const Jid &to, const QString &sid, int blockSize);
    void sendData(const Jid &to, const IBBData &data);
    void close(const Jid &to, const QString &sid);
    int bytesWritten() const;
    bool isOpenRequest() const;

    void respondAck(const Jid &to, const QString &id);
    void respondError(const Jid &to, const QString &id, int condition, const QString &text);

    bool take(const QDomElement &e) override;
    bool takesMessages() const override;

signals:
    void incomingRequest(
        const XMPP::Jid &from, const QString &id, const QString &sid, int blockSize, const QString &stanza);
    void incomingData(const XMPP::Jid &from, const QString &id, const XMPP::IBBData &data, XMPP::Stanza::Kind kind);
    void closeRequest(const XMPP::Jid &from, const QString &id, const QString &sid);

protected:
    void onGo() override;

private:
    class Private;
    Private *d;
};

} // namespace XMPP
