#include "varianttree.h"

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

const QVariant VariantTree::missingValue;

namespace {

const QString typeAttribute = QStringLiteral("type");
const QString commentAttribute = QStringLiteral("comment");
const QString itemTag = QStringLiteral("item");

// Splits "head.rest"; without a dot the whole path is the head and rest is empty.
bool splitPath(const QString &path, QString *head, QString *rest)
{
    const int dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        *head = path;
        rest->clear();
        return false;
    }
    *head = path.left(dot);
    *rest = path.mid(dot + 1);
    return true;
}

// Preserved copies of unreadable elements need a document that outlives every tree.
QDomDocument &preservedElementsDocument()
{
    static QDomDocument *document = new QDomDocument;
    return *document;
}

QString lastTextChild(const QDomElement &element)
{
    QString text;
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isText())
            text = node.toText().data();
    }
    return text;
}

QString firstTextChild(const QDomElement &element)
{
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isText())
            return node.toText().data();
    }
    return QString();
}

// Reads the named integer children of a size or rectangle element; later repeats win.
QHash<QString, int> readIntegerChildren(const QDomElement &element, const QStringList &names)
{
    QHash<QString, int> result;
    for (const QString &name : names)
        result.insert(name, 0);
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (names.contains(child.tagName()))
            result.insert(child.tagName(), child.text().toInt(nullptr, 10));
    }
    return result;
}

QVariant convertedText(const QDomElement &element, QMetaType type)
{
    QVariant value(lastTextChild(element));
    // A failed conversion still leaves a value of the asked type holding its default.
    value.convert(type);
    return value;
}

void appendTextElement(QDomElement &parent, const QString &name, const QString &text)
{
    QDomDocument document = parent.ownerDocument();
    QDomElement child = document.createElement(name);
    child.appendChild(document.createTextNode(text));
    parent.appendChild(child);
}

void appendValueElements(QDomElement &parent, const QString &name, const QVariant &value)
{
    QDomElement child = parent.ownerDocument().createElement(name);
    VariantTree::variantToElement(value, child);
    parent.appendChild(child);
}

} // namespace

VariantTree::VariantTree(QObject *parent)
    : QObject(parent)
{
}

VariantTree::~VariantTree()
{
    qDeleteAll(childTrees);
    childTrees.clear();
}

QVariant VariantTree::getValue(const QString &path) const
{
    // Walked with keys that borrow the path's characters: options are read for every
    // message, and cutting the path into new strings at each level cost more than the lookups.
    const VariantTree *tree = this;
    qsizetype start = 0;
    for (qsizetype dot = path.indexOf(QLatin1Char('.')); dot >= 0; dot = path.indexOf(QLatin1Char('.'), start)) {
        tree = tree->childTrees.value(QString::fromRawData(path.constData() + start, dot - start));
        if (!tree)
            return missingValue;
        start = dot + 1;
    }
    if (start == 0)
        return values.value(path, missingValue);
    return tree->values.value(QString::fromRawData(path.constData() + start, path.size() - start), missingValue);
}

void VariantTree::setValue(const QString &path, const QVariant &value)
{
    QString head;
    QString rest;
    if (!splitPath(path, &head, &rest)) {
        if (childTrees.contains(path)) {
            qWarning("Error: Trying to add option value %s but it already exists as a subtree", qPrintable(path));
            return;
        }
        values.insert(path, value);
        return;
    }
    VariantTree *child = childTrees.value(head);
    if (!child) {
        if (values.contains(head)) {
            qWarning("Error: Trying to add option node %s but it already exists as a value", qPrintable(head));
            return;
        }
        child = new VariantTree(this);
        childTrees.insert(head, child);
    }
    child->setValue(rest, value);
}

bool VariantTree::remove(const QString &path, bool internalNodes)
{
    QString head;
    QString rest;
    if (splitPath(path, &head, &rest)) {
        VariantTree *child = childTrees.value(head);
        return child && child->remove(rest, internalNodes);
    }
    if (values.remove(path))
        return true;
    if (internalNodes && childTrees.contains(path)) {
        delete childTrees.take(path);
        return true;
    }
    return false;
}

