/*
 * Keeps one XML document alike among several participants by turning changes into edits on
 * per-node records. Local inserts, moves, value changes and removals are applied to a record first
 * and then queued as XML, which flush() sends as one element; incoming payloads are parsed into
 * the same kinds of edits and go to the same records. Records answer with signals, and the
 * handlers here put the node in its place in document_ or forget it. records_ finds a record by
 * rid and nodeRecords_ by DOM node, so both have to change together. Between beginHistory() and
 * endHistory() incoming payloads are held and then replayed in order.
 */
#include "sxesession.h"

#include "client.h"
#include "sxemanager.h"
#include "sxeprolog.h"

#include <QtCore/QDebug>
#include <QtCore/QTextStream>
#include <QtCore/QUuid>

#include <cmath>

namespace {

// The most characters of an attribute or text value that one edit carries when a new node is
// shared. A value of exactly 1024 still goes out whole; 1025 makes two pieces.
constexpr int stretchLength = 1024;

// The weight as it travels: six significant digits, read back the way every peer reads it.
QString weightText(double weight)
{
    // Digits past the sixth are lost: 1234567 is written as 1.23457e+06 and read back as 1234570.
    return QString::number(weight, 'g', 6);
}

// Local records store this rounded value rather than the exact one, so siblings sort here by the
// same numbers that the peers parse from the text.
double travelledWeight(double weight)
{
    return weightText(weight).toDouble();
}

// Two handles to one DOM node share its private part; its address names the node.
struct NodeIdentity : QDomNode {
    // The address identifies a node only while some handle or the tree keeps that node alive, so
    // an entry keyed by it has to go when its node goes.
    static const void *of(const QDomNode &node)
    {
        // The member is protected in QDomNode. Naming it through the derived struct makes the
        // access legal, and the resulting member pointer then works on a plain QDomNode.
        constexpr auto impl = &NodeIdentity::impl;
        return node.*impl;
    }
};

} // namespace

SxeSession::SxeSession(SxeManager *manager, const XMPP::Jid &target, const QString &sessionId, const XMPP::Jid &ownJid,
    bool groupChat, const QList<QString> &features)
    : QObject(manager)
    , manager_(manager)
    , sessionId_(sessionId)
    , target_(target)
    , ownJid_(ownJid)
    , groupChat_(groupChat)
    , features_(features)
    , idPrefix_(makeUuid())
{
}

SxeSession::~SxeSession()
{
    qDebug("destruct SxeSession");
    qDeleteAll(records_);
    records_.clear();
    nodeRecords_.clear();
    // The records are already deleted when listeners hear this, so the pointer serves to tell
    // which session ended, not to read its content.
    emit sessionEnded(this);
}

QString SxeSession::makeUuid()
{
    // QUuid writes the text inside braces; only what stands between them is kept.
    const QString text = QUuid::createUuid().toString();
    const int open = text.indexOf(QLatin1Char('{'));
    const int close = text.lastIndexOf(QLatin1Char('}'));
    return text.mid(open + 1, close - open - 1);
}

void SxeSession::addUsedId(const QString &id)
{
    // The set answers the duplicate test quickly while the list keeps the order of arrival; both
    // are changed only together here, so they hold the same ids.
    if (usedIdSet_.contains(id))
        return;
    usedIdSet_.insert(id);
    usedIds_.append(id);
}

void SxeSession::setIdPrefix(const QString &prefix)
{
    // Only a null prefix asks for a fresh one; an empty but non-null string is taken as given.
    idPrefix_ = prefix.isNull() ? makeUuid() : prefix;
}

QString SxeSession::nextId()
{
    // The counter is raised before use, so the first id after construction ends in ".1". Changing
    // the prefix does not restart the count.
    return QStringLiteral("%1.%2").arg(idPrefix_).arg(++idCounter_);
}

QDomDocument *SxeSession::outgoingDocument()
{
    if (manager_ && manager_->client())
        return manager_->client()->doc();
    return &ownOutgoingDocument_;
}

