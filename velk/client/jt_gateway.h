#pragma once

#include "jid.h"
#include "task.h"

namespace XMPP {

// Asks a transport for its prompt, or turns a legacy-network address into a JID.
class JT_Gateway : public Task {
    Q_OBJECT
public:
    explicit JT_Gateway(Task *parent);

    void get(const Jid &jid);
    void set(const Jid &jid, const QString &prompt);

    Jid jid() const;
    QString prompt() const;
    QString desc() const;
    Jid translatedJid() const;

    void onGo() override;
    bool take(const QDomElement &x) override;

private:
    enum Kind { None = -1, GetPrompt = 0, Translate = 1 };

    QDomElement m_iq;
    int m_kind = None;
    Jid m_jid;
    Jid m_translatedJid;
    QString m_prompt;
    QString m_desc;
};

} // namespace XMPP