bool VariantTree::isInternalNode(const QString &path) const
{
    QString head;
    QString rest;
    if (!splitPath(path, &head, &rest))
        return childTrees.contains(path);
    const VariantTree *child = childTrees.value(head);
    if (!child) {
        qWarning("isInternalNode called on non existent node: %s", qPrintable(path));
        return false;
    }
    return child->isInternalNode(rest);
}

QStringList VariantTree::getChildNames(const QString &path, bool direct, bool internalNodes) const
{
    if (path.isEmpty()) {
        QStringList names;
        for (auto it = childTrees.cbegin(); it != childTrees.cend(); ++it) {
            if (internalNodes)
                names.append(it.key());
            if (!direct)
                names += getChildNames(it.key(), false, internalNodes);
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            names.append(it.key());
        return names;
    }

    QString head;
    QString rest;
    splitPath(path, &head, &rest);
    const VariantTree *child = childTrees.value(head);
    if (!child)
        return QStringList();
    QStringList names = child->getChildNames(rest, direct, internalNodes);
    for (QString &name : names)
        name = QStringLiteral("%1.%2").arg(head, name);
    return names;
}

QString VariantTree::getComment(const QString &path) const
{
    QString head;
    QString rest;
    if (!splitPath(path, &head, &rest))
        return comments.value(path);
    const VariantTree *child = childTrees.value(head);
    return child ? child->getComment(rest) : QString();
}

bool VariantTree::isValidNodeName(const QString &name)
{
    if (name.isEmpty())
        return false;
    auto isAsciiLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    const QChar first = name.at(0);
    if (!isAsciiLetter(first) && first != QLatin1Char('_'))
        return false;
    for (int i = 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!isAsciiLetter(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('-')
            && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

void VariantTree::fromXml(const QDomElement &element)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.nodeName();
        if (child.hasAttribute(typeAttribute)) {
            const QVariant value = elementToVariant(child);
            if (value.isValid()) {
                values.insert(name, value);
            } else {
                // Kept whole, comment included, so the next save writes it back unchanged.
                QDomDocumentFragment fragment = preservedElementsDocument().createDocumentFragment();
                fragment.appendChild(preservedElementsDocument().importNode(child, true));
                unrecognisedElements.insert(name, fragment);
                continue;
            }
        } else {
            VariantTree *subtree = childTrees.value(name);
            if (!subtree) {
                subtree = new VariantTree(this);
                childTrees.insert(name, subtree);
            }
            subtree->fromXml(child);
        }
        if (child.hasAttribute(commentAttribute))
            comments.insert(name, child.attribute(commentAttribute));
    }
}

void VariantTree::toXml(QDomDocument &document, QDomElement &element) const
{
    for (auto it = childTrees.cbegin(); it != childTrees.cend(); ++it) {
        QDomElement child = document.createElement(it.key());
        it.value()->toXml(document, child);
        auto comment = comments.constFind(it.key());
        if (comment != comments.cend())
            child.setAttribute(commentAttribute, *comment);
        element.appendChild(child);
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QDomElement child = document.createElement(it.key());
        variantToElement(it.value(), child);
        element.appendChild(child);
        auto comment = comments.constFind(it.key());
        if (comment != comments.cend())
            child.setAttribute(commentAttribute, *comment);
    }
    for (auto it = unrecognisedElements.cbegin(); it != unrecognisedElements.cend(); ++it)
        element.appendChild(document.importNode(it.value(), true));
}

QVariant VariantTree::elementToVariant(const QDomElement &element)
{
    const QString type = element.attribute(typeAttribute);
    if (type == QLatin1String("bool"))
        return convertedText(element, QMetaType::fromType<bool>());
    if (type == QLatin1String("QString"))
        return QVariant(lastTextChild(element));
    if (type == QLatin1String("int"))
        return convertedText(element, QMetaType::fromType<int>());
    if (type == QLatin1String("qulonglong"))
        return convertedText(element, QMetaType::fromType<qulonglong>());
    if (type == QLatin1String("QKeySequence"))
        return QVariant::fromValue(keySequenceFromText(lastTextChild(element)));
    if (type == QLatin1String("QColor"))
        return convertedText(element, QMetaType::fromType<QColor>());
    if (type == QLatin1String("QStringList")) {
        QStringList list;
        for (QDomElement item = element.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
            if (item.tagName() == itemTag)
                list.append(item.text());
        }
        return QVariant(list);
    }
    if (type == QLatin1String("QVariantList")) {
        QVariantList list;
        for (QDomElement item = element.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
            if (item.tagName() != itemTag)
                continue;
            const QVariant value = elementToVariant(item);
            if (value.isValid())
                list.append(value);
        }
        return QVariant(list);
    }
    if (type == QLatin1String("QVariantMap") || type == QLatin1String("QVariantHash")) {
        QVariantMap map;
        QVariantHash hash;
        for (QDomElement item = element.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
            const QVariant value = elementToVariant(item);
            if (!value.isValid())
                continue;
            map.insert(item.tagName(), value);
            hash.insert(item.tagName(), value);
        }
        return type == QLatin1String("QVariantMap") ? QVariant(map) : QVariant(hash);
    }
    if (type == QLatin1String("QSize")) {
        const auto parts = readIntegerChildren(element, { QStringLiteral("width"), QStringLiteral("height") });
        return QVariant(QSize(parts.value(QStringLiteral("width")), parts.value(QStringLiteral("height"))));
    }
    if (type == QLatin1String("QRect")) {
        const auto parts = readIntegerChildren(
            element, { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"), QStringLiteral("height") });
        return QVariant(QRect(parts.value(QStringLiteral("x")), parts.value(QStringLiteral("y")),
            parts.value(QStringLiteral("width")), parts.value(QStringLiteral("height"))));
    }
    if (type == QLatin1String("QByteArray"))
        return QVariant(QByteArray::fromBase64(firstTextChild(element).toLatin1()));
    return QVariant();
}

QKeySequence VariantTree::keySequenceFromText(const QString &text)
{
    QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
    for (int i = 0; i < 8; ++i) {
        const QKeySequence again
            = QKeySequence::fromString(keys.toString(QKeySequence::PortableText), QKeySequence::PortableText);
        if (again == keys)
            break;
        keys = again;
    }
    return keys;
}

void VariantTree::variantToElement(const QVariant &value, QDomElement &element)
{
    QDomDocument document = element.ownerDocument();
    const int type = value.typeId();
    if (type == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            appendValueElements(element, it.key(), it.value());
    } else if (type == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            appendValueElements(element, it.key(), it.value());
    } else if (type == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        for (const QVariant &item : list)
            appendValueElements(element, itemTag, item);
    } else if (type == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        for (const QString &item : list)
            appendTextElement(element, itemTag, item);
    } else if (type == QMetaType::QByteArray) {
        element.appendChild(document.createTextNode(QString::fromLatin1(value.toByteArray().toBase64())));
    } else if (type == QMetaType::QRect) {
        const QRect rect = value.toRect();
        appendTextElement(element, QStringLiteral("x"), QString::number(rect.x()));
        appendTextElement(element, QStringLiteral("y"), QString::number(rect.y()));
        appendTextElement(element, QStringLiteral("width"), QString::number(rect.width()));
        appendTextElement(element, QStringLiteral("height"), QString::number(rect.height()));
    } else if (type == QMetaType::QSize) {
        const QSize size = value.toSize();
        appendTextElement(element, QStringLiteral("width"), QString::number(size.width()));
        appendTextElement(element, QStringLiteral("height"), QString::number(size.height()));
    } else if (type == QMetaType::QColor) {
        const QColor color = value.value<QColor>();
        if (color.isValid()) {
            const QString name = color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
            element.appendChild(document.createTextNode(name));
        }
    } else if (type == QMetaType::QKeySequence) {
        const QString text = value.value<QKeySequence>().toString(QKeySequence::PortableText);
        element.appendChild(document.createTextNode(text));
    } else {
        const QString text = value.toString();
        if (!text.isEmpty())
            element.appendChild(document.createTextNode(text));
    }
    element.setAttribute(typeAttribute, QString::fromLatin1(value.typeName()));
}