// Registers an empty record under the rid and wires its signals. It returns null for a rid in use
// or when the session is at its limit, so callers must check. nodeRecords_ is not filled here,
// because the node does not exist until the record has applied its first edit.
SxeRecord *SxeSession::addRecord(const QString &rid)
{
    if (records_.contains(rid)) {
        qDebug() << QStringLiteral("record by id '%1' already exists.").arg(rid);
        return nullptr;
    }
    if (records_.size() >= maxRecords)
        return nullptr;
    auto *record = new SxeRecord(rid);
    records_.insert(rid, record);
    connect(record, &SxeRecord::nodeRemovalRequired, this, &SxeSession::removeNode);
    connect(record, &SxeRecord::nodeToBeAdded, this, &SxeSession::handleNodeToBeAdded);
    connect(record, &SxeRecord::nodeToBeMoved, this, &SxeSession::handleNodeToBeMoved);
    connect(record, &SxeRecord::nodeToBeRemoved, this, &SxeSession::handleNodeToBeRemoved);
    connect(record, &SxeRecord::chdataToBeChanged, this, &SxeSession::chdataToBeChanged);
    connect(record, &SxeRecord::chdataChanged, this, &SxeSession::chdataChanged);
    return record;
}

SxeRecord *SxeSession::recordOf(const QDomNode &node) const
{
    if (node.isNull())
        return nullptr;
    return nodeRecords_.value(NodeIdentity::of(node));
}

void SxeSession::forgetRecord(const QDomNode &node)
{
    if (SxeRecord *record = nodeRecords_.take(NodeIdentity::of(node))) {
        // The rid entry is dropped only if it still points to this very record; another record
        // registered under the same rid stays.
        if (records_.value(record->rid()) == record) {
            records_.remove(record->rid());
            return;
        }
    }
    // Slow path for a node that the address index could not settle: compares the node of one
    // record after another.
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (it.value()->node() == node) {
            records_.erase(it);
            return;
        }
    }
}

void SxeSession::queueEdit(const SxeEdit *edit)
{
    // While a document or a history is being imported, the edits describe content that the others
    // already have or will get another way, so none is queued.
    if (importing_)
        return;
    // The element is built in the shared document's context and then deep-copied into the outgoing
    // one, since a DOM node belongs to the document that made it.
    const QDomElement element = edit->xml(document_);
    outgoing_.append(outgoingDocument()->importNode(element, true).toElement());
}

void SxeSession::flush()
{
    if (outgoing_.isEmpty())
        return;
    QDomElement sxe = outgoingDocument()->createElementNS(SxeEdit::xmlns(), QStringLiteral("sxe"));
    sxe.setAttribute(QStringLiteral("session"), sessionId_);
    for (const QDomElement &edit : std::as_const(outgoing_))
        sxe.appendChild(edit);
    // Emptied before the signal, so a listener that makes a change or calls flush() again does not
    // send these edits twice.
    outgoing_.clear();
    emit newSxeElement(sxe, target_, groupChat_);
}

void SxeSession::endSession()
{
    // Deletion waits for the event loop, so this can be called from a slot that the session itself
    // triggered; sessionEnded follows from the destructor.
    deleteLater();
}

