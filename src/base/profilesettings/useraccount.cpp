/*
 * Holds the settings of one account and converts them to and from a subtree of the options tree.
 * Loading starts from the defaults of reset() and lays the stored values over them; saving clears
 * the subtree and writes it anew, so what is not written is gone from the options. The bits in
 * secretsInFile link the two: loading notes which secrets the options held, and saving uses that
 * to decide which may be written back. The last status can also be saved by itself, without
 * touching the rest.
 */
#include "useraccount.h"

#include "kivoptions.h"
#include "passwordscrambler.h"
#include "programinfo.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <algorithm>

namespace {

// Used in both directions, to write a mode and to read it back, so these texts are part of the
// stored format. A new mode needs a row here, or sslModeName() ends the program when the account
// is saved.
const struct {
    UserAccount::SslMode mode;
    const char *name;
} sslNames[] = {
    { UserAccount::SslNo, "no" },
    { UserAccount::SslYes, "yes" },
    { UserAccount::SslAuto, "auto" },
    { UserAccount::SslLegacy, "legacy" },
};

// "over encryped" is what account files have always held; changing it would read old
// files as "never".
const struct {
    UserAccount::AllowPlainMode mode;
    const char *name;
} allowPlainNames[] = {
    { UserAccount::AllowPlainNever, "never" },
    { UserAccount::AllowPlainAlways, "always" },
    { UserAccount::AllowPlainOverEncrypted, "over encryped" },
};

// The dot belongs to the relative part: base "accounts.a0" and ".port" give "accounts.a0.port".
QString key(const QString &base, const char *relative)
{
    return base + QLatin1String(relative);
}

} // namespace

UserAccount::UserAccount()
{
    reset();
}

// Gives the account a new id and default values but keeps optionsBase, so the account still knows
// where its options live. fromOptions() relies on that, as it sets the base before calling this.
void UserAccount::reset()
{
    const QString base = optionsBase;
    id = QUuid::createUuid().toString(QUuid::WithBraces).toLower();
    name = QStringLiteral("Default");
    jid.clear();
    password.clear();
    host.clear();
    resource = ProgramInfo::programName();
    authId.clear();
    realm.clear();
    saltedPassword.clear();
    customAuth = false;
    storeSaltedPassword = true;
    port = 5222;
    priority = 55;
    enabled = true;
    keepPassword = false;
    useHost = false;
    autoLogin = true;
    keepAlive = true;
    log = true;
    connectAfterSleep = true;
    autoSameStatus = true;
    reconnect = true;
    ignoreSslWarnings = false;
    useProxyForUpload = true;
    compress = true;
    enableSm = true;
    requireMutualAuth = false;
    automaticResource = true;
    priorityDependsOnStatus = true;
    ignoreGlobalActions = false;
    allowPlain = AllowPlainOverEncrypted;
    securityLevel = 0;
    ssl = SslAuto;
    proxyId.clear();
    roster.clear();
    lastStatus = XMPP::Status(XMPP::Status::Online, QString(), 0);
    lastStatusWithPriority = false;
    groupState.clear();
    pgpSecretKeyId.clear();
    pgpKeyBindings.clear();
    pgpEnabledChats.clear();
    pgpDisabledChats.clear();
    bytestreamsProxy = XMPP::Jid();
    ibbOnly = false;
    alwaysVisibleContacts.clear();
    mucBookmarks.clear();
    mucBookmarksIgnore.clear();
    optionsBase = base;
    stunHosts = builtinStunHosts();
    stunHost = stunHosts.first();
    stunUsername.clear();
    stunPassword.clear();
    stunOnlyMyTurn = false;
    tlsOverrideCertificate.clear();
    tlsOverrideDomain.clear();
    // No secret has come from the options yet. While these bits are clear, toOptions() leaves out
    // the salted password and the TURN password, and writes the password only when the keychain is
    // off.
    secretsInFile = 0;
}

