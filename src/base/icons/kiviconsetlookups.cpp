/*
 * Answers which icon to draw for a status, a contact address, a transport or a client identifier.
 * loadStatusIconsetRules turns the options into two rule lists; iconForJid walks them against an
 * address and takes the icon from the roster set a rule names, with the factory's icon as the
 * fallback. Rules refer to sets by name and are resolved at lookup time, so a rule may name a set
 * that is not loaded. Client lookup is separate: rebuildClientIconMap parses a text file into a
 * sorted map, and clientIconName searches it.
 */
#include "kiviconset.h"
#include "kiviconset_p.h"

#include "filehelpers.h"
#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "programdirs.h"
#include "statustype.h"

#include "jid.h"
#include "status.h"

#include <algorithm>

namespace {

const QMap<QString, QString> &servicePatterns()
{
    // The keys are those of the service-status option map, and the patterns are matched against an
    // address's domain. The empty pattern of "transport" is a marker that iconForJid handles
    // itself: it stands for an address without a node.
    static const QMap<QString, QString> patterns = {
        { QStringLiteral("disk"), QStringLiteral("^disk") },
        { QStringLiteral("gadugadu"), QStringLiteral("^gg") },
        { QStringLiteral("telegram"), QStringLiteral("^telegram") },
        { QStringLiteral("irc"), QStringLiteral("^irc") },
        // Kept as users know it: the label after "xmpp." takes the digits 1 to 9 only.
        { QStringLiteral("xmpp"), QStringLiteral("^j2j|^xmpp\\.[a-z1-9]+\\..*") },
        { QStringLiteral("mrim"), QStringLiteral("^mrim") },
        { QStringLiteral("skype"), QStringLiteral("^skype") },
        { QStringLiteral("muc"), QStringLiteral("^conference|^rooms") },
        { QStringLiteral("rss"), QStringLiteral("^rss") },
        { QStringLiteral("sms"), QStringLiteral("^sms") },
        { QStringLiteral("smtp"), QStringLiteral("^smtp") },
        { QStringLiteral("vkontakte"), QStringLiteral("^vk\\.com|^vkontakte|^vk-t") },
        { QStringLiteral("weather"), QStringLiteral("^weather|^gism") },
        { QStringLiteral("transport"), QString() },
    };
    return patterns;
}

} // namespace

QString statusIconName(int type)
{
    switch (type) {
    case StatusConnecting:
        return QStringLiteral("kiv/connect");
    case XMPP::Status::Offline:
        return QStringLiteral("status/offline");
    case XMPP::Status::Away:
        return QStringLiteral("status/away");
    case XMPP::Status::XA:
        return QStringLiteral("status/xa");
    case XMPP::Status::DND:
        return QStringLiteral("status/dnd");
    case XMPP::Status::Invisible:
        return QStringLiteral("status/invisible");
    case XMPP::Status::FreeForChat:
        return QStringLiteral("status/chat");
    case StatusAsk:
        return QStringLiteral("status/ask");
    case StatusNoAuth:
        return QStringLiteral("status/noauth");
    case StatusPresenceError:
        return QStringLiteral("status/error");
    // Online and every number not listed above share this name.
    default:
        return QStringLiteral("status/online");
    }
}

void KivIconset::loadStatusIconsetRules()
{
    d->serviceRules.clear();
    d->customRules.clear();
    KivOptions *options = KivOptions::instance();
    const QString map = QStringLiteral("options.iconsets.service-status");
    // Held back and appended last, because iconForJid takes the first rule that yields an icon and
    // this one fits every address without a node; placed earlier, it would hide the more specific
    // services.
    std::optional<StatusIconsetRule> transportRule;
    for (const QVariant &keyValue : options->mapKeyList(map)) {
        const QString key = keyValue.toString();
        if (!servicePatterns().contains(key))
            continue;
        const std::optional<QString> entry = options->mapLookup(map, key);
        const QString iconset = entry ? options->getOption(*entry + QStringLiteral(".iconset")).toString() : QString();
        if (key == QLatin1String("transport"))
            transportRule = StatusIconsetRule { QRegularExpression(), iconset };
        else
            d->serviceRules.append({ QRegularExpression(servicePatterns().value(key)), iconset });
    }
    if (transportRule)
        d->serviceRules.append(*transportRule);

    const QStringList children
        = options->childOptionNames(QStringLiteral("options.iconsets.custom-status"), true, true);
    for (const QString &child : children) {
        const QRegularExpression regExp(options->getOption(child + QStringLiteral(".regexp")).toString());
        if (regExp.isValid())
            d->customRules.append({ regExp, options->getOption(child + QStringLiteral(".iconset")).toString() });
    }
}

