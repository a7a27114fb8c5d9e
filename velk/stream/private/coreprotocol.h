#pragma once

#include "basicprotocol.h"
#include "serverfeatures.h"
#include "streammanagement.h"

#include <jid.h>

namespace XMPP {

// Logs a client in over an XMPP stream (features, STARTTLS, compression, SASL or
// legacy authentication, binding, stream management) and then carries its stanzas.
// Whatever needs a socket, TLS or SASL context is asked of the owner as a need.
class CoreProtocol : public BasicProtocol {
    Q_OBJECT
public:
    enum Step {
        StepBegin = 0,
        StepLoggedIn = 1,
        StepAwaitFeatures = 7,
        StepNegotiate = 8,
        StepAwaitTlsAnswer = 9,
        StepAwaitCompressionAnswer = 10,
        StepSendSaslAuth = 11,
        StepAwaitSaslAnswer = 12,
        StepSaslReply = 13,
        StepSaslLayer = 14,
        StepAwaitBindResult = 15,
        StepSendLegacyQuery = 16,
        StepAwaitLegacyQueryResult = 17,
        StepSendLegacyAuth = 18,
        StepAwaitLegacyAuthResult = 19,
        StepAwaitSmAnswer = 20
    };
    enum BindCode { BindNotAllowed = 1, BindConflict = 2 };

    using ServerFeatures = XMPP::ServerFeatures;

    // The vendor extension listing the hosts a server serves.
    static const QString hostsNamespace;

    explicit CoreProtocol(QObject *parent = nullptr);
    ~CoreProtocol() override;

    void reset() override;

    void startClient(const Jid &jid, bool tlsActive, bool authenticate, bool compress);
    void setTlsEnabled(bool b) { tlsEnabled = b; }
    void setBindEnabled(bool b) { bindEnabled = b; }
    void setPlainPasswordAllowed(bool b) { plainPasswordAllowed = b; }
    void setLegacyPassword(const QString &password) { legacyPassword = password; }
    void setStreamLanguage(const QString &lang) { streamLang = lang; }
    // Seconds a stream-management request may go unanswered; kept across resets.
    void setAckTimeout(int seconds) { ackTimeoutMs = seconds * 1000; }
    // The same in milliseconds, for callers (tests) that need it short.
    void setAckTimeoutMs(int msecs) { ackTimeoutMs = msecs; }
    Jid boundJid() const { return m_boundJid; }

    void sendStanza(const QDomElement &e);
    // Counts a stanza written as text for stream management, as sendStanza does.
    void countStanza(const QDomElement &e);
    // Asks the server for an acknowledgement at the next step, unless one is awaited.
    void requestAcknowledgement() { m_ackWanted = true; }
    // What the last resumption wrote again of the stanzas the server had not had.
    QList<QDomElement> takeResent()
    {
        QList<QDomElement> out;
        out.swap(m_resent);
        return out;
    }
    // Ends a hold on received stanzas (see StreamManagement::hold()); an answer that
    // stopped short because of it is corrected at the next step.
    bool releaseHold(quint64 hold)
    {
        if (!sm.release(hold))
            return false;
        m_ackDue = true;
        return true;
    }
    // The owner is done with the stanzas it read; an answer that stopped short of them
    // is corrected at the next step.
    bool endOwnerHandling()
    {
        if (!sm.endHandling())
            return false;
        m_ackDue = true;
        return true;
    }
    // Writes a SASL abort at once; stanzas queued before login would wait for it.
    void writeSaslAbort();

    // The digest of the legacy login: SHA-1 over the stream id and the password, in hex.
    static QString legacyDigest(const QString &streamId, const QString &password);

    bool legacyMode = false;
    ServerFeatures serverFeatures;
    QList<QDomElement> unrecognisedFeatures;
    StreamManagement sm;
    int step = StepBegin;
    bool useDigest = false;
    bool tlsStarted = false;
    bool compressionStarted = false;
    bool plainPasswordAllowed = false;
    bool tlsEnabled = true;
    bool authenticate = true;
    bool bindEnabled = true;
    bool compress = true;
    QString legacyPassword;
    int ackTimeoutMs = 40 * 1000;
    // A refused resumption binds a new session at once (EventResumeFailed, then the
    // login goes on) instead of ending the stream.
    bool bindOnRefusedResumption = false;

protected:
    bool stepReadsInput() override;
    bool stepWaitsForElement() override;
    bool dropAllowed(const QDomElement &tag) override;
    QString streamNamespace() override;
    QStringList namespaceDeclarations() override;
    void onStreamOpen(const StreamParser::Event &pe) override;
    bool protocolStep(const QDomElement &e) override;
    void writeClosingWords() override;
    bool acceptParsedStanza(const ParsedElement &e) override;

private:
    bool loginComplete();
    bool commonTail(const QDomElement &e);
    bool readFeatures(const QDomElement &e);
    bool negotiate();
    bool awaitSaslAnswer(const QDomElement &e);
    bool awaitBindResult(const QDomElement &e);
    bool awaitLegacyResult(const QDomElement &e, bool query);
    bool awaitSmAnswer(const QDomElement &e);
    void writeBind();
    bool isLegacyReply(const QDomElement &e, const QString &id) const;
    void writeSmRequest(const QDomElement &r);

    Jid m_boundJid;
    bool m_ackWanted = false;
    bool m_ackDue = false;
    QList<QDomElement> m_resent;
};

} // namespace XMPP
