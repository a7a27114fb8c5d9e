/*
 * Turns single changes to a shared XML document into protocol elements and back. Each of the three
 * kinds can be read from a received element or made from local values, and xml() writes it out
 * under the attribute names the reading side expects. The base class orders the edits of one
 * record and tells which are overtaken, by type first and then by version. Reading is lenient: a
 * weight or version that is no number becomes 0.
 */
#include "sxeedit.h"

#include <QtCore/QDebug>

#include <cmath>

namespace {

// Reading and writing both walk this list, so a Key missing here would be neither taken from an
// element nor written to one.
const SxeRecordEdit::Key allKeys[]
    = { SxeRecordEdit::Parent, SxeRecordEdit::PrimaryWeight, SxeRecordEdit::Name, SxeRecordEdit::Chdata,
          SxeRecordEdit::ReplaceFrom, SxeRecordEdit::ReplaceN, SxeRecordEdit::PiTarget, SxeRecordEdit::PiData };

} // namespace

SxeEdit::SxeEdit(const QString &rid, bool remote)
    : rid_(rid)
    , remote_(remote)
{
}

SxeEdit::~SxeEdit() = default;

void SxeEdit::nullify()
{
    null_ = true;
}

bool SxeEdit::operator<(const SxeEdit &other) const
{
    // Edits of different records have no order: both directions give false, so sorting makes sense
    // only within one record.
    if (rid_ != other.rid_) {
        qDebug("Comparing SxeEdits to %s an %s.", qPrintable(rid_), qPrintable(other.rid_));
        return false;
    }
    // New goes before the other types and Remove after them: Record against Remove is true, Record
    // against New is false.
    if (type() != other.type())
        return type() == New || other.type() == Remove;
    // The types are equal here, so the casts hold, and version 2 goes before 3. Two New or two
    // Remove edits count as equal.
    if (type() == Record)
        return static_cast<const SxeRecordEdit *>(this)->version()
            < static_cast<const SxeRecordEdit &>(other).version();
    return false;
}

bool SxeEdit::supersededBy(const SxeEdit &next) const
{
    if (rid_ != next.rid_)
        return false;
    // A removal overtakes any edit of its record, another removal included.
    if (next.type() == Remove)
        return true;
    // The following change wins on an equal or lower version: an edit of version 5 is made
    // obsolete by a next one of 5 or 4, but not by one of 6.
    if (type() == Record && next.type() == Record)
        return static_cast<const SxeRecordEdit &>(next).version()
            <= static_cast<const SxeRecordEdit *>(this)->version();
    return false;
}

SxeNewEdit::SxeNewEdit(const QDomElement &element, bool remote)
    : SxeEdit(element.attribute("rid"), remote)
{
    typeName_ = element.attribute("type");
    parent_ = element.attribute("parent");
    bool ok = false;
    primaryWeight_ = element.attribute("primary-weight").toDouble(&ok);
    // "nan" and "inf" read as numbers but order nothing: siblings would then sit in the
    // order they arrived, which differs between participants.
    if (!ok || !std::isfinite(primaryWeight_))
        primaryWeight_ = 0;
    if (typeName_ != QLatin1String("processinginstruction")) {
        name_ = element.attribute("name");
        ns_ = element.attribute("ns");
        chdata_ = element.attribute("chdata");
    } else {
        // Target and data of an instruction share the fields for name and text; xml() maps them
        // back to their own attributes by type.
        name_ = element.attribute("pitarget");
        chdata_ = element.attribute("pidata");
    }
}

SxeNewEdit::SxeNewEdit(
    const QString &rid, const QDomNode &node, const QString &parent, double primaryWeight, bool remote)
    : SxeEdit(rid, remote)
    , parent_(parent)
    , primaryWeight_(primaryWeight)
{
    switch (node.nodeType()) {
    case QDomNode::ElementNode:
        typeName_ = QStringLiteral("element");
        name_ = node.nodeName();
        ns_ = node.namespaceURI();
        break;
    case QDomNode::AttributeNode:
        typeName_ = QStringLiteral("attr");
        name_ = node.nodeName();
        chdata_ = node.nodeValue();
        ns_ = node.namespaceURI();
        break;
    case QDomNode::TextNode:
        typeName_ = QStringLiteral("text");
        chdata_ = node.toText().data();
        break;
    case QDomNode::ProcessingInstructionNode:
        typeName_ = QStringLiteral("processinginstruction");
        name_ = node.toProcessingInstruction().target();
        chdata_ = node.toProcessingInstruction().data();
        break;
    case QDomNode::CommentNode:
        typeName_ = QStringLiteral("comment");
        chdata_ = node.toComment().data();
        break;
    // Other kinds, a CDATA section for one, leave typeName_ empty; nodeType() then gives BaseNode
    // and xml() writes neither name nor data.
    default:
        qDebug(
            "unknown QDomNode::NodeType encountered in SxeNewEdit::SxeNewEdit(). nodeType: %d.", int(node.nodeType()));
        break;
    }
}

