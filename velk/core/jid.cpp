#include "jid.h"
#include "jid_p.h"
#include "stringprep.h"

#include <QtCore/QGlobalStatic>
#include <QtCore/QHash>

#include <memory>

namespace XMPP {

Q_GLOBAL_STATIC(StringPrepCache::Private, stringPrepCache)

namespace {

constexpr int maxPartLength = 1024;

enum class EmptyResult { Allowed, Fails };

// Preparation may turn full-width forms into '/' or '@'; a domain holding '/', or '@'
// without a node before it, would be read back from full() as another address.
bool domainReadsBack(const QString &node, const QString &domain)
{
    return !domain.contains(QLatin1Char('/')) && (!node.isEmpty() || !domain.contains(QLatin1Char('@')));
}

bool prepare(const Stringprep_table *profile, EmptyResult emptyResult, QString *prepared)
{
    // A domain that prepares to white space alone is as empty as one written so, and
    // would not read back from full().
    return stringprep(*prepared, StringprepNoFlags, profile) == StringprepOk
        && !(emptyResult == EmptyResult::Fails && prepared->trimmed().isEmpty());
}

// The profile's verdict is remembered without the length limit, which is checked on
// every call: callers may ask for the same input with different limits.
bool prepareCached(PreparedStringMemo StringPrepCache::Private::*memo, const Stringprep_table *profile,
    EmptyResult emptyResult, const QString &in, int maxbytes, QString &out)
{
    StringPrepCache::Private *cache = StringPrepCache::Private::instance();
    if (cache) {
        QMutexLocker locker(&cache->mutex);
        if (const QString *known = (cache->*memo).find(in)) {
            if (known->isNull() || known->size() > maxbytes)
                return false;
            out = *known;
            return true;
        }
    }

    // Another thread may prepare the same input meanwhile; both get the same result.
    QString prepared = in;
    const bool accepted = prepare(profile, emptyResult, &prepared);
    if (accepted && prepared == in)
        prepared = in; // share the input's data instead of keeping a second copy
    if (cache) {
        QMutexLocker locker(&cache->mutex);
        (cache->*memo).insert(in, accepted ? prepared : QString());
    }
    if (!accepted || prepared.size() > maxbytes)
        return false;
    out = prepared;
    return true;
}

// Printable ASCII that a profile neither maps nor prohibits is its own preparation: the
// usual address (and a roster of thousands of them) skips the tables and the memo.
enum class AsciiProfile { Node, Resource, Domain };

bool isOwnPreparation(const QString &in, AsciiProfile profile)
{
    for (const QChar c : in) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7f)
            return false;
        if (profile == AsciiProfile::Resource)
            continue;
        if (u == u' ' || (u >= u'A' && u <= u'Z'))
            return false;
        if (profile == AsciiProfile::Node
            && (u == u'"' || u == u'&' || u == u'\'' || u == u'/' || u == u':' || u == u'<' || u == u'>' || u == u'@'))
            return false;
    }
    return true;
}

bool takeAsIs(const QString &in, int maxbytes, QString &out)
{
    if (in.size() > maxbytes)
        return false;
    out = in;
    return true;
}

} // namespace

const QString *PreparedStringMemo::find(const QString &input) const
{
    const auto it = entries.constFind(input);
    return it == entries.cend() ? nullptr : &it.value();
}

void PreparedStringMemo::insert(const QString &input, const QString &prepared)
{
    const qsizetype units = input.size() + prepared.size();
    if (units > maxCodeUnits)
        return; // would not fit even alone
    if (entries.size() >= maxEntries || storedUnits + units > maxCodeUnits) {
        entries.clear();
        storedUnits = 0;
    }
    entries.insert(input, prepared);
    storedUnits += units;
}

StringPrepCache::Private *StringPrepCache::Private::instance()
{
    // Null during static destruction: addresses are then prepared without the memo.
    return stringPrepCache();
}

bool StringPrepCache::nameprep(const QString &in, int maxbytes, QString &out)
{
    // An empty domain is an error; a domain made only of white space is empty.
    if (in.trimmed().isEmpty()) {
        out = QString();
        return false;
    }
    if (isOwnPreparation(in, AsciiProfile::Domain))
        return takeAsIs(in, maxbytes, out);
    return prepareCached(&Private::nameprep, stringprep_nameprep, EmptyResult::Fails, in, maxbytes, out);
}

bool StringPrepCache::nodeprep(const QString &in, int maxbytes, QString &out)
{
    if (in.isEmpty()) {
        out = QString();
        return true;
    }
    if (isOwnPreparation(in, AsciiProfile::Node))
        return takeAsIs(in, maxbytes, out);
    return prepareCached(&Private::nodeprep, stringprep_xmpp_nodeprep, EmptyResult::Allowed, in, maxbytes, out);
}

bool StringPrepCache::resourceprep(const QString &in, int maxbytes, QString &out)
{
    if (in.isEmpty()) {
        out = QString();
        return true;
    }
    if (isOwnPreparation(in, AsciiProfile::Resource))
        return takeAsIs(in, maxbytes, out);
    return prepareCached(&Private::resourceprep, stringprep_xmpp_resourceprep, EmptyResult::Allowed, in, maxbytes, out);
}

bool StringPrepCache::saslprep(const QString &in, int maxbytes, QString &out)
{
    if (in.isEmpty()) {
        out = QString();
        return true;
    }
    return prepareCached(&Private::saslprep, stringprep_saslprep, EmptyResult::Allowed, in, maxbytes, out);
}

Jid::Parts *Jid::nullParts()
{
    // Never freed: addresses held in thread-local memos may outlive any static.
    static Parts *const shared = [] {
        auto *parts = new Parts;
        parts->ref.ref();
        return parts;
    }();
    return shared;
}