// Creates records for the node, its attributes and its children, top down, and queues one edit for
// each. The result is the node the record made, not the one passed in. A null node means nothing
// was shared at the top: the node already has a record, is of an unsupported kind, or was refused.
QDomNode SxeSession::addSubtree(const QDomNode &node, const QString &parent, double primaryWeight)
{
    if (recordOf(node))
        return QDomNode();
    switch (node.nodeType()) {
    case QDomNode::ElementNode:
    case QDomNode::AttributeNode:
    case QDomNode::TextNode:
    case QDomNode::CommentNode:
    case QDomNode::ProcessingInstructionNode:
        break;
    default:
        // Nothing a record could hold (a DOCTYPE, say): it would only use up an id.
        return QDomNode();
    }
    if ((node.isAttr() || node.isText()) && node.nodeValue().length() > stretchLength) {
        // placeNode() has checked this already, but loadDocument() comes here directly.
        if (!fitsInRecords(node)) {
            emit changeRefused(node);
            return QDomNode();
        }
        QDomNode copy = node.cloneNode(true);
        const QString value = copy.nodeValue();
        // The node is created empty and its value follows in pieces, each added at the current
        // end. A value of 2500 characters gives pieces at 0, 1024 and 2048, the last one 452 long.
        // The flush after each piece puts it in a payload of its own.
        copy.setNodeValue(QString());
        const QDomNode created = addSubtree(copy, parent, primaryWeight);
        flush();
        for (int start = 0; start < value.length(); start += stretchLength) {
            setNodeValue(created, value.mid(start, stretchLength), start, 0);
            flush();
        }
        return created;
    }

    SxeRecord *record = addRecord(nextId());
    if (!record)
        return QDomNode();
    auto *edit = new SxeNewEdit(record->rid(), node, parent, travelledWeight(primaryWeight), false);
    // A refused edit has been deleted by the record, so it must not be touched after a false
    // result. A kept edit can still leave the record without a node, and then there is nothing to
    // announce.
    if (!record->apply(document_, edit) || record->node().isNull())
        return QDomNode();
    // Queued before the descendants are visited: a receiver that gets a child before its parent
    // finds no parent record and drops the child.
    queueEdit(edit);

    if (node.isElement()) {
        const QString rid = record->rid();
        const QDomNamedNodeMap attributes = node.attributes();
        for (int i = 0; i < attributes.count(); ++i)
            addSubtree(attributes.item(i), rid, i);
        const QDomNodeList children = node.childNodes();
        for (int i = 0; i < children.count(); ++i)
            addSubtree(children.at(i), rid, i);
    }
    return record->node();
}

// Either moves a node that already has a record or shares a new one, depending on recordOf(). The
// edits are only queued; they leave with the next flush().
QDomNode SxeSession::placeNode(const QDomNode &node, const QString &parent, double primaryWeight)
{
    if (!inStep_)
        return QDomNode();
    if (SxeRecord *record = recordOf(node)) {
        QHash<SxeRecordEdit::Key, QString> changes;
        if (parent != record->parent())
            changes.insert(SxeRecordEdit::Parent, parent);
        // Compared in the written form, because a difference beyond six digits would not reach the
        // peers and would cost an edit for nothing.
        const QString weight = weightText(primaryWeight);
        if (weight.toDouble() != record->primaryWeight())
            changes.insert(SxeRecordEdit::PrimaryWeight, weight);
        if (!changes.isEmpty()) {
            // Versions count from 0 for the creating edit, so a record holding three edits is at
            // version 2 and its next change carries 3.
            auto *edit = new SxeRecordEdit(record->rid(), record->version() + 1, changes, false);
            if (!record->apply(document_, edit)) {
                emit changeRefused(node);
                return node;
            }
            queueEdit(edit);
            emit documentUpdated(false);
        }
        return node;
    }
    // Checked for the whole subtree beforehand, so that an overlong value deep inside does not
    // leave half of it shared.
    if (!fitsInRecords(node)) {
        emit changeRefused(node);
        return QDomNode();
    }
    const QDomNode created = addSubtree(node, parent, primaryWeight);
    emit documentUpdated(false);
    return created;
}

// Renumbers the shared children 0, 1, 2 and so on in their present order. A child that already has
// its number costs no edit.
void SxeSession::spreadWeights(const QDomNode &parent)
{
    QString parentRid = recordOf(parent) ? recordOf(parent)->rid() : QString();
    const QDomNodeList children = parent.childNodes();
    // Collected first, since the child list is live and placeNode() moves nodes within it while
    // the weights change.
    QList<QDomNode> shared;
    for (int i = 0; i < children.count(); ++i) {
        if (recordOf(children.at(i)))
            shared.append(children.at(i));
    }
    for (int i = 0; i < shared.size(); ++i)
        placeNode(shared.at(i), parentRid, i);
}

