/*
 * Keeps one node of the shared document as a list of edits: the new edit that created it, the
 * record edits that changed it and, at the end, a remove edit. Record edits are first worked into
 * the parent, weight, name and data fields, and updateNode() then compares these with the last
 * published values and tells the receivers what differs. Edits that arrive out of order or compete
 * for a version are sorted and replayed from the new edit. The record changes a node's text
 * itself, but a move is only announced by signal.
 */
#include "sxerecord.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <cmath>

SxeRecord::SxeRecord(const QString &rid)
    : rid_(rid)
{
}

// The record owns its edits, so the pointers given out by edits() are valid no longer than the
// record.
SxeRecord::~SxeRecord()
{
    qDebug("destruct SxeRecord");
    qDeleteAll(edits_);
}

QList<const SxeEdit *> SxeRecord::edits() const
{
    QList<const SxeEdit *> list;
    list.reserve(edits_.size());
    for (SxeEdit *edit : edits_)
        list.append(edit);
    return list;
}

// Orders records by weight first: weight 1 with rid "b" comes before weight 2 with rid "a".
bool SxeRecord::operator<(const SxeRecord &other) const
{
    if (rid_ == other.rid_)
        return false;
    if (primaryWeight_ < other.primaryWeight_)
        return true;
    // Equal weights fall back to the rids in UTF-16 code units; QString compares that way.
    return primaryWeight_ == other.primaryWeight_ && rid_ < other.rid_;
}

// Takes ownership of the edit in every case. On true it is kept in edits_; on false it has been
// deleted, and the caller must not use it again.
bool SxeRecord::apply(QDomDocument &doc, SxeEdit *edit)
{
    if (edit->rid() != rid_) {
        qDebug("Tried to apply an edit meant for %s to %s.", qPrintable(edit->rid()), qPrintable(rid_));
        delete edit;
        return false;
    }
    switch (edit->type()) {
    case SxeEdit::New:
        return applySxeNewEdit(doc, static_cast<SxeNewEdit *>(edit));
    case SxeEdit::Remove:
        return applySxeRemoveEdit(static_cast<SxeRemoveEdit *>(edit));
    case SxeEdit::Record:
        break;
    }
    auto *recordEdit = static_cast<SxeRecordEdit *>(edit);
    const int limit = edit->remote() ? maxEdits : maxOwnEdits;
    // A record edit needs the new edit before it. The limit counts that one too, and it differs
    // for edits from a peer and from this side.
    if (node_.isNull() || edits_.isEmpty() || edits_.size() >= limit) {
        delete edit;
        return false;
    }
    // The new edit has place 0, so the next version equals the number of edits: after the new edit
    // and two record edits it is 3. This is worked out before the append, which changes the count.
    // Any other version leads to a full replay.
    const bool inOrder = recordEdit->version() == edits_.size() && !edits_.last()->supersededBy(*recordEdit);
    edits_.append(edit);
    if (inOrder)
        applyRecordEdit(recordEdit);
    else
        reapplyRecordEdits();
    updateNode(recordEdit->remote());
    return true;
}

bool SxeRecord::applySxeNewEdit(QDomDocument &doc, SxeNewEdit *edit)
{
    if (!edits_.isEmpty() || !node_.isNull()) {
        qDebug("Someone's not behaving! Tried to apply a SxeNewEdit to an existing node.");
        delete edit;
        // A second new edit for the same record is a conflict. The edit is discarded, and the
        // receivers are told that the existing node has to go.
        emit nodeRemovalRequired(node_);
        return false;
    }
    QDomNode created;
    switch (edit->nodeType()) {
    case QDomNode::ElementNode:
        created
            = edit->ns().isEmpty() ? doc.createElement(edit->name()) : doc.createElementNS(edit->ns(), edit->name());
        break;
    case QDomNode::AttributeNode: {
        QDomAttr attribute = edit->ns().isEmpty() ? doc.createAttribute(edit->name())
                                                  : doc.createAttributeNS(edit->ns(), edit->name());
        attribute.setValue(edit->chdata());
        created = attribute;
        break;
    }
    case QDomNode::TextNode:
        created = doc.createTextNode(edit->chdata());
        break;
    case QDomNode::CommentNode:
        created = doc.createComment(edit->chdata());
        break;
    case QDomNode::ProcessingInstructionNode:
        created = doc.createProcessingInstruction(edit->name(), edit->chdata());
        break;
    default:
        break;
    }
    // A name the document refuses (empty, say) makes no node either.
    if (created.isNull()) {
        delete edit;
        return false;
    }
    node_ = created;
    edits_.append(edit);
    // The fields are filled before the signal, so that receivers can already read the parent and
    // weight of the new node.
    resetFromNewEdit();
    emit nodeToBeAdded(node_, edit->remote(), rid_);
    // The published values start out equal to those of the new edit, so updateNode() reports only
    // what later edits change.
    lastParent_ = parent_;
    lastPrimaryWeight_ = primaryWeight_;
    lastData_ = data_;
    return true;
}

bool SxeRecord::applySxeRemoveEdit(SxeRemoveEdit *edit)
{
    if (node_.isNull()) {
        delete edit;
        return false;
    }
    const bool remote = edit->remote();
    emit nodeToBeRemoved(node_, remote);
    if (node_.isAttr()) {
        // The owner is the attribute's parent node; ownerElement() fails on a lone attribute.
        QDomElement owner = node_.parentNode().toElement();
        if (!owner.isNull()) {
            owner.removeAttributeNode(node_.toAttr());
            // Emitted only if the attribute had an owner to be removed from.
            emit nodeRemoved(node_, remote);
        }
    } else {
        node_.parentNode().removeChild(node_);
        emit nodeRemoved(node_, remote);
    }
    edits_.append(edit);
    // The record is still in use by its callers and by receivers of the signals, so it is deleted
    // only when control returns to the event loop.
    deleteLater();
    return true;
}

