#pragma once

#include "sxeedit.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtXml/QDomNode>

// The state of one node of a shared document: applies the node's edits in version order,
// settles concurrent edits the same way on every participant, and changes the node.
class SxeRecord : public QObject {
    Q_OBJECT

public:
    explicit SxeRecord(const QString &rid);
    ~SxeRecord() override;

    // Takes the edit: true when the record keeps it, false when it was refused and deleted.
    bool apply(QDomDocument &doc, SxeEdit *edit);

    QDomNode node() const { return node_; }
    QString rid() const { return rid_; }
    QString parent() const { return parent_; }
    double primaryWeight() const { return primaryWeight_; }
    QString name() const { return name_; }
    QString data() const { return data_; }
    int version() const { return int(edits_.size()) - 1; }
    QList<const SxeEdit *> edits() const;

    bool operator==(const SxeRecord &other) const { return rid_ == other.rid_; }
    // Sibling order: by weight, then by rid; a weight that is not a number orders nothing.
    bool operator<(const SxeRecord &other) const;

    // A peer cannot make a record keep more edits than this.
    static constexpr int maxEdits = 4096;
    // Own changes stop earlier, so others' edits made at the same time still fit and every
    // copy settles them alike.
    static constexpr int maxOwnEdits = maxEdits - 256;
    // Whether an own change would be refused.
    bool full() const { return edits_.size() >= maxOwnEdits; }

signals:
    void nodeToBeAdded(const QDomNode &node, bool remote, const QString &id);
    void nodeToBeMoved(const QDomNode &node, bool remote);
    void nodeToBeRemoved(const QDomNode &node, bool remote);
    void nodeRemoved(const QDomNode &node, bool remote);
    void chdataToBeChanged(const QDomNode &node, bool remote);
    void chdataChanged(const QDomNode &node, bool remote);
    void processingInstructionDataToBeChanged(const QDomNode &node, bool remote);
    void processingInstructionDataChanged(const QDomNode &node, bool remote);
    void nodeRemovalRequired(const QDomNode &node);

private:
    bool applySxeNewEdit(QDomDocument &doc, SxeNewEdit *edit);
    bool applySxeRemoveEdit(SxeRemoveEdit *edit);
    void applyRecordEdit(const SxeRecordEdit *edit);
    void reapplyRecordEdits();
    void resetFromNewEdit();
    void updateNode(bool remote);

    QString rid_;
    QDomNode node_;
    QList<SxeEdit *> edits_;
    QString parent_;
    double primaryWeight_ = 0;
    QString name_;
    QString data_;
    QString lastParent_;
    double lastPrimaryWeight_ = 0;
    QString lastData_;
};