// reset() takes the first entry as the default server, so the list must not be empty. Entries may
// carry a port after a colon or be a bare host name.
QStringList UserAccount::builtinStunHosts()
{
    return { QStringLiteral("stun.l.google.com:19302"), QStringLiteral("stun.nextcloud.com:443"),
        QStringLiteral("stun.sipgate.net"), QStringLiteral("stun.ekiga.net"), QStringLiteral("stun.ideasip.com"),
        QStringLiteral("stun.schlund.de"), QStringLiteral("stun.voiparound.com"), QStringLiteral("stun.voipbuster.com"),
        QStringLiteral("stun.voipstunt.com"), QStringLiteral("stun.counterpath.com"), QStringLiteral("stun.1und1.de"),
        QStringLiteral("stun.gmx.net"), QStringLiteral("stun.callwithus.com"), QStringLiteral("stun.internetcalls.com"),
        QStringLiteral("stun.voip.aebc.com"), QStringLiteral("stun.sipnet.net"), QStringLiteral("stun.freeswitch.org"),
        QStringLiteral("stun.stunprotocol.org"), QStringLiteral("stun.antisip.com") };
}

QString UserAccount::sslModeName(SslMode mode)
{
    for (const auto &row : sslNames) {
        if (row.mode == mode)
            return QLatin1String(row.name);
    }
    // qFatal() ends the program, so no value is returned for a mode that has no row.
    qFatal("unknown ssl enum value in UserAccount::toOptions");
}

QString UserAccount::allowPlainName(AllowPlainMode mode)
{
    for (const auto &row : allowPlainNames) {
        if (row.mode == mode)
            return QLatin1String(row.name);
    }
    qFatal("unknown allow_plain enum value in UserAccount::toOptions");
}

