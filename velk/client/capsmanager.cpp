/*
 * Tracks the capabilities that contacts' resources announce and derives features and client names
 * from them. updateCaps() records them in capsSpecs, or in pendingSpecs while an older, resolved
 * version still serves, and queryIfNeeded() asks for keys the shared registry lacks.
 * discoFinished() hands the answer to acceptDiscoResult(), which puts it in the registry; the
 * registered signal leads to capsRegistered(), which promotes waiting specs and emits capsChanged.
 * capsJids lists per key the full JIDs that hold it as current or pending, so it has to change
 * together with both maps.
 */
#include "capsmanager.h"

#include "capsregistry.h"
#include "client.h"
#include "discoinfotask.h"
#include "stanza.h"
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

// Switching off stops only new queries: presences are still recorded and answers under way still
// accepted.
void CapsManager::setEnabled(bool b)
{
    enabled = b;
}

static bool sameCaps(const CapsSpec &a, const CapsSpec &b)
{
    return a.node() == b.node() && a.version() == b.version() && a.hashAlgorithm() == b.hashAlgorithm();
}

void CapsManager::updateCaps(const Jid &jid, const CapsSpec &caps)
{
    if (jid.compare(client->jid(), false))
        return;

    const QString fullJid = jid.full();
    const auto pending = pendingSpecs.find(fullJid);
    if (!caps.isValid()) {
        QString escaped = fullJid;
        escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
        qWarning("%s",
            qPrintable(QStringLiteral("caps: Illegal caps info from %1: node=%2, ver=%3")
                           .arg(escaped, caps.node(), caps.version())));
        // The key comes from the entry itself, so dropHolder() has to run before the erase.
        if (pending != pendingSpecs.end()) {
            dropHolder(pending->flatten(), fullJid);
            pendingSpecs.erase(pending);
        }
        const auto current = capsSpecs.constFind(fullJid);
        if (current != capsSpecs.constEnd()) {
            dropHolder(current->flatten(), fullJid);
            capsSpecs.erase(current);
        }
        return;
    }

    const QString newKey = caps.flatten();
    const auto current = capsSpecs.constFind(fullJid);
    const bool hasCurrent = current != capsSpecs.constEnd();
    if (hasCurrent && sameCaps(*current, caps)) {
        // Back to what it had: a newer version on the way is no longer wanted. Repeated
        // presences must not grow the list; a key still unresolved is tried again.
        if (pending != pendingSpecs.end()) {
            dropHolder(pending->flatten(), fullJid);
            pendingSpecs.erase(pending);
        }
        addHolder(newKey, fullJid);
        queryIfNeeded(jid, newKey);
        return;
    }

    CapsRegistry *registry = CapsRegistry::instance();
    // Say a resource shows v1, which is resolved, and announces v2, which is not: capsSpecs keeps
    // v1, pendingSpecs gets v2, and capsJids lists the resource under both. Were v1 unresolved
    // too, or v2 already known, v2 would replace v1 at once further down.
    if (hasCurrent && registry->hasEntry(current->flatten()) && !registry->hasEntry(newKey)) {
        // What the resource announced before stays until the new version is learnt.
        if (pending != pendingSpecs.end()) {
            if (sameCaps(*pending, caps)) {
                // The first announcement may have passed without a query, with querying off or too
                // many under way; a repeated one tries again.
                queryIfNeeded(jid, newKey);
                return;
            }
            dropHolder(pending->flatten(), fullJid);
            pendingSpecs.erase(pending);
        }
        // No query goes out for a refused key, so it is not put on hold; the current caps stay.
        if (refusedKeys.contains(newKey))
            return;
        pendingSpecs.insert(fullJid, caps);
        addHolder(newKey, fullJid);
        queryIfNeeded(jid, newKey);
        return;
    }

    if (pending != pendingSpecs.end()) {
        dropHolder(pending->flatten(), fullJid);
        pendingSpecs.erase(pending);
    }
    // Has to come before the insert, which overwrites the spec that yields the old key.
    if (hasCurrent)
        dropHolder(current->flatten(), fullJid);
    capsSpecs.insert(fullJid, caps);
    addHolder(newKey, fullJid);
    emit capsChanged(jid);
    queryIfNeeded(jid, newKey);
}