double SxeSession::weightAfter(const QDomNode &parent, const QDomNode &reference)
{
    if (!parent.hasChildNodes())
        return 0;
    const SxeRecord *before = recordOf(reference);
    const SxeRecord *after = recordOf(reference.nextSibling());
    if (before && after && reference.parentNode() == parent) {
        // Between weights 1 and 2 the new node gets 1.5. Between 1 and 1.00001 the middle is
        // 1.000005, which six digits turn into one of the neighbours, so the check below fails and
        // the siblings are renumbered.
        const double weight = (before->primaryWeight() + after->primaryWeight()) / 2;
        const double written = travelledWeight(weight);
        if (written != before->primaryWeight() && written != after->primaryWeight() && !std::isnan(written))
            return weight;
        // The two neighbours can no longer be told apart in the written form: space out
        // every sibling and take the middle of the new weights.
        spreadWeights(parent);
        // Read again because the weights have changed: neighbours now at 0 and 1 give 0.5.
        return (recordOf(reference)->primaryWeight() + recordOf(reference.nextSibling())->primaryWeight()) / 2;
    }
    // Reached when the reference is null, is the last child, has an unshared neighbour or lies
    // under another parent: the node goes to the end, one above the last weight.
    const SxeRecord *last = recordOf(parent.lastChild());
    return last ? last->primaryWeight() + 1 : 0;
}

QDomNode SxeSession::insertNodeAfter(const QDomNode &node, const QDomNode &parent, const QDomNode &referenceNode)
{
    if (node.isNull())
        return QDomNode();
    if (node.isDocumentFragment()) {
        const QDomNodeList children = node.childNodes();
        // Copied out of the live child list before anything is inserted. Each inserted child then
        // serves as the reference for the next one, which keeps the fragment's order.
        QList<QDomNode> list;
        for (int i = 0; i < children.count(); ++i)
            list.append(children.at(i));
        QDomNode reference = referenceNode;
        for (const QDomNode &child : std::as_const(list)) {
            const QDomNode inserted = insertNodeAfter(child, parent, reference);
            reference = inserted;
        }
        return QDomNode();
    }
    const SxeRecord *parentRecord = recordOf(parent);
    if (!parentRecord) {
        qDebug("Trying to insert a node to parent without an id");
        return QDomNode();
    }
    const QString parentRid = parentRecord->rid();
    const double weight = weightAfter(parent, referenceNode);
    return placeNode(node, parentRid, weight);
}

QDomNode SxeSession::insertNodeBefore(const QDomNode &node, const QDomNode &parent, const QDomNode &referenceNode)
{
    if (node.isNull())
        return QDomNode();
    if (node.isDocumentFragment()) {
        const QDomNodeList children = node.childNodes();
        QList<QDomNode> list;
        for (int i = 0; i < children.count(); ++i)
            list.append(children.at(i));
        // Only the first child goes before the reference; the others follow the one just inserted,
        // so a, b, c do not end up as c, b, a.
        QDomNode reference;
        for (int i = 0; i < list.size(); ++i)
            reference = i == 0 ? insertNodeBefore(list.at(i), parent, referenceNode)
                               : insertNodeAfter(list.at(i), parent, reference);
        return QDomNode();
    }
    // Without a reference the node goes to the front, whereas insertNodeAfter() would append it.
    // One below the first weight is enough: a first child at 0 gives -1.
    if (referenceNode.isNull() || referenceNode.previousSibling().isNull()) {
        const SxeRecord *first = recordOf(parent.firstChild());
        const double weight = first ? first->primaryWeight() - 1 : 0;
        const SxeRecord *parentRecord = recordOf(parent);
        if (!parentRecord) {
            qDebug("Trying to insert a node to parent without an id");
            return QDomNode();
        }
        return placeNode(node, parentRecord->rid(), weight);
    }
    return insertNodeAfter(node, parent, referenceNode.previousSibling());
}

// Used for local removals and as the slot for nodeRemovalRequired. Unlike an insertion, it sends
// at once, along with whatever was queued before.
void SxeSession::removeNode(const QDomNode &node)
{
    if (node.isNull())
        return;
    removeSubtree(node);
    flush();
    emit documentUpdated(false);
}