Jid::Jid() = default;

Jid::Jid(const QString &s)
{
    set(s);
}

Jid::Jid(const char *s)
{
    set(QString::fromUtf8(s));
}

Jid::Jid(const QString &node, const QString &domain, const QString &resource)
{
    QString preparedDomain, preparedNode, preparedResource;
    if (!StringPrepCache::nameprep(domain, maxPartLength, preparedDomain)
        || !StringPrepCache::nodeprep(node, maxPartLength, preparedNode)
        || !StringPrepCache::resourceprep(resource, maxPartLength, preparedResource)
        || !domainReadsBack(preparedNode, preparedDomain))
        return;
    setParts(preparedNode, preparedDomain, preparedResource);
}

Jid::~Jid() = default;

Jid &Jid::operator=(const QString &s)
{
    set(s);
    return *this;
}

Jid &Jid::operator=(const char *s)
{
    set(QString::fromUtf8(s));
    return *this;
}

void Jid::set(const QString &s)
{
    // Stanzas repeat addresses, and copying a JID costs far less than parsing and
    // preparing it again: results are kept per thread, in slots chosen by the text's
    // hash, enough for the occupants of busy rooms and the resources of many contacts.
    // Long texts are not kept, so that the memo stays small whatever peers send.
    // The last few come first, without hashing: one conversation repeats its own.
    struct Memo {
        QString text;
        Jid jid;
    };
    // Two slots per hash, the one used less recently replaced.
    static constexpr int RecentSlots = 4;
    static constexpr int MemoSets = 2048;
    static constexpr qsizetype MemoTextLimit = 256;
    struct MemoSet {
        Memo ways[2];
        int older = 0;
    };
    thread_local Memo recent[RecentSlots];
    thread_local int nextRecent = 0;
    thread_local std::unique_ptr<MemoSet[]> memo;
    Memo *slot = nullptr;
    if (!s.isEmpty() && s.size() <= MemoTextLimit) {
        for (const Memo &m : recent) {
            if (m.text == s) {
                *this = m.jid;
                return;
            }
        }
        if (!memo)
            memo.reset(new MemoSet[MemoSets]);
        MemoSet &set = memo[qHash(s) & (MemoSets - 1)];
        Memo &next = recent[nextRecent];
        nextRecent = (nextRecent + 1) % RecentSlots;
        for (int way = 0; way < 2; ++way) {
            if (set.ways[way].text == s) {
                set.older = 1 - way;
                *this = set.ways[way].jid;
                next = set.ways[way];
                return;
            }
        }
        slot = &set.ways[set.older];
        set.older = 1 - set.older;
    }

    const auto parse = [this, &s] {
        // The resource is everything after the first '/', and may itself hold '/' and '@'.
        QString rest, resourceText;
        const qsizetype slash = s.indexOf(QLatin1Char('/'));
        if (slash == -1) {
            rest = s;
        } else {
            rest = s.left(slash);
            resourceText = s.mid(slash + 1);
        }

        QString preparedResource;
        if (!StringPrepCache::resourceprep(resourceText, maxPartLength, preparedResource)) {
            reset();
            return;
        }

        QString nodeText, domainText;
        const qsizetype at = rest.indexOf(QLatin1Char('@'));
        if (at == -1) {
            domainText = rest;
        } else {
            nodeText = rest.left(at);
            domainText = rest.mid(at + 1);
        }

        QString preparedDomain, preparedNode;
        if (!StringPrepCache::nameprep(domainText, maxPartLength, preparedDomain)
            || !StringPrepCache::nodeprep(nodeText, maxPartLength, preparedNode)
            || !domainReadsBack(preparedNode, preparedDomain)) {
            reset();
            return;
        }

        setParts(preparedNode, preparedDomain, preparedResource);
    };
    parse();
    if (slot) {
        // A copy of its own: the caller's text may be raw data it frees later.
        slot->text = QString(s.constData(), s.size());
        slot->jid = *this;
        recent[(nextRecent + RecentSlots - 1) % RecentSlots] = *slot;
    }
}

Jid Jid::withDomain(const QString &domain) const
{
    Jid copy = *this;
    if (p->valid) {
        QString prepared;
        if (StringPrepCache::nameprep(domain, maxPartLength, prepared) && domainReadsBack(p->n, prepared))
            copy.setParts(p->n, prepared, p->r);
        else
            copy.reset();
    }
    return copy;
}

Jid Jid::withResource(const QString &resource) const
{
    Jid copy = *this;
    // Addressing a known resource again needs no preparation.
    if (p->valid && p->r != resource) {
        QString prepared;
        if (StringPrepCache::resourceprep(resource, maxPartLength, prepared))
            copy.setParts(p->n, p->d, prepared);
        else
            copy.reset();
    }
    return copy;
}

bool Jid::compare(const Jid &other, bool compareResource) const
{
    if (p == other.p)
        return p->valid || p->null;
    if (p->null && other.p->null)
        return true;
    if (!p->valid || !other.p->valid)
        return false;
    return compareResource ? p->f == other.p->f : p->b == other.p->b;
}

void Jid::reset()
{
    p = nullParts();
}

void Jid::setParts(const QString &node, const QString &domain, const QString &resource)
{
    auto *parts = new Parts;
    parts->d = domain;
    parts->n = node;
    parts->r = resource;
    parts->b = node.isEmpty() ? domain : node + QLatin1Char('@') + domain;
    parts->f = resource.isEmpty() ? parts->b : parts->b + QLatin1Char('/') + resource;
    parts->valid = !parts->f.isEmpty();
    parts->null = parts->f.isEmpty() && resource.isEmpty();
    p = parts;
}

} // namespace XMPP
