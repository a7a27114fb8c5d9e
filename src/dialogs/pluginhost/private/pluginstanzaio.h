#pragma once

#include "interfaces/messaginghosts.h"

#include <QtCore/QHash>
#include <QtCore/QMultiMap>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>

#include <functional>

class PluginHost;
class PluginManager;
namespace XMPP {
class Jid;
}

// A plug-in's stanza traffic: what it writes to an account's stream, after the later
// plug-ins' outgoing filters, and the IQ handlers it registers, which get requests by
// namespace and the answers to the requests it sent, only from whom it asked.
class PluginStanzaIo : public QObject, public StanzaSendingHost, public IqFilteringHost {
    Q_OBJECT
    Q_INTERFACES(StanzaSendingHost IqFilteringHost)

public:
    PluginStanzaIo(PluginManager *manager, const PluginHost *owner);

    // Requests kept for their answer: one unanswered this long, or past the cap, is forgotten.
    static constexpr qint64 PendingIqLifetimeMs = 5 * 60 * 1000;
    static constexpr int MaxPendingIqs = 256;
    // Milliseconds on a steady clock; tests move it.
    void setIqClock(std::function<qint64()> clock) { iqClock_ = std::move(clock); }
    int pendingIqCount() const { return int(sentIqs_.size()); }

    // The message stanza text that writeMessage sends.
    static QString messageText(const QString &to, const QString &body, const QString &subject, const QString &type);
    // Whether an answer comes from whom the request went to (no addressee: the own server).
    static bool isExpectedAnswerSender(const XMPP::Jid &from, const QString &askedTo, const XMPP::Jid &ownJid);

    // Offers an incoming IQ to the handlers; true when one took it.
    bool dispatchIq(int account, const QDomElement &iq);
    // Drops the handlers and the requests waiting for answers: the plug-in's code is going.
    void forget();

    // StanzaSendingHost
    void writeStanza(int account, const QString &xml) override;
    void writeStanza(int account, const QDomElement &stanza) override;
    void writeMessage(
        int account, const QString &to, const QString &body, const QString &subject, const QString &type) override;
    QString newStanzaId(int account) override;
    QString escapeXml(const QString &text) override;

    // IqFilteringHost
    void registerIqHandler(const QRegularExpression &ns, IqNamespaceHandler *handler) override;
    void registerIqHandler(const QString &ns, IqNamespaceHandler *handler) override;
    void unregisterIqHandler(const QRegularExpression &ns, IqNamespaceHandler *handler) override;
    void unregisterIqHandler(const QString &ns, IqNamespaceHandler *handler) override;

private:
    void noteOutgoingIq(int account, const QDomElement &iq);
    void expireSentIqs();

    PluginManager *manager_;
    const PluginHost *owner_;

    struct PatternHandler {
        QRegularExpression expression;
        // The same expression, required to match the whole namespace.
        QRegularExpression anchored;
        IqNamespaceHandler *handler;
    };
    QMultiMap<QString, IqNamespaceHandler *> iqHandlers_;
    QMultiMap<QString, PatternHandler> iqPatternHandlers_;
    // IQ requests the plug-in sent, by account and id: whom they went to and their namespace.
    struct SentIq {
        QString to;
        QString ns;
        qint64 sentAt = 0;
    };
    QHash<QPair<int, QString>, SentIq> sentIqs_;
    // Their keys, oldest first.
    QList<QPair<int, QString>> sentIqOrder_;
    std::function<qint64()> iqClock_;
};