void SxeSession::removeSubtree(const QDomNode &node)
{
    if (!inStep_)
        return;
    // Descendants first, without recursion: a peer may have built a very deep tree.
    struct Step {
        QDomNode node;
        bool expanded;
    };
    // An element is visited twice: first to push its content above it, then to be removed itself.
    // For an element with attribute x and child b the stack yields x, then b, then the element.
    // The content is pushed in reverse because the last entry is taken first.
    QList<Step> stack { { node, false } };
    while (!stack.isEmpty()) {
        Step step = stack.takeLast();
        SxeRecord *record = recordOf(step.node);
        // A node without a record is skipped together with everything below it.
        if (!record)
            continue;
        if (step.node.isElement() && !step.expanded) {
            stack.append({ step.node, true });
            QList<QDomNode> inner;
            const QDomNamedNodeMap attributes = step.node.attributes();
            for (int i = 0; i < attributes.count(); ++i)
                inner.append(attributes.item(i));
            const QDomNodeList children = step.node.childNodes();
            for (int i = 0; i < children.count(); ++i)
                inner.append(children.at(i));
            for (int i = int(inner.size()) - 1; i >= 0; --i)
                stack.append({ inner.at(i), false });
            continue;
        }
        // Queued before it is applied, unlike the other edits: applying it makes the session
        // forget the record, and a refused edit would already be deleted.
        auto *edit = new SxeRemoveEdit(record->rid(), false);
        queueEdit(edit);
        record->apply(document_, edit);
    }
}

// A null value removes the attribute, while an empty one sets it to empty text. A negative from
// means the whole value; an offset only makes sense for an attribute that exists.
void SxeSession::setAttribute(const QDomNode &node, const QString &attribute, const QString &value, int from, int n)
{
    if (!node.isElement() || attribute.isEmpty())
        return;
    QDomElement element = node.toElement();
    if (!value.isNull()) {
        if (element.hasAttribute(attribute)) {
            setNodeValue(element.attributeNode(attribute), value, from, n);
        } else if (from < 0) {
            // Made in a separate document, so the shared one gains the attribute only through the
            // record that insertNodeAfter() creates.
            QDomAttr created = scratchDocument_.createAttribute(attribute);
            created.setValue(value);
            insertNodeAfter(created, node);
        } else {
            qDebug("from > 0 although attribute doesn't exist yet.");
        }
    } else if (from < 0 && element.hasAttribute(attribute)) {
        removeNode(element.attributeNode(attribute));
    }
}

// Replaces n characters starting at from, or the whole value if either number is negative. With
// "hello", from 5 and n 0 appends, while from 3 and n 3 is rejected because 6 exceeds the length.
// The sum is taken in 64 bits so that two large ints cannot overflow.
void SxeSession::setNodeValue(const QDomNode &node, const QString &value, int from, int n)
{
    if (!inStep_)
        return;
    SxeRecord *record = recordOf(node);
    if (!record) {
        qDebug().noquote() << "Trying to set value of " << node.nodeName() << " (a non-existent node) to \"" << value
                           << "\"";
        return;
    }
    if (!node.isAttr() && !node.isText()) {
        qDebug().noquote() << "Trying to set value of a non-attr/text node " << node.nodeName();
        return;
    }
    const QString current = node.nodeValue();
    if (from < 0 || n < 0) {
        if (value == current)
            return;
    } else if (qint64(current.length()) < qint64(from) + n) {
        qDebug() << QStringLiteral("from (%1) + n (%2) > (length of existing node value) (%3).")
                        .arg(from)
                        .arg(n)
                        .arg(current.length());
        return;
    } else if (QStringView(current).mid(from, n) == value) {
        // Nothing would change. Found without copying the value: a long one goes out in
        // pieces, and a copy for each piece would cost its length each time.
        return;
    }
    QHash<SxeRecordEdit::Key, QString> changes;
    changes.insert(SxeRecordEdit::Chdata, value);
    // Both bounds travel or neither does; without them the edit carries the complete new value.
    if (from >= 0 && n >= 0) {
        changes.insert(SxeRecordEdit::ReplaceFrom, QString::number(from));
        changes.insert(SxeRecordEdit::ReplaceN, QString::number(n));
    }
    auto *edit = new SxeRecordEdit(record->rid(), record->version() + 1, changes, false);
    if (!record->apply(document_, edit)) {
        emit changeRefused(node);
        return;
    }
    queueEdit(edit);
    emit documentUpdated(false);
}