// Starts from the factory's icon, lets the first service rule that has the icon replace it, then
// lets the first such custom rule override both. A rule that matches but whose set is absent or
// lacks the icon is passed over. For an address without a node whose domain starts with "irc", the
// irc rule is tried first; if its set has no such icon, the transport rule still applies. The
// result may be null, and a reload can change or drop the set it came from, so it should not be
// kept.
const KivIcon *KivIconset::Private::iconForJid(const XMPP::Jid &jid, const QString &name) const
{
    const KivIcon *result = IconsetFactory::iconPtr(name);
    const auto fromRule = [&](const StatusIconsetRule &rule) -> const KivIcon * {
        const auto it = q->roster.constFind(rule.iconset);
        return it == q->roster.cend() ? nullptr : it->icon(name);
    };
    // Service rules concern addresses without a node; the option extends them to contacts behind a
    // matching domain.
    if (jid.node().isEmpty() || useTransportIcons) {
        for (const StatusIconsetRule &rule : serviceRules) {
            const bool matches
                = rule.regExp.pattern().isEmpty() ? jid.node().isEmpty() : rule.regExp.match(jid.domain()).hasMatch();
            if (!matches)
                continue;
            if (const KivIcon *icon = fromRule(rule)) {
                result = icon;
                break;
            }
        }
    }
    for (const StatusIconsetRule &rule : customRules) {
        if (!rule.regExp.match(jid.bare()).hasMatch())
            continue;
        if (const KivIcon *icon = fromRule(rule))
            return icon;
    }
    return result;
}

KivIcon KivIconset::status(int type) const
{
    return IconsetFactory::icon(statusIconName(type));
}

KivIcon KivIconset::status(const XMPP::Status &status) const
{
    return this->status(statusTypeOf(status));
}

const KivIcon *KivIconset::statusPtr(int type) const
{
    return IconsetFactory::iconPtr(statusIconName(type));
}

KivIcon KivIconset::statusForJid(const XMPP::Jid &jid, int type) const
{
    const KivIcon *icon = statusIcon(jid, type);
    // Null means that neither a rule nor the factory has the icon; the caller then gets an empty
    // one.
    return icon ? KivIcon(*icon) : KivIcon();
}

const KivIcon *KivIconset::statusIcon(const XMPP::Jid &jid, int type) const
{
    return d->iconForJid(jid, statusIconName(type));
}

const KivIcon *KivIconset::statusIconFor(const XMPP::Jid &jid, const XMPP::Status &status) const
{
    return statusIcon(jid, statusTypeOf(status));
}

const KivIcon *KivIconset::iconForJid(const XMPP::Jid &jid, const QString &name) const
{
    return d->iconForJid(jid, name);
}

// Takes the service key directly, so no pattern is matched and the options are read on each call.
// An unknown service, a set not in roster and a set without the icon all end at the factory's
// icon.
const KivIcon *KivIconset::transportStatusPtr(const QString &service, int type) const
{
    KivOptions *options = KivOptions::instance();
    const QString map = QStringLiteral("options.iconsets.service-status");
    const QString name = statusIconName(type);
    if (const std::optional<QString> entry = options->mapLookup(map, service)) {
        const QString iconset = options->getOption(*entry + QStringLiteral(".iconset")).toString();
        const auto it = roster.constFind(iconset);
        if (it != roster.cend()) {
            if (const KivIcon *icon = it->icon(name))
                return icon;
        }
    }
    return IconsetFactory::iconPtr(name);
}

