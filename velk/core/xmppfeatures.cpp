/*
 * Keeps a set of feature namespaces and answers what an entity with that set can do. The
 * capability queries come down to exact string lookups in the set. A set holding a single feature
 * can also be turned into a numeric id, and the id into a display name or back into a namespace,
 * through tables in one shared FeatureName object built on first use. Ids make sense for one
 * feature at a time, so larger sets map to FID_Invalid.
 */
#include "xmppfeatures.h"

#include "protocol.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMap>
#include <QtCore/QObject>

namespace XMPP {

// Feature ids with their display names, translated once when first needed.
class Features::FeatureName : public QObject {
public:
    // The application object is the parent, so Qt deletes the tables along with it. Translators
    // have to be installed before the first lookup, since the names are not translated again
    // later.
    FeatureName()
        : QObject(QCoreApplication::instance())
    {
        add(FID_Invalid, QT_TRANSLATE_NOOP("Features::FeatureName", "ERROR: Incorrect usage of Features class"));
        add(FID_None, QT_TRANSLATE_NOOP("Features::FeatureName", "None"));
        add(FID_Register, QT_TRANSLATE_NOOP("Features::FeatureName", "Register"), QStringLiteral("jabber:iq:register"));
        add(FID_Search, QT_TRANSLATE_NOOP("Features::FeatureName", "Search"), QStringLiteral("jabber:iq:search"));
        add(FID_Groupchat, QT_TRANSLATE_NOOP("Features::FeatureName", "Groupchat"),
            QStringLiteral("http://jabber.org/protocol/muc"));
        add(FID_Disco, QT_TRANSLATE_NOOP("Features::FeatureName", "Service Discovery"),
            QStringLiteral("http://jabber.org/protocol/disco"));
        add(FID_Gateway, QT_TRANSLATE_NOOP("Features::FeatureName", "Gateway"), QStringLiteral("jabber:iq:gateway"));
        add(FID_VCard, QT_TRANSLATE_NOOP("Features::FeatureName", "vCard"), QStringLiteral("vcard-temp"));
        add(FID_AHCommand, QT_TRANSLATE_NOOP("Features::FeatureName", "Execute command"),
            QStringLiteral("http://jabber.org/protocol/commands"));
        add(FID_QueryVersion, QT_TRANSLATE_NOOP("Features::FeatureName", "Query version"),
            QStringLiteral("jabber:iq:version"));
        add(FID_MessageCarbons, QT_TRANSLATE_NOOP("Features::FeatureName", "Message Carbons"),
            QStringLiteral("urn:xmpp:carbons:2"));
        add(FID_Add, QT_TRANSLATE_NOOP("Features::FeatureName", "Add to roster"), QStringLiteral("kiv:add"));
    }

    static FeatureName *instance()
    {
        // QPointer turns null when the application deletes the object, so a later call builds a
        // new one instead of returning a dangling pointer.
        static QPointer<FeatureName> self;
        if (!self)
            self = new FeatureName;
        return self;
    }