// The order of the reads matters in places: the password needs the address, and the priority of
// the last status needs the account's priority settings. A plain get() replaces the default from
// reset() with whatever the tree returns, while has() and getOr() serve the options whose absence
// needs its own answer.
void UserAccount::fromOptions(OptionsTree *o, const QString &base)
{
    optionsBase = base;
    reset();
    const QStringList children = o->childOptionNames(base, true, true);
    // Tells an option that is absent from one stored as false or empty, which its value alone may
    // not show.
    const auto has = [&](const char *relative) {
        return children.contains(key(base, relative));
    };
    const auto get = [&](const char *relative) {
        return o->getOption(key(base, relative));
    };
    const auto getOr = [&](const char *relative, const QVariant &fallback) {
        return o->getOption(key(base, relative), fallback);
    };

    enabled = get(".enabled").toBool();
    autoLogin = get(".auto").toBool();
    keepAlive = get(".keep-alive").toBool();
    enableSm = getOr(".enable-sm", true).toBool();
    useProxyForUpload = getOr(".use-proxy-for-upload", true).toBool();
    compress = get(".compress").toBool();
    requireMutualAuth = get(".require-mutual-auth").toBool();
    automaticResource = get(".automatic-resource").toBool();
    // The fallback differs from reset() on purpose of effect: a new account lets the status decide
    // its priority, while a stored account without this option keeps its fixed one.
    priorityDependsOnStatus = getOr(".priority-depends-on-status", false).toBool();
    ignoreGlobalActions = get(".ignore-global-actions").toBool();
    log = get(".log").toBool();
    reconnect = get(".reconn").toBool();
    ignoreSslWarnings = get(".ignore-SSL-warnings").toBool();

    // When the option is absent, the default is also written into the tree, so it is there for
    // whoever reads the tree before the next full save.
    if (has(".connect-after-sleep"))
        connectAfterSleep = get(".connect-after-sleep").toBool();
    else
        o->setOption(key(base, ".connect-after-sleep"), connectAfterSleep);

    const QString storedId = get(".id").toString();
    // Without a stored id the one made by reset() stays, and the next toOptions() stores it.
    if (!storedId.isEmpty())
        id = storedId;
    name = get(".name").toString();
    jid = get(".jid").toString();
    customAuth = get(".custom-auth.use").toBool();
    authId = get(".custom-auth.authid").toString();
    realm = get(".custom-auth.realm").toString();
    storeSaltedPassword = get(".scram.store-salted-password").toBool();
    // Older files, and profiles without the keychain, hold secrets here; with the
    // keychain in use the account moves them there.
    saltedPassword = getOr(".scram.salted-password", QString()).toString();
    // Remembers that the options held this secret; without the bit the next save would drop it.
    if (!saltedPassword.isEmpty())
        secretsInFile |= FileSaltedPassword;

    const QString scrambled = getOr(".password", QString()).toString();
    // A stored password is itself the sign that the user wants it kept. Decoding takes the address
    // that encodePassword() was given, so jid must have been read by now.
    if (!scrambled.isEmpty()) {
        keepPassword = true;
        password = decodePassword(scrambled, jid);
        secretsInFile |= FilePassword;
    }

    useHost = get(".use-host").toBool();
    securityLevel = get(".security-level").toInt();
    const QString sslName = get(".ssl").toString();
    // An unknown or missing name ends as SslYes, not as the SslAuto that reset() gives to new
    // accounts.
    ssl = SslYes;
    for (const auto &row : sslNames) {
        if (sslName == QLatin1String(row.name))
            ssl = row.mode;
    }
    host = get(".host").toString();
    port = quint16(get(".port").toUInt());
    resource = get(".resource").toString();
    priority = get(".priority").toInt();

    // Without this option the whole stored status is skipped, and the account keeps the online
    // status from reset().
    if (has(".auto-same-status")) {
        autoSameStatus = get(".auto-same-status").toBool();
        lastStatus.setType(get(".last-status").toString());
        lastStatus.setStatus(get(".last-status-message").toString());
        lastStatusWithPriority = get(".last-with-priority").toBool();
        // A status without a priority of its own gets the one computed from priority and
        // priorityDependsOnStatus, both of which were read above.
        if (lastStatusWithPriority)
            lastStatus.setPriority(get(".last-priority").toInt());
        else
            lastStatus.setPriority(defaultPriority(lastStatus));
    }

    pgpSecretKeyId = get(".pgp-secret-key-id").toString();
    const QString plainName = get(".allow-plain").toString();
    // A text that matches no row gives the strictest choice, so a damaged value cannot allow
    // plain-text login.
    allowPlain = AllowPlainNever;
    for (const auto &row : allowPlainNames) {
        if (plainName == QLatin1String(row.name))
            allowPlain = row.mode;
    }

    // In the order they were written (a0, a1, ...), whatever order the tree lists them in.
    QStringList cached = o->childOptionNames(key(base, ".roster-cache"), true, true);
    // Takes the digits after the last ".a": a name ending in ".roster-cache.a12" gives 12.
    // Compared as numbers, a2 comes before a10; compared as text, a10 would come first.
    const auto itemNumber = [](const QString &name) {
        return QStringView(name).mid(name.lastIndexOf(QLatin1String(".a")) + 2).toInt();
    };
    // A cache past the bound was written before there was one: the server's roster will do.
    if (cached.size() > MaxCachedRosterItems)
        cached.clear();
    std::sort(cached.begin(), cached.end(),
        [&](const QString &a, const QString &b) { return itemNumber(a) < itemNumber(b); });
    for (const QString &child : std::as_const(cached)) {
        XMPP::RosterItem item(XMPP::Jid(o->getOption(child + QStringLiteral(".jid")).toString()));
        item.setName(o->getOption(child + QStringLiteral(".name")).toString());
        XMPP::Subscription subscription;
        subscription.fromString(o->getOption(child + QStringLiteral(".subscription")).toString());
        item.setSubscription(subscription);
        item.setAsk(o->getOption(child + QStringLiteral(".ask")).toString());
        item.setGroups(o->getOption(child + QStringLiteral(".groups")).toStringList());
        roster.append(item);
    }

    groupState.clear();
    const QString groupMap = key(base, ".group-state");
    for (const QVariant &groupKey : o->mapKeyList(groupMap)) {
        // The map's key is the group name, while the lookup gives the path under which the values
        // of that group are stored. A key without an entry is skipped.
        const std::optional<QString> entry = o->mapLookup(groupMap, groupKey);
        if (!entry)
            continue;
        GroupData data;
        data.open = o->getOption(*entry + QStringLiteral(".open")).toBool();
        data.rank = o->getOption(*entry + QStringLiteral(".rank")).toInt();
        groupState.insert(groupKey.toString(), data);
    }

    proxyId = get(".proxy-id").toString();
    pgpKeyBindings.fromOptions(o, key(base, ".pgp-key-bindings"));
    pgpEnabledChats = get(".pgp-enabled-chats").toStringList();
    pgpDisabledChats = get(".pgp-disabled-chats").toStringList();
    bytestreamsProxy = XMPP::Jid(get(".bytestreams-proxy").toString());
    ibbOnly = get(".ibb-only").toBool();

    // With a stored list, a stored host is taken as it is, even when empty. Without the list, the
    // built-in one stays and only a host that is not empty replaces the default.
    if (has(".stun-hosts")) {
        stunHosts = get(".stun-hosts").toStringList();
        if (has(".stun-host"))
            stunHost = get(".stun-host").toString();
    } else {
        const QString legacyHost = get(".stun-host").toString();
        if (!legacyHost.isEmpty())
            stunHost = legacyHost;
    }
    if (has(".stun-username"))
        stunUsername = get(".stun-username").toString();
    if (has(".stun-password"))
        stunPassword = get(".stun-password").toString();
    // Checked after the read, so the bit is set only when a TURN password really was stored.
    if (!stunPassword.isEmpty())
        secretsInFile |= FileTurnPassword;
    stunOnlyMyTurn = getOr(".stun-onlymyturn", false).toBool();

    if (has(".tls")) {
        tlsOverrideCertificate = get(".tls.override-certificate").toByteArray();
        tlsOverrideDomain = get(".tls.override-domain").toString();
    }

    alwaysVisibleContacts = get(".always-visible-contacts").toStringList();
    mucBookmarks = get(".muc-bookmarks").toStringList();
    mucBookmarksIgnore = get(".muc-bookmarks-ignore").toStringList();
}