void CapsManager::addHolder(const QString &key, const QString &fullJid)
{
    QStringList &holders = capsJids[key];
    if (!holders.contains(fullJid))
        holders.append(fullJid);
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

// One query per key serves all its holders, whichever resource is asked. Past MaxPendingQueries
// the key is not queued; a later presence with the same caps brings it back here.
void CapsManager::queryIfNeeded(const Jid &jid, const QString &key)
{
    if (!enabled || CapsRegistry::instance()->hasEntry(key) || pendingKeys.contains(key) || refusedKeys.contains(key)
        || pendingKeys.size() >= MaxPendingQueries)
        return;
    pendingKeys.insert(key);
    auto *task = new DiscoInfoTask(client->rootTask());
    task->setAllowCache(false);
    // An answer past the registry's bounds would not be kept: it is not even read.
    task->setReplyLimits(CapsRegistry::MaxAnswerBytes, CapsRegistry::MaxAnswerNodes);
    connect(task, &Task::finished, this, &CapsManager::discoFinished);
    task->get(jid, key);
    task->go(true);
}

void CapsManager::discoFinished()
{
    auto *task = qobject_cast<DiscoInfoTask *>(sender());
    if (!task)
        return;
    const QString key = task->node();
    pendingKeys.remove(key);
    if (task->success()) {
        // An answer that fails only because its hash does not match is not refused, so a later
        // presence may ask again. One past the bounds is refused, since asking again would bring
        // the same.
        if (!acceptDiscoResult(task->jid(), task->item()) && !CapsRegistry::fitsBounds(task->item()))
            refuse(key);
    } else if (task->error().condition == Stanza::Error::ResourceConstraint) {
        // The stream read past an answer too large for it.
        refuse(key);
    }
    // Still no entry means that this query resolved nothing, so the resources waiting for the key
    // fall back to their current caps.
    if (!CapsRegistry::instance()->hasEntry(key))
        abandonPending(key);
}

// The set is emptied whole when full, which bounds its size at the price of asking for some
// refused keys again.
void CapsManager::refuse(const QString &key)
{
    if (refusedKeys.size() >= MaxRefusedKeys)
        refusedKeys.clear();
    refusedKeys.insert(key);
    qWarning("caps: %s", qPrintable(QStringLiteral("the answer for %1 passes the bounds of the cache").arg(key)));
}

void CapsManager::abandonPending(const QString &key)
{
    // A copy, because dropHolder() changes the list and may erase its map entry.
    const QStringList holders = capsJids.value(key);
    for (const QString &holder : holders) {
        const auto pending = pendingSpecs.find(holder);
        // Resources that hold the key as their current caps stay listed; only those still waiting
        // for it give up.
        if (pending == pendingSpecs.end() || pending->flatten() != key)
            continue;
        pendingSpecs.erase(pending);
        dropHolder(key, holder);
    }
}

// True if the registry holds an entry for the matching caps afterwards. An item matches only if
// its hash, taken with the algorithm the spec names, equals the announced version. The pending
// spec is tried first, then the current one.
bool CapsManager::acceptDiscoResult(const Jid &jid, const DiscoItem &item)
{
    // The answer may be for the caps the resource shows or for those it announced since.
    CapsSpec caps = pendingSpecs.value(jid.full());
    const auto algorithm = [](const CapsSpec &spec) {
        return QCryptographicHash::Algorithm(spec.hashAlgorithm());
    };
    if (!caps.isValid() || item.capsHash(algorithm(caps)) != caps.version()) {
        caps = capsSpecOf(jid);
        if (!caps.isValid() || item.capsHash(algorithm(caps)) != caps.version())
            return false;
    }
    CapsRegistry *registry = CapsRegistry::instance();
    if (registry->hasEntry(caps.flatten()))
        return true;
    if (!CapsRegistry::fitsBounds(item))
        return false;
    registry->addEntry(caps, item);
    return registry->hasEntry(caps.flatten());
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
    // "Linux" and "6" give "Linux 6", and "Linux" alone stays as it is. A version without a system
    // name gives an empty string.
    if (!os.isEmpty() && !osVer.isEmpty())
        return os + QLatin1Char(' ') + osVer;
    return os;
}

void CapsManager::capsRegistered(const CapsSpec &spec)
{
    const QString key = spec.flatten();
    // Copied, because dropHolder() and slots connected to capsChanged may change capsJids during
    // the loop.
    const QStringList holders = capsJids.value(key);
    for (const QString &holder : holders) {
        // A resource that waited for this version takes it now.
        const auto pending = pendingSpecs.find(holder);
        if (pending != pendingSpecs.end() && pending->flatten() == key) {
            const auto current = capsSpecs.find(holder);
            if (current != capsSpecs.end()) {
                // The holder has been listed under the new key since updateCaps() put it on hold,
                // so only the old listing has to go.
                dropHolder(current->flatten(), holder);
                *current = *pending;
            } else {
                capsSpecs.insert(holder, *pending);
            }
            pendingSpecs.erase(pending);
        }
        emit capsChanged(Jid(holder));
    }
}

} // namespace XMPP