QDomNode::NodeType SxeNewEdit::nodeType() const
{
    if (typeName_ == QLatin1String("element"))
        return QDomNode::ElementNode;
    if (typeName_ == QLatin1String("attr"))
        return QDomNode::AttributeNode;
    if (typeName_ == QLatin1String("text"))
        return QDomNode::TextNode;
    if (typeName_ == QLatin1String("comment"))
        return QDomNode::CommentNode;
    if (typeName_ == QLatin1String("processinginstruction"))
        return QDomNode::ProcessingInstructionNode;
    // An unknown type name read from an element ends here as well, while typeName_ keeps the text
    // as received.
    return QDomNode::BaseNode;
}

QDomElement SxeNewEdit::xml(QDomDocument &doc) const
{
    // The element belongs to doc but is not placed in its tree; that is left to the caller.
    QDomElement edit = doc.createElementNS(SxeEdit::xmlns(), "new");
    edit.setAttribute("rid", rid_);
    edit.setAttribute("type", typeName_);
    edit.setAttribute("parent", parent_);
    edit.setAttribute("primary-weight", primaryWeight_);
    const QDomNode::NodeType kind = nodeType();
    if (kind == QDomNode::ElementNode || kind == QDomNode::AttributeNode) {
        edit.setAttribute("name", name_);
        // An absent ns and an empty one read back alike, so the empty one is not written.
        if (!ns_.isEmpty())
            edit.setAttribute("ns", ns_);
    }
    if (kind == QDomNode::TextNode || kind == QDomNode::AttributeNode || kind == QDomNode::CommentNode)
        edit.setAttribute("chdata", chdata_);
    if (kind == QDomNode::ProcessingInstructionNode) {
        edit.setAttribute("pitarget", name_);
        edit.setAttribute("pidata", chdata_);
    }
    return edit;
}

SxeRecordEdit::SxeRecordEdit(const QDomElement &element, bool remote)
    : SxeEdit(element.attribute("rid"), remote)
{
    bool ok = false;
    version_ = element.attribute("version").toInt(&ok);
    if (!ok)
        version_ = 0;
    for (Key key : allKeys) {
        const QString name = keyName(key);
        // Presence counts, not content: an empty chdata attribute is recorded as a change to empty
        // text, while a missing one leaves the text out of the change.
        if (element.hasAttribute(name))
            changes_.insert(key, element.attribute(name));
    }
}

SxeRecordEdit::SxeRecordEdit(const QString &rid, int version, const QHash<Key, QString> &changes, bool remote)
    : SxeEdit(rid, remote)
    , version_(version)
    , changes_(changes)
{
}

QString SxeRecordEdit::keyName(Key key)
{
    switch (key) {
    case Parent:
        return QStringLiteral("parent");
    case PrimaryWeight:
        return QStringLiteral("primary-weight");
    case Name:
        return QStringLiteral("name");
    case Chdata:
        return QStringLiteral("chdata");
    case ReplaceFrom:
        return QStringLiteral("replacefrom");
    case ReplaceN:
        return QStringLiteral("replacen");
    case PiTarget:
        return QStringLiteral("pitarget");
    case PiData:
        return QStringLiteral("pidata");
    }
    return QString();
}

QDomElement SxeRecordEdit::xml(QDomDocument &doc) const
{
    QDomElement edit = doc.createElementNS(SxeEdit::xmlns(), "set");
    edit.setAttribute("rid", rid_);
    edit.setAttribute("version", QString::number(version_));
    for (Key key : allKeys) {
        if (changes_.contains(key))
            edit.setAttribute(keyName(key), changes_.value(key));
    }
    return edit;
}

void SxeRecordEdit::nullify()
{
    // Drops the changes but keeps version_, so a nullified edit still has its place in the order.
    SxeEdit::nullify();
    changes_.clear();
}

SxeRemoveEdit::SxeRemoveEdit(const QDomElement &element, bool remote)
    : SxeEdit(element.attribute("rid"), remote)
{
}

SxeRemoveEdit::SxeRemoveEdit(const QString &rid, bool remote)
    : SxeEdit(rid, remote)
{
}

QDomElement SxeRemoveEdit::xml(QDomDocument &doc) const
{
    QDomElement edit = doc.createElementNS(SxeEdit::xmlns(), "remove");
    edit.setAttribute("rid", rid_);
    return edit;
}
