/*
 * Keeps disco#info answers by capabilities key, bounded in number and in total text size, and
 * turns them into and out of one XML document. Both addEntry() and load() test an answer against
 * the per-answer bounds, store it through insertEntry(), which keeps the running byte total, and
 * let dropOldest() evict by age. Only addEntry() announces a key, once it is in the cache. Storage
 * is virtual: the base class reads nothing and writes nowhere, so without a subclass the entries
 * last as long as the object.
 */
#include "capsregistry.h"

#include "capsspec.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <utility>

namespace XMPP {

// The guarded pointer turns null when the registry is destroyed, so a later instance() makes a new
// one instead of returning a stale address.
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
    // An answer without features leaves lastSeen unset, and load() takes the invalid date as its
    // sign to skip the entry.
    if (!entry.disco.features().isEmpty()) {
        const QDomElement atime = info.firstChildElement(QStringLiteral("atime"));
        if (!atime.isNull())
            entry.lastSeen = QDateTime::fromString(atime.text(), Qt::ISODate);
        // A missing or unreadable date counts as seen now; otherwise load() would drop the entry
        // although its answer is usable.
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

void CapsRegistry::setMaxBytes(qint64 limit)
{
    maxBytes = limit;
    dropOldest();
}

bool CapsRegistry::fitsBounds(const DiscoItem &item)
{
    // The counts are compared first, so weightOf(), which walks every string, runs only for an
    // item within them.
    if (item.features().list().size() > MaxFeatures || item.identities().size() > MaxIdentities)
        return false;
    const QList<XData> forms = item.extensions();
    if (forms.size() > MaxForms)
        return false;
    qsizetype fields = 0;
    for (const XData &form : forms)
        fields += form.fields().size();
    return fields <= MaxFormFields && weightOf(item) <= MaxAnswerBytes;
}

// Adds up string lengths plus a fixed share for each piece. An item with one feature of 10
// characters and nothing else weighs 32 + 10 + 32 = 74.
qint64 CapsRegistry::weightOf(const DiscoItem &item)
{
    // Markup around each piece, as written.
    constexpr qint64 perPiece = 32;
    qint64 weight = perPiece;
    for (const QString &feature : item.features().list())
        weight += feature.size() + perPiece;
    for (const DiscoItem::Identity &identity : item.identities())
        weight
            += identity.category.size() + identity.type.size() + identity.lang.size() + identity.name.size() + perPiece;
    for (const XData &form : item.extensions()) {
        weight += perPiece;
        for (const XData::Field &field : form.fields()) {
            weight += field.var().size() + field.label().size() + field.desc().size() + perPiece;
            for (const QString &value : field.value())
                weight += value.size() + perPiece;
            for (const XData::Field::Option &option : field.options())
                weight += option.label.size() + option.value.size() + perPiece;
        }
    }
    return weight;
}

void CapsRegistry::insertEntry(const QString &key, const CapsRegistryEntry &entry)
{
    // A key stored again replaces its entry, so the old weight leaves the total first; otherwise
    // both would be counted. The weight of the new entry must be set before the call.
    const auto old = entries.constFind(key);
    if (old != entries.constEnd())
        bytes -= old->weight;
    entries.insert(key, entry);
    bytes += entry.weight;
}

void CapsRegistry::dropOldest(const QString &keep)
{
    const qsizetype excess = entries.size() - qMax(maxEntries, 0);
    if (excess <= 0 && bytes <= maxBytes)
        return;
    // The hash has no order by age, so dates and keys are copied out and sorted. Pairs compare by
    // date first and by key when dates are equal. The key to keep never enters the list.
    QList<std::pair<QDateTime, QString>> byAge;
    byAge.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key() != keep)
            byAge.append({ it.value().lastSeen, it.key() });
    }
    std::sort(byAge.begin(), byAge.end());
    for (qsizetype i = 0; i < byAge.size() && (entries.size() > qMax(maxEntries, 0) || bytes > maxBytes); ++i) {
        // The key came from this same hash and occurs once in the list, so it is still there and
        // needs no test for the end.
        const auto it = entries.find(byAge.at(i).second);
        bytes -= it->weight;
        entries.erase(it);
    }
}

CapsRegistry *CapsRegistry::instance()
{
    QPointer<CapsRegistry> &registry = installedRegistry();
    if (!registry)
        registry = new CapsRegistry(QCoreApplication::instance());
    return registry;
}

// Does not delete the registry set before. After a null argument, the next instance() creates a
// default one under the application object.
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
    // Kept short of the cache's own limit, or it would push out everything else.
    const qint64 weight = weightOf(item);
    // The second test matters when setMaxBytes() went below the per-answer bound: with a limit of
    // 100 KiB, an answer of 150 KiB fits the bounds but is still refused. A refused answer emits
    // nothing.
    if (!fitsBounds(item) || weight > maxBytes)
        return;
    CapsRegistryEntry entry;
    entry.lastSeen = QDateTime::currentDateTime();
    entry.disco = item;
    entry.weight = weight;
    insertEntry(spec.flatten(), entry);
    // The new entry is exempt by key, since its date alone would not protect it from a tie or a
    // clock set back. The signal follows, so its receivers find the entry in the cache.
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
    // A file far past what the cache keeps was written without its limits: reading it
    // whole would cost hundreds of MiB at every start, and it is only a cache.
    if (data.size() > FileBytesPerEntryByte * maxBytes) {
        qWarning("caps: %s", "ignoring a capabilities cache larger than its limits allow");
        // Queued, so the save runs from the event loop after load() has returned and replaces the
        // file with the entries held then.
        QMetaObject::invokeMethod(this, &CapsRegistry::save, Qt::QueuedConnection);
        return;
    }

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
    bool oversized = false;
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
        // Both sides of the separator must be non-empty: "a#b" has it at 1 of length 3 and passes,
        // while "#b", "a#" and a node without it are skipped.
        if (sep <= 0 || sep >= node.length() - 1) {
            qWarning() << "capsregistry: Node" << node << "invalid";
            continue;
        }
        CapsRegistryEntry entry = CapsRegistryEntry::fromXml(info);
        if (!entry.lastSeen.isValid() || entry.lastSeen <= cutOff)
            continue;
        if (!fitsBounds(entry.disco)) {
            oversized = true;
            continue;
        }
        entry.weight = weightOf(entry.disco);
        insertEntry(node, entry);
    }
    // Evicting once after the loop lets age decide among all entries read, not their order in the
    // file.
    dropOldest();
    // The file loses what no longer fits at once, not at the next answer learnt.
    if (oversized)
        QMetaObject::invokeMethod(this, &CapsRegistry::save, Qt::QueuedConnection);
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