    QMap<int, QString> id2s;
    // Has no entry for ids added without a namespace, such as FID_None.
    QMap<int, QString> id2f;

private:
    void add(int id, const char *name, const QString &ns = QString())
    {
        // The context must be the same string as in the QT_TRANSLATE_NOOP calls, or the lookup
        // finds no translation and returns the source text.
        id2s[id] = QCoreApplication::translate("Features::FeatureName", name);
        if (!ns.isEmpty())
            id2f[id] = ns;
    }
};

Features::Features() = default;

// Duplicates collapse in the set, which matters to id(), as it counts the entries.
Features::Features(const QStringList &namespaces)
    : _list(namespaces.cbegin(), namespaces.cend())
{
}

Features::Features(const QSet<QString> &namespaces)
    : _list(namespaces)
{
}

Features::Features(const QString &ns)
{
    _list.insert(ns);
}

void Features::addFeature(const QString &ns)
{
    _list.insert(ns);
}

// The order is that of a hash set and may differ between runs; sort the result where a stable
// order matters.
QStringList Features::list() const
{
    return QStringList(_list.cbegin(), _list.cend());
}

bool Features::test(const QString &ns) const
{
    return _list.contains(ns);
}

// True only if all the namespaces are present, so an empty list gives true; testAny gives false
// for one.
bool Features::test(const QStringList &namespaces) const
{
    for (const QString &ns : namespaces) {
        if (!_list.contains(ns))
            return false;
    }
    return true;
}

bool Features::testAny(const QStringList &namespaces) const
{
    for (const QString &ns : namespaces) {
        if (_list.contains(ns))
            return true;
    }
    return false;
}

// Tests whether other is a subset of this set; an empty other always passes.
bool Features::testSet(const Features &other) const
{
    return _list.contains(other._list);
}

bool Features::hasAvatarConversion() const
{
    return test(QStringLiteral("urn:xmpp:pep-vcard-conversion:0"));
}

bool Features::supportsCapsOptimization() const
{
    return test(QStringLiteral("http://jabber.org/protocol/caps#optimize"));
}

bool Features::canChatState() const
{
    return test(QStringLiteral("http://jabber.org/protocol/chatstates"));
}

bool Features::canCommand() const
{
    return test(QStringLiteral("http://jabber.org/protocol/commands"));
}

// Any one of the three forms is enough, so an entity that lists only "#items" counts too.
bool Features::canDisco() const
{
    return test(QStringLiteral("http://jabber.org/protocol/disco"))
        || test(QStringLiteral("http://jabber.org/protocol/disco#info"))
        || test(QStringLiteral("http://jabber.org/protocol/disco#items"));
}

bool Features::canGateway() const
{
    return test(QStringLiteral("jabber:iq:gateway"));
}

bool Features::canGroupchat() const
{
    return test(QStringLiteral("http://jabber.org/protocol/muc"));
}

bool Features::hasJingleFT() const
{
    return test(fileDescriptionNS);
}

bool Features::hasJingleIce() const
{
    return test(QStringLiteral("urn:xmpp:jingle:transports:ice:0"));
}

bool Features::hasJingleIceUdp() const
{
    return test(QStringLiteral("urn:xmpp:jingle:transports:ice-udp:1"));
}

bool Features::hasMessageCarbons() const
{
    return test(QStringLiteral("urn:xmpp:carbons:2"));
}

bool Features::hasMulticast() const
{
    return test(QStringLiteral("http://jabber.org/protocol/address"));
}

bool Features::canRegister() const
{
    return test(QStringLiteral("jabber:iq:register"));
}

bool Features::canSearch() const
{
    return test(QStringLiteral("jabber:iq:search"));
}

bool Features::hasVCard() const
{
    return test(QStringLiteral("vcard-temp"));
}

bool Features::hasVersion() const
{
    return test(QStringLiteral("jabber:iq:version"));
}

// Past the count check the set holds at most one entry and no two branches accept the same
// namespace, so their order doesn't affect the result. An empty set or an unrecognised namespace
// falls through to FID_None.
int Features::id() const
{
    // Entries are counted, not distinct features: "disco#info" together with "disco#items" gives
    // FID_Invalid, although each alone gives FID_Disco.
    if (_list.count() > 1)
        return FID_Invalid;
    if (canRegister())
        return FID_Register;
    if (canSearch())
        return FID_Search;
    if (canGroupchat())
        return FID_Groupchat;
    if (canGateway())
        return FID_Gateway;
    if (canDisco())
        return FID_Disco;
    if (hasVCard())
        return FID_VCard;
    if (canCommand())
        return FID_AHCommand;
    if (test(QStringList { QStringLiteral("kiv:add") }))
        return FID_Add;
    if (hasVersion())
        return FID_QueryVersion;
    return FID_None;
}

// A set with several entries gets the error text stored for FID_Invalid, an empty one the text for
// "None".
QString Features::name() const
{
    return nameForId(id());
}

// Wraps the namespace in a set of one, so the count check in id() can't reject it:
// "jabber:iq:search" gives FID_Search.
int Features::idForFeature(const QString &ns)
{
    return Features(ns).id();
}

QString Features::nameForId(int id)
{
    // value() returns an empty string for an unknown id and, unlike operator[], adds no entry to
    // the shared map.
    return FeatureName::instance()->id2s.value(id);
}

QString Features::featureForId(int id)
{
    return FeatureName::instance()->id2f.value(id);
}

} // namespace XMPP
