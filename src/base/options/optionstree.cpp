#include "optionstree.h"

#include "atomicxmlfile.h"
#include "optionstreereader.h"
#include "optionstreewriter.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <algorithm>

namespace {

// Entry order of a map: "m<number>" entries of one map compare by number, so m2 < m10.
bool entryLessThan(const QString &a, const QString &b)
{
    const int prefix = a.lastIndexOf(QLatin1Char('.')) + 1;
    if (a.left(prefix) == b.left(prefix) && a.mid(prefix).startsWith(QLatin1Char('m'))
        && b.mid(prefix).startsWith(QLatin1Char('m'))) {
        bool okA = false;
        bool okB = false;
        const uint numberA = a.mid(prefix + 1).toUInt(&okA, 10);
        const uint numberB = b.mid(prefix + 1).toUInt(&okB, 10);
        if (okA && okB)
            return numberA < numberB;
    }
    return a < b;
}

} // namespace

OptionsTree::OptionsTree(QObject *parent)
    : QObject(parent)
{
}

OptionsTree::~OptionsTree() = default;

QVariant OptionsTree::getOption(const QString &name, const QVariant &defaultValue) const
{
    QVariant value = tree_.getValue(name);
    if (value == VariantTree::missingValue) {
        value = defaultValue;
        if (!value.isValid())
            qWarning("Accessing missing option %s", qPrintable(name));
    }
    return value;
}

void OptionsTree::setOption(const QString &name, const QVariant &value)
{
    const QVariant previous = tree_.getValue(name);
    if (previous == value)
        return;
    const bool inserting = !previous.isValid();
    if (inserting)
        emit optionAboutToBeInserted(name);
    tree_.setValue(name, value);
    if (inserting)
        emit optionInserted(name);
    emit optionChanged(name);
}

bool OptionsTree::removeOption(const QString &name, bool internalNodes)
{
    emit optionAboutToBeRemoved(name);
    const bool removed = tree_.remove(name, internalNodes);
    emit optionRemoved(name);
    return removed;
}

QStringList OptionsTree::childOptionNames(const QString &parent, bool direct, bool internalNodes) const
{
    return tree_.getChildNames(parent, direct, internalNodes);
}

bool OptionsTree::isInternalNode(const QString &name) const
{
    return tree_.isInternalNode(name);
}

QString OptionsTree::getComment(const QString &name) const
{
    return tree_.getComment(name);
}

bool OptionsTree::isValidName(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        if (!VariantTree::isValidNodeName(part))
            return false;
    }
    return true;
}

bool OptionsTree::exists(const QString &fileName)
{
    return AtomicXmlFile::exists(fileName);
}

QVariantList OptionsTree::mapKeyList(const QString &map, bool sortedKeys) const
{
    QStringList entries = childOptionNames(map, true, true);
    if (sortedKeys)
        std::stable_sort(entries.begin(), entries.end(), entryLessThan);
    QVariantList keys;
    for (const QString &entry : std::as_const(entries))
        keys.append(getOption(entry + QLatin1String(".key")));
    return keys;
}

std::optional<QString> OptionsTree::mapLookup(const QString &map, const QVariant &key) const
{
    const QStringList entries = childOptionNames(map, true, true);
    for (const QString &entry : entries) {
        if (getOption(entry + QLatin1String(".key")) == key)
            return entry;
    }
    return std::nullopt;
}

QString OptionsTree::mapPut(const QString &map, const QVariant &key)
{
    if (const std::optional<QString> found = mapLookup(map, key))
        return *found;
    const QStringList entries = childOptionNames(map, true, true);
    QString entry;
    for (int number = 0;; ++number) {
        entry = map + QLatin1String(".m") + QString::number(number);
        if (!entries.contains(entry))
            break;
    }
    setOption(entry + QLatin1String(".key"), key);
    return entry;
}

bool OptionsTree::loadOptions(const QString &fileName, const QString &configName, const QString &configNS,
    const QString &configVersion, bool streamReader)
{
    Q_UNUSED(configName)
    Q_UNUSED(configNS)
    Q_UNUSED(configVersion)
    if (streamReader) {
        OptionsTreeReader reader(this);
        return AtomicXmlFile(fileName).loadDocument(&reader);
    }
    QDomDocument document;
    if (!AtomicXmlFile(fileName).loadDocument(&document))
        return false;
    tree_.fromXml(document.documentElement());
    return true;
}

bool OptionsTree::loadOptionsElement(
    const QDomElement &element, const QString &configName, const QString &configNS, const QString &configVersion)
{
    Q_UNUSED(configName)
    Q_UNUSED(configNS)
    Q_UNUSED(configVersion)
    tree_.fromXml(element);
    return true;
}

bool OptionsTree::saveOptions(const QString &fileName, const QString &configName, const QString &configNS,
    const QString &configVersion, bool streamWriter) const
{
    if (streamWriter) {
        OptionsTreeWriter writer(this);
        writer.setName(configName);
        writer.setNameSpace(configNS);
        writer.setVersion(configVersion);
        return AtomicXmlFile(fileName).saveDocument(&writer);
    }
    QDomDocument document(configName);
    QDomElement root = document.createElement(configName);
    root.setAttribute(QStringLiteral("version"), configVersion);
    if (!configNS.isEmpty())
        root.setAttribute(QStringLiteral("xmlns"), configNS);
    document.appendChild(root);
    tree_.toXml(document, root);
    return AtomicXmlFile(fileName).saveDocument(document);
}