KivIcon KivIconset::transportStatus(const QString &service, int type) const
{
    const KivIcon *icon = transportStatusPtr(service, type);
    return icon ? KivIcon(*icon) : KivIcon();
}

// Each line holds an icon name, a space and comma-separated patterns, each a key with optional
// fragments after "#". The line "foo bar#1#2, baz" files foo under "bar" with the fragments 1 and
// 2, and under "baz" with none. Icons not in names are skipped. False means the file gave no
// lines, and the map is then untouched.
bool KivIconset::Private::readClientIconMap(
    QMap<QString, QList<ClientIconEntry>> &map, const QSet<QString> &names, const QString &path)
{
    const QStringList lines = FileUtil::readLines(path);
    if (lines.isEmpty())
        return false;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        const QString icon = trimmed.section(QLatin1Char(' '), 0, 0);
        if (icon.isEmpty() || !names.contains(icon))
            continue;
        const QStringList patterns = trimmed.mid(icon.size()).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &item : patterns) {
            const QString pattern = item.trimmed();
            if (pattern.isEmpty())
                continue;
            QStringList fields = pattern.split(QLatin1Char('#'));
            const QString key = fields.takeFirst();
            map[key].append({ icon, fields });
        }
    }
    for (auto it = map.begin(); it != map.end(); ++it) {
        // An entry without fragments matches every identifier under its key, so entries with more
        // fragments must come first. The stable sort keeps file order among equals.
        std::stable_sort(it->begin(), it->end(),
            [](const ClientIconEntry &a, const ClientIconEntry &b) { return a.fragments.size() > b.fragments.size(); });
    }
    // An end mark that sorts after keys made of ASCII letters and digits. It also makes the map
    // non-empty, so a file without a usable line still counts as read.
    map.insert(QStringLiteral("~"), {});
    return true;
}

void KivIconset::Private::rebuildClientIconMap(const Iconset &clientsIconset)
{
    QSet<QString> names;
    // Takes the second part of the name: "clients/foo" gives "foo", the form used in the file.
    for (const KivIcon *icon : clientsIconset)
        names.insert(icon->name().section(QLatin1Char('/'), 1, 1));
    auto map = QSharedPointer<QMap<QString, QList<ClientIconEntry>>>::create();
    const QString capsFile
        = KivOptions::instance()->getOption(QStringLiteral("options.iconsets.clients-capsfile")).toString();
    // The file from the options comes first; if it is unset or gives no lines, the first program
    // folder with a readable client_icons.txt is used.
    if (capsFile.isEmpty() || !readClientIconMap(*map, names, capsFile)) {
        for (const QString &dir : ProgramInfo::searchDirs()) {
            if (readClientIconMap(*map, names, dir + QStringLiteral("/client_icons.txt")))
                break;
        }
    }
    if (map->isEmpty())
        qWarning("Failed to read client_icons.txt. Clients detection won't work");
    clientIconMap = map;
}

// Finds the key that begins the identifier, then returns the first entry whose fragments all occur
// after it, in whatever order. With the keys "bar" and "~", "bar 2.1" sorts between them, so the
// search lands on "~" and steps back to "bar"; fragments 1 and 2 are then both found from position
// 3 on. An empty string means no match.
QString KivIconset::clientIconName(const QString &identifier) const
{
    const auto map = d->clientIconMap;
    if (!map || map->isEmpty())
        return QString();
    // Only the key at or just before the identifier's place is tried, as the map has
    // always been read; a shorter key further back is not found.
    auto it = map->lowerBound(identifier);
    if (it == map->cend() || !identifier.startsWith(it.key())) {
        if (it == map->cbegin())
            return QString();
        --it;
        if (!identifier.startsWith(it.key()))
            return QString();
    }
    const int keyLength = it.key().size();
    for (const ClientIconEntry &entry : it.value()) {
        const bool matches = std::all_of(entry.fragments.cbegin(), entry.fragments.cend(),
            [&](const QString &fragment) { return identifier.indexOf(fragment, keyLength) >= 0; });
        if (matches)
            return entry.icon;
    }
    return QString();
}
