#include "capsmanager.h"

#include "capsregistry.h"
#include "client.h"
#include "discoinfotask.h"
#include "xdata.h"
#include "xmppfeatures.h"

namespace XMPP {

static const QString softwareInfoFormType = QStringLiteral("urn:xmpp:dataforms:softwareinfo");

static QString firstValue(const XData &form, const QString &name)
{
    const QStringList values = form.getField(name).value();
    return values.isEmpty() ? QString() : values.first();
}

CapsManager::CapsManager(Client *client)
    : QObject(client)
    , client(client)
{
    // A disco answer learnt after the presences (by this session or another) names what
    // the contacts holding those caps run.
    connect(CapsRegistry::instance(), &CapsRegistry::registered, this, &CapsManager::capsRegistered);
}

CapsManager::~CapsManager() = default;

bool CapsManager::isEnabled() const
{
    return enabled;
}

void CapsManager::setEnabled(bool b)
{
    enabled = b;
}

void CapsManager::updateCaps(const Jid &jid, const CapsSpec &caps)
{
    if (jid.compare(client->jid(), false))
        return;

    const QString fullJid = jid.full();
    const QString newKey = caps.flatten();
    CapsSpec &old = capsSpecs[fullJid];
    const bool same
        = old.node() == caps.node() && old.version() == caps.version() && old.hashAlgorithm() == caps.hashAlgorithm();

    if (same) {
        // Repeated presences must not grow the list; a key still unresolved is tried again.
        QStringList &holders = capsJids[newKey];
        if (!holders.contains(fullJid))
            holders.append(fullJid);
        if (caps.isValid())
            queryIfNeeded(jid, newKey);
        return;
    }

    dropHolder(old.flatten(), fullJid);
    if (caps.isValid()) {
        old = caps;
        QStringList &holders = capsJids[newKey];
        if (!holders.contains(fullJid))
            holders.append(fullJid);
        emit capsChanged(jid);
        queryIfNeeded(jid, newKey);
    } else {
        QString escaped = fullJid;
        escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
        qWarning("%s",
            qPrintable(QStringLiteral("caps: Illegal caps info from %1: node=%2, ver=%3")
                           .arg(escaped, caps.node(), caps.version())));
        capsSpecs.remove(fullJid);
    }
}

void CapsManager::dropHolder(const QString &key, const QString &fullJid)
{
    // A key nobody holds any more goes, or versions a peer runs through would pile up.
    const auto it = capsJids.find(key);
    if (it == capsJids.end())
        return;
    it->removeAll(fullJid);
    if (it->isEmpty())
        capsJids.erase(it);
}

void CapsManager::queryIfNeeded(const Jid &jid, const QString &key)
{
    if (!enabled || CapsRegistry::instance()->hasEntry(key) || pendingKeys.contains(key)
        || pendingKeys.size() >= MaxPendingQueries)
        return;
    pendingKeys.insert(key);
    auto *task = new DiscoInfoTask(client->rootTask());
    task->setAllowCache(false);
    connect(task, &Task::finished, this, &CapsManager::discoFinished);
    task->get(jid, key);
    task->go(true);
}

void CapsManager::discoFinished()
{
    auto *task = qobject_cast<DiscoInfoTask *>(sender());
    if (!task)
        return;
    pendingKeys.remove(capsSpecOf(task->jid()).flatten());
    pendingKeys.remove(task->node());
    acceptDiscoResult(task->jid(), task->item());
}

void CapsManager::acceptDiscoResult(const Jid &jid, const DiscoItem &item)
{
    const CapsSpec caps = capsSpecOf(jid);
    if (!caps.isValid())
        return;
    if (item.capsHash(QCryptographicHash::Algorithm(caps.hashAlgorithm())) != caps.version())
        return;
    CapsRegistry *registry = CapsRegistry::instance();
    if (registry->hasEntry(caps.flatten()))
        return;
    registry->addEntry(caps, item);
}

bool CapsManager::hasCapsSpec(const Jid &jid) const
{
    return capsSpecs.contains(jid.full());
}

CapsSpec CapsManager::capsSpecOf(const Jid &jid) const
{
    return capsSpecs.value(jid.full());
}

DiscoItem CapsManager::disco(const Jid &jid) const
{
    if (!hasCapsSpec(jid))
        return DiscoItem();
    return CapsRegistry::instance()->discoFor(capsSpecOf(jid).flatten());
}

Features CapsManager::features(const Jid &jid) const
{
    return disco(jid).features();
}

QString CapsManager::clientName(const Jid &jid) const
{
    if (!hasCapsSpec(jid))
        return QString();
    const CapsSpec cs = capsSpecOf(jid);
    CapsRegistry *registry = CapsRegistry::instance();
    QString name;
    if (registry->hasEntry(cs.flatten())) {
        const DiscoItem item = registry->discoFor(cs.flatten());
        const XData form = item.registrationExtension(softwareInfoFormType);
        if (form.isValid())
            name = firstValue(form, QStringLiteral("software"));
        if (name.isEmpty() && !item.identities().isEmpty())
            name = item.identities().first().name;
    }
    if (name.isEmpty()) {
        const QString node = cs.node();
        int skip = 0;
        if (node.startsWith(QLatin1String("http://")))
            skip = 7;
        else if (node.startsWith(QLatin1String("https://")))
            skip = 8;
        if (node.mid(skip).startsWith(QLatin1String("www.")))
            skip += 4;
        const int cut = node.endsWith(QLatin1String("/caps")) ? 5 : 0;
        const int length = node.length() - skip - cut;
        name = length < 0 ? node.mid(skip) : node.mid(skip, length);
    }
    return name;
}

// The software information form behind a contact's caps; one without fields when
// the caps or their disco answer are not known.
static XData softwareInfoOf(const CapsManager &manager, const Jid &jid)
{
    if (!manager.hasCapsSpec(jid))
        return XData();
    const QString key = manager.capsSpecOf(jid).flatten();
    CapsRegistry *registry = CapsRegistry::instance();
    if (!registry->hasEntry(key))
        return XData();
    return registry->discoFor(key).registrationExtension(softwareInfoFormType);
}

QString CapsManager::clientVersion(const Jid &jid) const
{
    return firstValue(softwareInfoOf(*this, jid), QStringLiteral("software_version"));
}

QString CapsManager::osVersion(const Jid &jid) const
{
    const XData form = softwareInfoOf(*this, jid);
    const QString os = firstValue(form, QStringLiteral("os")).trimmed();
    const QString osVer = firstValue(form, QStringLiteral("os_version")).trimmed();
    if (!os.isEmpty() && !osVer.isEmpty())
        return os + QLatin1Char(' ') + osVer;
    return os;
}

void CapsManager::capsRegistered(const CapsSpec &spec)
{
    const QStringList holders = capsJids.value(spec.flatten());
    for (const QString &s : holders)
        emit capsChanged(Jid(s));
}

} // namespace XMPP
