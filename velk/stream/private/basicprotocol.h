#pragma once

#include "xmlprotocol.h"

#include <QtCore/QHash>

namespace XMPP {

// The XMPP side of the stream machine: the stream header both ways, stream errors,
// the queue of outgoing stanzas, text and keep-alives, and the codes every step of
// the negotiation reports.
class BasicProtocol : public XmlProtocol {
    Q_OBJECT
public:
    enum Event {
        EventAckTimeout = 5,
        EventResumeFailed = 6,
        EventClosed = 4,
        EventFeatures = 10,
        EventSaslSucceeded = 11,
        EventStanzaReady = 12,
        EventStanzaSent = 13,
        EventReady = 14,
        EventAcked = 15
    };
    enum Need {
        NeedStartTls = 11,
        NeedCompression = 12,
        NeedSaslStart = 13,
        NeedSaslContinue = 14,
        NeedSaslLayer = 15,
        NeedPassword = 20
    };
    enum Error {
        ErrorProtocol = 10,
        ErrorStream = 11,
        ErrorStartTls = 12,
        ErrorCompression = 13,
        ErrorAuth = 14,
        ErrorBind = 15,
        ErrorPlainRefused = 20
    };
    enum NotifyExtra { NotifyTimeout = 0x04 };
    enum ConditionKind { StreamCondition = 0, SaslCondition = 1, BindCondition = 2, LegacyErrorCode = 3 };

    // The condition of the last error: empty, or a code of one kind.
    struct ErrorCondition {
        bool isEmpty() const { return !valid; }
        bool is(int kind) const { return valid && this->kind == kind; }
        void clear()
        {
            valid = false;
            code = 0;
            kind = 0;
        }
        void set(int c, int k)
        {
            valid = true;
            code = c;
            kind = k;
        }

        bool valid = false;
        int code = 0;
        int kind = 0;
    };

    struct OutgoingItem {
        QDomElement element;
        QString text;
        bool keepAlive = false;
        qint64 memory = 0;
    };

    explicit BasicProtocol(QObject *parent = nullptr);
    ~BasicProtocol() override;

    void reset() override;

    ParsedElement takeStanza();
    void sendText(const QString &text);
    void sendKeepAlive();
    void requestShutdown();
    // Returns the stanzas that were waiting to be written.
    QList<QDomElement> clearSendQueue();
    // Stanzas given to the stream that have not completely left it: queued, or
    // written only in part. The protocol forgets them.
    QList<QDomElement> takeUnsentStanzas();
    // What those stanzas hold in memory, estimated as they are queued and released.
    qint64 heldStanzaBytes() const { return m_heldBytes; }
    // The estimate for one element: its trees cost far more than their text.
    static qint64 estimatedMemory(const QDomElement &e);
    void setSaslInitial(const QString &mechanism, const QByteArray &data);
    void setSaslResponse(const QByteArray &data);
    QString saslMechanism() const { return m_saslMechanism; }
    QByteArray saslStepData() const { return m_saslStepData; }

    QDomDocument outDoc;
    QString streamTo;
    QString streamFrom;
    QString streamId;
    QString streamLang;
    int versionMajor = 0;
    int versionMinor = 0;
    ErrorCondition errorCondition;
    QString errorText;
    QHash<QString, QString> errorTextByLang;
    QDomElement errorAppElement;
    QString redirectHost;
    QByteArray leftoverData;
    bool saslAuthenticated = false;
    int timeoutMs = 0;

protected:
    QDomElement docElement() override;
    void handleDocOpen(const StreamParser::Event &pe) override;
    bool handleCloseWritten() override;
    bool doStep(const QDomElement &e) override;
    void itemWritten(int id, int size) override;

    virtual QString streamNamespace();
    virtual QStringList namespaceDeclarations();
    virtual void onStreamOpen(const StreamParser::Event &pe);
    virtual bool protocolStep(const QDomElement &e) = 0;
    // Written just ahead of the closing tag of a close we asked for.
    virtual void writeClosingWords() { }

    void readStreamError(const QDomElement &e);
    // Whether the next step is taken by an error, a close or the outgoing side, and so
    // would not look at an element read for it.
    bool stepSkipsInput() const;
    void appendToSendQueue(const OutgoingItem &item);

    QString m_saslMechanism;
    QByteArray m_saslStepData;
    ParsedElement m_receivedStanza;
    bool m_shutdownRequested = false;
    bool m_errorPending = false;
    bool m_ready = false;
    int m_stanzasPending = 0;
    int m_stanzasWritten = 0;

private:
    QList<OutgoingItem> m_sendQueue;
    QList<OutgoingItem> m_stanzasInFlight;
    qint64 m_heldBytes = 0;
};

} // namespace XMPP