void SxeSession::receiveSxe(const QDomElement &sxe, const QString &id)
{
    // Without an id a repeated payload could not be recognised. An import is exempt.
    if (id.isEmpty() && !importing_) {
        qDebug("Trying to process an SXE element without an associated id!");
        return;
    }
    if (applySxe(sxe, id))
        emit documentUpdated(true);
}

bool SxeSession::applySxe(const QDomElement &sxe, const QString &id)
{
    if (!inStep_)
        return false;
    if (!id.isEmpty()) {
        // Tested before the holding check, and the id is stored there too, so a payload repeated
        // while a history is open is held only once.
        if (usedIdSet_.contains(id)) {
            qDebug() << QStringLiteral("Tried to process a duplicate %1 (received: %2).")
                            .arg(sxe.attribute(QStringLiteral("id")))
                            .arg(usedIds_.size());
            return false;
        }
        addUsedId(id);
    }
    if (holding_) {
        if (heldIncoming_.size() >= maxHeldPayloads) {
            // Dropping one would leave this copy unlike the others without anyone knowing.
            loseStep();
            return false;
        }
        // A deep copy, because the caller's element may change or go away before endHistory()
        // replays it.
        heldIncoming_.append({ id, sxe.cloneNode(true).toElement() });
        return false;
    }
    QList<SxeEdit *> edits;
    for (QDomNode child = sxe.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (!child.isElement())
            continue;
        const QDomElement element = child.toElement();
        const QString name = element.tagName();
        if (name == QLatin1String("new"))
            edits.append(new SxeNewEdit(element, true));
        else if (name == QLatin1String("set"))
            edits.append(new SxeRecordEdit(element, true));
        else if (name == QLatin1String("remove"))
            edits.append(new SxeRemoveEdit(element, true));
    }
    if (edits.isEmpty())
        return false;
    for (SxeEdit *edit : std::as_const(edits)) {
        // Looked up only when the edit's turn comes, so a "set" finds the record that a "new"
        // earlier in the same payload has just created. A "new" with a rid already in use gets no
        // record and is dropped.
        SxeRecord *record = nullptr;
        if (edit->type() == SxeEdit::New)
            record = addRecord(edit->rid());
        else
            record = records_.value(edit->rid());
        // The record takes over the edit here, whether it keeps or deletes it; only an edit
        // without a record is still ours to delete.
        if (record)
            record->apply(document_, edit);
        else
            delete edit;
    }
    return true;
}

// Once the copies may differ, local changes and incoming payloads are ignored and the pending ones
// discarded. The guard makes outOfStep fire once per loss.
void SxeSession::loseStep()
{
    if (!inStep_)
        return;
    inStep_ = false;
    heldIncoming_.clear();
    outgoing_.clear();
    emit outOfStep();
}

// The limit for one attribute or text value comes to 1024 * (4096 - 256 - 1) = 3931136 characters.
// The subtree is walked with a list instead of recursion, so its depth does not use up the call
// stack.
bool SxeSession::fitsInRecords(const QDomNode &node) const
{
    // A value travels in stretches, one edit each, after the edit that creates its node.
    constexpr qint64 longest = qint64(stretchLength) * (SxeRecord::maxOwnEdits - 1);
    QList<QDomNode> pending { node };
    while (!pending.isEmpty()) {
        const QDomNode next = pending.takeLast();
        if ((next.isAttr() || next.isText()) && next.nodeValue().length() > longest)
            return false;
        if (next.isElement()) {
            const QDomNamedNodeMap attributes = next.attributes();
            for (int i = 0; i < attributes.count(); ++i)
                pending.append(attributes.item(i));
            for (QDomNode child = next.firstChild(); !child.isNull(); child = child.nextSibling())
                pending.append(child);
        }
    }
    return true;
}