// Writes the account under base, or under optionsBase when base is empty. It is not const because
// it also drops the state of groups that are no longer in use.
void UserAccount::toOptions(OptionsTree *o, QString base)
{
    if (base.isEmpty())
        base = optionsBase;
    // Clearing first removes roster entries and secrets of the previous save. Each value that
    // should survive must therefore be written below.
    o->removeOption(base, true);
    const auto set = [&](const char *relative, const QVariant &value) {
        o->setOption(key(base, relative), value);
    };

    set(".enabled", enabled);
    set(".auto", autoLogin);
    set(".keep-alive", keepAlive);
    set(".enable-sm", enableSm);
    set(".use-proxy-for-upload", useProxyForUpload);
    set(".compress", compress);
    set(".require-mutual-auth", requireMutualAuth);
    set(".automatic-resource", automaticResource);
    set(".priority-depends-on-status", priorityDependsOnStatus);
    set(".ignore-global-actions", ignoreGlobalActions);
    set(".log", log);
    set(".reconn", reconnect);
    set(".connect-after-sleep", connectAfterSleep);
    set(".auto-same-status", autoSameStatus);
    set(".ignore-SSL-warnings", ignoreSslWarnings);
    set(".id", id);
    set(".name", name);
    set(".jid", jid);
    set(".custom-auth.use", customAuth);
    set(".custom-auth.authid", authId);
    set(".custom-auth.realm", realm);
    set(".scram.store-salted-password", storeSaltedPassword);
    // Secrets the file held stay until the keychain has them; without the keychain the
    // file is where a kept password lives. The scrambling only keeps it from being read
    // at a glance: what protects it is that the file is the user's alone.
    if (!saltedPassword.isEmpty() && (secretsInFile & FileSaltedPassword))
        set(".scram.salted-password", saltedPassword);
    // With the keychain off, a kept password is written. With it on, the password is written only
    // while its bit is set; once the bit is clear it is left out, and the clearing above has
    // already removed the old copy.
    if (keepPassword && !password.isEmpty() && (!isKeychainEnabled() || (secretsInFile & FilePassword)))
        set(".password", encodePassword(password, jid));

    set(".use-host", useHost);
    set(".security-level", securityLevel);
    set(".ssl", sslModeName(ssl));
    set(".host", host);
    set(".port", int(port));
    set(".resource", resource);
    set(".priority", priority);
    set(".pgp-secret-key-id", pgpSecretKeyId.isNull() ? QStringLiteral("") : pgpSecretKeyId);
    set(".allow-plain", allowPlainName(allowPlain));

    // These groups are kept even when no contact names them. For an account called "Default" the
    // first is "/\/Default\/\"; the other two depend on the language in use, as they are
    // translated.
    QSet<QString> keptGroups = { QStringLiteral("/\\/") + name + QStringLiteral("\\/\\"),
        QCoreApplication::translate("ContactProfile", "General"),
        QCoreApplication::translate("ContactProfile", "Agents/Transports") };
    // Past the bound no contact is cached, yet the loop still runs to collect the group names.
    // Leaving it early would make the pruning below forget the state of groups that are in use.
    const bool cacheRoster = roster.size() <= MaxCachedRosterItems;
    for (int i = 0; i < roster.size(); ++i) {
        const XMPP::RosterItem &item = roster.at(i);
        for (const QString &group : item.groups())
            keptGroups.insert(group);
        if (!cacheRoster)
            continue;
        // The index gives a0, a1 and so on, the numbers by which fromOptions() restores the order.
        const QString itemBase = base + QStringLiteral(".roster-cache.a") + QString::number(i);
        o->setOption(itemBase + QStringLiteral(".jid"), item.jid().full());
        o->setOption(itemBase + QStringLiteral(".name"), item.name());
        o->setOption(itemBase + QStringLiteral(".subscription"), item.subscription().toString());
        o->setOption(itemBase + QStringLiteral(".ask"), item.ask());
        o->setOption(itemBase + QStringLiteral(".groups"), item.groups());
    }

    for (auto it = groupState.begin(); it != groupState.end();) {
        if (keptGroups.contains(it.key()))
            ++it;
        else
            it = groupState.erase(it);
    }
    for (auto it = groupState.cbegin(); it != groupState.cend(); ++it) {
        // Group names are free text, so they are stored as map keys instead of being made part of
        // an option path; mapPut() gives the path for the values.
        const QString entry = o->mapPut(key(base, ".group-state"), it.key());
        o->setOption(entry + QStringLiteral(".open"), it->open);
        o->setOption(entry + QStringLiteral(".rank"), it->rank);
    }

    set(".proxy-id", proxyId);
    pgpKeyBindings.toOptions(o, key(base, ".pgp-key-bindings"));

    set(".pgp-enabled-chats", pgpEnabledChats);
    set(".pgp-disabled-chats", pgpDisabledChats);
    set(".bytestreams-proxy", bytestreamsProxy.full());
    set(".ibb-only", ibbOnly);
    set(".stun-hosts", stunHosts);
    set(".stun-host", stunHost);
    set(".stun-username", stunUsername);
    if (!stunPassword.isEmpty() && (secretsInFile & FileTurnPassword))
        set(".stun-password", stunPassword);
    set(".stun-onlymyturn", stunOnlyMyTurn);
    set(".tls.override-certificate", tlsOverrideCertificate);
    set(".tls.override-domain", tlsOverrideDomain);

    // The resolved base is passed on, since it may differ from optionsBase.
    saveLastStatus(o, base);

    set(".always-visible-contacts", alwaysVisibleContacts);
    set(".muc-bookmarks", mucBookmarks);
    set(".muc-bookmarks-ignore", mucBookmarksIgnore);
}

// Can be called by itself when only the status has changed, as it touches nothing but its own
// options. An empty base means optionsBase.
void UserAccount::saveLastStatus(OptionsTree *o, QString base) const
{
    if (base.isEmpty())
        base = optionsBase;
    o->setOption(key(base, ".last-status"), lastStatus.typeString());
    o->setOption(key(base, ".last-status-message"), lastStatus.status());
    o->setOption(key(base, ".last-with-priority"), lastStatusWithPriority);
    // The priority is stored only when it was set with the status. Otherwise an old value is
    // removed, and fromOptions() computes one from the account's current settings.
    if (lastStatusWithPriority)
        o->setOption(key(base, ".last-priority"), lastStatus.priority());
    else
        o->removeOption(key(base, ".last-priority"));
}

// A fixed account priority wins over the status. If the status decides, an unavailable one gives
// 0, and otherwise its type selects a global option: "away" reads
// "options.status.default-priority.away".
int UserAccount::defaultPriority(const XMPP::Status &status) const
{
    if (!priorityDependsOnStatus)
        return priority;
    if (!status.isAvailable())
        return 0;
    return KivOptions::instance()
        ->getOption(QStringLiteral("options.status.default-priority.") + status.typeString())
        .toInt();
}
