#pragma once

#include "sxerecord.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtXml/QDomDocument>

#include "jid.h"

class SxeManager;

// One shared XML document held equal among the participants of a shared-editing session.
// The editor changes the document only through the operations below; each becomes edits
// that are applied here at once and sent on flush(). Received edits come in through
// receiveSxe() and are announced by the node signals.
class SxeSession : public QObject {
    Q_OBJECT

public:
    SxeSession(SxeManager *manager, const XMPP::Jid &target, const QString &sessionId, const XMPP::Jid &ownJid,
        bool groupChat, const QList<QString> &features);
    ~SxeSession() override;

    QString sessionId() const { return sessionId_; }
    XMPP::Jid target() const { return target_; }
    XMPP::Jid ownJid() const { return ownJid_; }
    bool groupChat() const { return groupChat_; }
    QList<QString> features() const { return features_; }
    QDomDocument document() const { return document_; }
    QList<QString> usedIds() const { return usedIds_; }
    // False once others' changes were lost: this copy is no longer kept equal and takes no
    // more changes.
    bool inStep() const { return inStep_; }

    void addUsedId(const QString &id);
    void setIdPrefix(const QString &prefix);
    QString nextId();

    void receiveSxe(const QDomElement &sxe, const QString &id);
    void loadDocument(const QDomDocument &doc);
    void prepareForHistory(const QDomDocument &prolog);
    QList<const SxeEdit *> beginHistory();
    void endHistory();
    void finishHistory();
    static QString prologText(const QDomDocument &doc);

    static QString makeUuid();

    // What a peer can make this session keep: records, and payloads held during a history.
    static constexpr int maxRecords = 200000;
    static constexpr int maxHeldPayloads = 20000;

public slots:
    QDomNode insertNodeBefore(const QDomNode &node, const QDomNode &parent, const QDomNode &referenceNode = QDomNode());
    QDomNode insertNodeAfter(const QDomNode &node, const QDomNode &parent, const QDomNode &referenceNode = QDomNode());
    void removeNode(const QDomNode &node);
    void setAttribute(const QDomNode &node, const QString &attribute, const QString &value, int from = -1, int n = 0);
    void setNodeValue(const QDomNode &node, const QString &value, int from = -1, int n = 0);
    void flush();
    void endSession();

    void handleNodeToBeAdded(const QDomNode &node, bool remote);
    void handleNodeToBeMoved(const QDomNode &node, bool remote);
    void handleNodeToBeRemoved(const QDomNode &node, bool remote);

signals:
    void newSxeElement(const QDomElement &element, const XMPP::Jid &target, bool groupChat);
    void documentUpdated(bool remote);
    void nodeToBeAdded(const QDomNode &node, bool remote);
    void nodeAdded(const QDomNode &node, bool remote);
    void nodeToBeMoved(const QDomNode &node, bool remote);
    void nodeMoved(const QDomNode &node, bool remote);
    void nodeToBeRemoved(const QDomNode &node, bool remote);
    void chdataToBeChanged(const QDomNode &node, bool remote);
    void chdataChanged(const QDomNode &node, bool remote);
    void peerJoinedSession(const XMPP::Jid &jid);
    void peerLeftSession(const XMPP::Jid &jid);
    void sessionEnded(SxeSession *session);
    // An own change the node's record cannot hold; the document stays as it was.
    void changeRefused(const QDomNode &node);
    void outOfStep();

private:
    SxeRecord *addRecord(const QString &rid);
    SxeRecord *recordOf(const QDomNode &node) const;
    void forgetRecord(const QDomNode &node);
    void queueEdit(const SxeEdit *edit);
    QDomNode addSubtree(const QDomNode &node, const QString &parent, double primaryWeight);
    QDomNode placeNode(const QDomNode &node, const QString &parent, double primaryWeight);
    double weightAfter(const QDomNode &parent, const QDomNode &reference);
    void spreadWeights(const QDomNode &parent);
    void removeSubtree(const QDomNode &node);
    bool applySxe(const QDomElement &sxe, const QString &id);
    void positionNode(const QDomNode &node);
    QDomDocument *outgoingDocument();
    bool fitsInRecords(const QDomNode &node) const;
    void loseStep();

    SxeManager *manager_;
    QString sessionId_;
    XMPP::Jid target_;
    XMPP::Jid ownJid_;
    bool groupChat_;
    QList<QString> features_;
    QDomDocument document_;
    QDomDocument scratchDocument_;
    QDomDocument ownOutgoingDocument_;
    QHash<QString, SxeRecord *> records_;
    // The same records by the identity of their nodes, so finding a node's record does not
    // walk them all.
    QHash<const void *, SxeRecord *> nodeRecords_;
    QString idPrefix_;
    int idCounter_ = 0;
    QList<QString> usedIds_;
    QSet<QString> usedIdSet_;
    QList<QDomElement> outgoing_;
    QList<QPair<QString, QDomElement>> heldIncoming_;
    bool importing_ = false;
    bool holding_ = false;
    bool inStep_ = true;
};