// Puts a node where its record's parent and weight say, for new and moved nodes alike. Nodes that
// cannot be placed are removed through removeNode(), which also queues the removal for the others.
void SxeSession::positionNode(const QDomNode &node)
{
    SxeRecord *record = recordOf(node);
    if (!record) {
        qDebug("Trying to reposition a node without record.");
        return;
    }
    QDomNode target = node;
    // An empty parent means the top level of the document. Only one element may stand there, so a
    // second root is removed and the first stays; other nodes are appended in the order they come,
    // without regard to weight.
    if (record->parent().isEmpty()) {
        const QDomElement root = document_.documentElement();
        if (node.isElement() && !root.isNull() && root != node) {
            qDebug("Trying to add a root node when one already exists.");
            removeNode(node);
            flush();
        } else if (!node.isAttr()) {
            document_.appendChild(target);
        }
        return;
    }
    const SxeRecord *parentRecord = records_.value(record->parent());
    QDomNode parentNode = parentRecord ? parentRecord->node() : QDomNode();
    // A parent inside the node itself would close a loop in the tree, and only elements
    // hold children: every participant drops such a node alike.
    bool loop = false;
    for (QDomNode up = parentNode; !up.isNull(); up = up.parentNode()) {
        if (up == node) {
            loop = true;
            break;
        }
    }
    if (parentNode.isNull() || loop || (!parentNode.isElement() && !node.isAttr())) {
        qDebug("non-existent parent. Deleting node.");
        removeNode(node);
        flush();
        return;
    }
    if (node.isAttr()) {
        if (!parentNode.isElement()) {
            qDebug("Trying to insert an attribute to a non-element.");
            return;
        }
        QDomElement element = parentNode.toElement();
        QDomAttr attribute = node.toAttr();
        const QDomAttr other = element.attributeNode(attribute.name());
        const SxeRecord *otherRecord = other.isNull() || other == attribute ? nullptr : recordOf(other);
        if (otherRecord) {
            // Of two attributes with the same name on one element, the one with the greater rid
            // stays, whichever arrived first, so every participant picks the same. The comparison
            // is textual: "p.10" sorts before "p.9" and loses to it.
            if (record->rid() < otherRecord->rid()) {
                removeNode(node);
                flush();
                return;
            }
            removeNode(other);
            flush();
        }
        // An attribute's parent node is its element; ownerElement() fails on a lone one.
        QDomElement owner = attribute.parentNode().toElement();
        // Attributes have no order: one already on its element stays (setting it again
        // would leave the DOM holding it twice).
        if (owner == element && element.attributeNode(attribute.name()) == attribute)
            return;
        // Taken off its former element first, so that a moved attribute does not remain listed on
        // two elements.
        if (!owner.isNull())
            owner.removeAttributeNode(attribute);
        element.setAttributeNode(attribute);
        return;
    }
    for (QDomNode child = parentNode.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child == node)
            continue;
        const SxeRecord *childRecord = recordOf(child);
        // The node goes before the first sibling that sorts after it: 1.5 among 0, 1 and 2 lands
        // before 2. Siblings without a record are passed over, and equal weights fall back to the
        // rid.
        if (childRecord && *record < *childRecord) {
            parentNode.insertBefore(target, child);
            return;
        }
    }
    parentNode.appendChild(target);
}

void SxeSession::handleNodeToBeAdded(const QDomNode &node, bool remote)
{
    // Registered before anything else, because positionNode() and the listeners' calls find the
    // record through this index. sender() is the record only when this runs as its slot.
    if (auto *record = qobject_cast<SxeRecord *>(sender()))
        nodeRecords_.insert(NodeIdentity::of(node), record);
    emit nodeToBeAdded(node, remote);
    positionNode(node);
    emit nodeAdded(node, remote);
}

void SxeSession::handleNodeToBeMoved(const QDomNode &node, bool remote)
{
    emit nodeToBeMoved(node, remote);
    // The target comes from the record, so it must already hold the new parent and weight when it
    // emits the signal.
    positionNode(node);
    emit nodeMoved(node, remote);
}

void SxeSession::handleNodeToBeRemoved(const QDomNode &node, bool remote)
{
    // Listeners hear of the removal while the record can still be looked up; after forgetRecord()
    // the node counts as unshared.
    emit nodeToBeRemoved(node, remote);
    forgetRecord(node);
}

