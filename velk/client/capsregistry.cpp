#include "capsregistry.h"

#include "capsspec.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <utility>

namespace XMPP {

static QPointer<CapsRegistry> &installedRegistry()
{
    static QPointer<CapsRegistry> registry;
    return registry;
}

QDomElement CapsRegistryEntry::toXml(QDomDocument *doc, const QString &node) const
{
    QDomElement info = doc->createElement(QStringLiteral("info"));
    info.setAttribute(QStringLiteral("node"), node);
    QDomElement atime = doc->createElement(QStringLiteral("atime"));
    atime.appendChild(doc->createTextNode(lastSeen.toString(Qt::ISODate)));
    info.appendChild(atime);
    info.appendChild(disco.toDiscoInfoResult(doc));
    return info;
}

CapsRegistryEntry CapsRegistryEntry::fromXml(const QDomElement &info)
{
    CapsRegistryEntry entry;
    entry.disco = DiscoItem::fromDiscoInfoResult(info.firstChildElement(QStringLiteral("query")));
    if (!entry.disco.features().isEmpty()) {
        const QDomElement atime = info.firstChildElement(QStringLiteral("atime"));
        if (!atime.isNull())
            entry.lastSeen = QDateTime::fromString(atime.text(), Qt::ISODate);
        if (!entry.lastSeen.isValid())
            entry.lastSeen = QDateTime::currentDateTime();
    }
    return entry;
}

CapsRegistry::CapsRegistry(QObject *parent)
    : QObject(parent)
{
}

CapsRegistry::~CapsRegistry() = default;

void CapsRegistry::setMaxEntries(int count)
{
    maxEntries = count;
    dropOldest();
}

void CapsRegistry::dropOldest(const QString &keep)
{
    const qsizetype excess = entries.size() - qMax(maxEntries, 0);
    if (excess <= 0)
        return;
    QList<std::pair<QDateTime, QString>> byAge;
    byAge.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key() != keep)
            byAge.append({ it.value().lastSeen, it.key() });
    }
    std::sort(byAge.begin(), byAge.end());
    for (qsizetype i = 0; i < qMin(excess, byAge.size()); ++i)
        entries.remove(byAge.at(i).second);
}

CapsRegistry *CapsRegistry::instance()
{
    QPointer<CapsRegistry> &registry = installedRegistry();
    if (!registry)
        registry = new CapsRegistry(QCoreApplication::instance());
    return registry;
}

void CapsRegistry::setInstance(CapsRegistry *instance)
{
    installedRegistry() = instance;
}

bool CapsRegistry::hasEntry(const QString &key) const
{
    return entries.contains(key);
}

DiscoItem CapsRegistry::discoFor(const QString &key) const
{
    return entries.value(key).disco;
}

void CapsRegistry::addEntry(const CapsSpec &spec, const DiscoItem &item)
{
    CapsRegistryEntry entry;
    entry.lastSeen = QDateTime::currentDateTime();
    entry.disco = item;
    entries.insert(spec.flatten(), entry);
    dropOldest(spec.flatten());
    emit registered(spec);
}

void CapsRegistry::save()
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("capabilities"));
    doc.appendChild(root);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        root.appendChild(it.value().toXml(&doc, it.key()));
    writeData(doc.toString(1).toUtf8());
}

void CapsRegistry::load()
{
    const QByteArray data = readData();
    if (data.isEmpty())
        return;

    QDomDocument doc;
    if (!doc.setContent(QString::fromUtf8(data), true)) {
        qWarning("CapsRegistry: Cannnot parse input");
        return;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("capabilities")) {
        qWarning("caps: Invalid capabilities element");
        return;
    }

    const QDateTime cutOff = QDateTime::currentDateTime().addMonths(-3);
    for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement info = n.toElement();
        if (info.isNull()) {
            qWarning("capsregistry: Null element");
            continue;
        }
        if (info.tagName() != QLatin1String("info")) {
            qWarning("capsregistry: Unknown element");
            continue;
        }
        const QString node = info.attribute(QStringLiteral("node"));
        const int sep = node.indexOf(QLatin1Char('#'));
        if (sep <= 0 || sep >= node.length() - 1) {
            qWarning() << "capsregistry: Node" << node << "invalid";
            continue;
        }
        const CapsRegistryEntry entry = CapsRegistryEntry::fromXml(info);
        if (entry.lastSeen.isValid() && entry.lastSeen > cutOff)
            entries.insert(node, entry);
    }
    dropOldest();
}

void CapsRegistry::writeData(const QByteArray &data)
{
    Q_UNUSED(data)
}

QByteArray CapsRegistry::readData()
{
    return QByteArray();
}

} // namespace XMPP