// Changes only the fields. The node follows in updateNode(), so a replay of many edits does not
// touch it at each step.
void SxeRecord::applyRecordEdit(const SxeRecordEdit *edit)
{
    const QList<SxeRecordEdit::Key> keys = edit->keys();
    for (SxeRecordEdit::Key key : keys) {
        const QString value = edit->value(key);
        switch (key) {
        case SxeRecordEdit::Parent:
            parent_ = value;
            break;
        case SxeRecordEdit::PrimaryWeight:
            // Read like the new edit's weight: anything but a finite number is 0.
            primaryWeight_ = value.toDouble();
            if (!std::isfinite(primaryWeight_))
                primaryWeight_ = 0;
            break;
        case SxeRecordEdit::Name:
        case SxeRecordEdit::PiTarget:
            name_ = value;
            break;
        case SxeRecordEdit::Chdata:
        case SxeRecordEdit::PiData:
            if (keys.contains(SxeRecordEdit::ReplaceFrom) && keys.contains(SxeRecordEdit::ReplaceN)) {
                bool fromOk = false;
                bool nOk = false;
                const QString fromText = edit->value(SxeRecordEdit::ReplaceFrom);
                const QString nText = edit->value(SxeRecordEdit::ReplaceN);
                const int from = fromText.toInt(&fromOk);
                const int n = nText.toInt(&nOk);
                if (!fromOk)
                    qDebug("Could not convert 'replacefrom' = '%s' to int.", qPrintable(fromText));
                if (!nOk)
                    qDebug("Could not convert 'replacen' = '%s' to int.", qPrintable(nText));
                if (fromOk && from < 0)
                    qDebug("'replacefrom' = '%s' is negative.", qPrintable(fromText));
                if (nOk && n < 0)
                    qDebug("'replacen' = '%s' is negative.", qPrintable(nText));
                // This leaves only the switch: the data stays as it was, but the other keys of the
                // edit are still applied.
                if (!fromOk || !nOk || from < 0 || n < 0)
                    break;
                // Summed in 64 bits: two large ints must not wrap round into a valid range.
                if (qint64(from) + qint64(n) > data_.length()) {
                    qDebug("from (%d) + n (%d) > data_.length() (%lld).", from, n, qint64(data_.length()));
                    break;
                }
                // With data "abcdef", from 2, n 3 and value "X" the result is "abXf". An n of 0
                // inserts, and an empty value deletes.
                data_.replace(from, n, value);
            } else {
                data_ = value;
            }
            break;
        // These two have no effect alone; they are read together with the new data above.
        case SxeRecordEdit::ReplaceFrom:
        case SxeRecordEdit::ReplaceN:
            break;
        }
    }
}

// The first edit must exist and be the new edit, since the cast does not check it.
void SxeRecord::resetFromNewEdit()
{
    const auto *newEdit = static_cast<const SxeNewEdit *>(edits_.first());
    parent_ = newEdit->parent();
    primaryWeight_ = newEdit->primaryWeight();
    name_ = newEdit->name();
    data_ = newEdit->chdata();
}

void SxeRecord::reapplyRecordEdits()
{
    // The sort is stable, so edits that compare equal keep the order in which they arrived.
    std::stable_sort(edits_.begin(), edits_.end(), [](const SxeEdit *a, const SxeEdit *b) { return *a < *b; });
    resetFromNewEdit();
    for (int i = 1; i < edits_.size(); ++i) {
        SxeEdit *edit = edits_.at(i);
        if (edit->type() != SxeEdit::Record) {
            qDebug("Edit of type %d at %d!", int(edit->type()), i);
            continue;
        }
        auto *recordEdit = static_cast<SxeRecordEdit *>(edit);
        // An edit counts if its version equals its place and the next one does not supersede it.
        // With version 1 at places 1 and 2, the second is below its place and is nullified. A
        // version above its place means that an earlier edit is still to come; it is left alone,
        // and a later replay can apply it.
        if (recordEdit->version() == i) {
            if (i == edits_.size() - 1 || !recordEdit->supersededBy(*edits_.at(i + 1)))
                applyRecordEdit(recordEdit);
            else
                recordEdit->nullify();
        } else if (recordEdit->version() < i) {
            recordEdit->nullify();
        }
    }
}

// Publishes the difference to the last call, so a replay gives at most one move and one data
// change, and none if it ends at the same values.
void SxeRecord::updateNode(bool remote)
{
    if (parent_ != lastParent_ || primaryWeight_ != lastPrimaryWeight_)
        emit nodeToBeMoved(node_, remote);
    if (data_ != lastData_) {
        if (node_.isText() || node_.isAttr() || node_.isComment()) {
            // The value is set between the two signals, so receivers can see the node both before
            // and after the change.
            emit chdataToBeChanged(node_, remote);
            node_.setNodeValue(data_);
            emit chdataChanged(node_, remote);
        } else if (node_.isProcessingInstruction()) {
            emit processingInstructionDataToBeChanged(node_, remote);
            node_.toProcessingInstruction().setData(data_);
            emit processingInstructionDataChanged(node_, remote);
        }
    }
    lastParent_ = parent_;
    lastPrimaryWeight_ = primaryWeight_;
    lastData_ = data_;
}