// Replaces the whole state with records made from the given document, without queueing any edit.
// Ids already seen stay remembered.
void SxeSession::loadDocument(const QDomDocument &doc)
{
    // Restored at the end rather than set to false, because prepareForHistory() needs the import
    // to go on after this call.
    const bool wasImporting = importing_;
    importing_ = true;
    document_ = QDomDocument();
    for (SxeRecord *record : std::as_const(records_))
        record->deleteLater();
    records_.clear();
    nodeRecords_.clear();
    heldIncoming_.clear();
    outgoing_.clear();
    // The declaration and the document type have no records; they are carried over as text, and so
    // the loop below skips both.
    SxeProlog::parse(prologText(doc), &document_);
    const QDomNodeList children = doc.childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode child = children.at(i);
        if (child.isProcessingInstruction() && child.toProcessingInstruction().target().toLower() == "xml")
            continue;
        if (child.isDocumentType())
            continue;
        // The position among all top-level nodes is the weight, skipped ones included: with a
        // declaration at 0, a root right after it gets 1.
        addSubtree(child, QString(), i);
    }
    importing_ = wasImporting;
}

QString SxeSession::prologText(const QDomDocument &doc)
{
    QString text;
    QTextStream stream(&text);
    const QDomNode first = doc.firstChild();
    // An XML declaration counts only as the very first node, the one place where XML allows it.
    if (first.isProcessingInstruction() && first.toProcessingInstruction().target().toLower() == "xml")
        first.save(stream, 1);
    const QDomDocumentType doctype = doc.doctype();
    if (!doctype.isNull() && !doctype.name().isEmpty())
        doctype.save(stream, 1);
    stream.flush();
    return text;
}

void SxeSession::prepareForHistory(const QDomDocument &prolog)
{
    // Stays set after this returns, until finishHistory(), so nothing applied in between is sent
    // out as an own change.
    importing_ = true;
    loadDocument(prolog);
    beginHistory();
}

// Starts holding incoming payloads and returns the edits that rebuild the present document: first
// those of top-level nodes other than the root, then the root's tree level by level. While a
// history is already open the list comes back empty.
QList<const SxeEdit *> SxeSession::beginHistory()
{
    QList<const SxeEdit *> history;
    if (holding_)
        return history;
    holding_ = true;

    QString rootRid;
    QHash<QString, QStringList> children;
    for (const SxeRecord *record : std::as_const(records_)) {
        if (record->parent().isEmpty()) {
            if (record->node().isElement())
                rootRid = record->rid();
            else
                history += record->edits();
        } else {
            // Grouped by parent in one pass, so the walk below need not search all records for
            // each parent.
            children[record->parent()].append(record->rid());
        }
    }
    if (rootRid.isEmpty())
        return history;
    // Parents before children, without recursion; the visited set stops a loop of parents.
    QStringList pending { rootRid };
    QSet<QString> visited;
    while (!pending.isEmpty()) {
        const QString rid = pending.takeFirst();
        if (visited.contains(rid))
            continue;
        visited.insert(rid);
        if (const SxeRecord *record = records_.value(rid))
            history += record->edits();
        // Added at the end while the next rid is taken from the front. For a root r with children
        // a and b, and c under a, this gives r, a, b, c.
        pending += children.value(rid);
    }
    return history;
}

void SxeSession::endHistory()
{
    if (!holding_)
        return;
    // Cleared before the replay, or applySxe() would put each payload straight back into the held
    // list.
    holding_ = false;
    flush();
    // Iterates over a copy, since the member is emptied here and also by loseStep(), which the
    // replay may set off.
    const QList<QPair<QString, QDomElement>> held = heldIncoming_;
    heldIncoming_.clear();
    // The ids were recorded on arrival, so passing them again would make each payload look like a
    // duplicate. An empty id skips that test.
    for (const auto &pair : held)
        applySxe(pair.second, QString());
    if (!held.isEmpty())
        emit documentUpdated(true);
}

void SxeSession::finishHistory()
{
    // The held payloads are replayed while importing_ is still set, so a removal they cause here
    // is not queued for sending.
    endHistory();
    importing_ = false;
}
