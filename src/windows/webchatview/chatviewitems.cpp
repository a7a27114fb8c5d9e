/*
 * Turns chat entries into the variant maps that the page draws from, and their text into markup
 * the page can take. itemsFor is the main way in: it picks the keys for the entry's type, then
 * adds the time, the encryption state and, where a new day starts, a date line ahead of the entry.
 * Text goes through the sanitizer before icons are closed, and for messages shares are then
 * expanded using the shared file index. That index is either the object's own or the one installed
 * for the process. Message ids noted as encrypted while items are built are looked up again when a
 * receipt comes.
 */
#include "chatviewitems.h"

#include "avatarfactory.h"
#include "hash.h"
#include "xhtmlsanitizer.h"

#include <QtCore/QRegularExpression>

namespace {

// Hands out a reference to the pointer itself, so that install() and the destructor can change it
// through the same function that reads it. It is null until an index is installed.
const SharedFileIndex *&installedIndex()
{
    static const SharedFileIndex *index = nullptr;
    return index;
}

// A source id in its one written form, "algorithm+hexadecimal"; null for anything else, so
// nothing else a sender writes there reaches the page's markup, its element ids or the
// address the page loads the file from.
QString sourceIdOf(const QString &written)
{
    // Whole bytes are required, two digits each: "sha-1+0aFF" has the form, "sha-1+0aF" does not.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9-]+\\+(?:[0-9A-Fa-f]{2})+$"));
    if (!form.match(written).hasMatch())
        return QString();
    const XMPP::Hash hash = XMPP::Hash::from(written);
    if (!hash.isValid())
        return QString();
    // The id is rebuilt from the parsed bytes, not copied from the input. Since toHex() writes
    // lower case, digits sent as "0aFF" come out as "0aff", and both spellings look up the same
    // file.
    return hash.stringType() + QLatin1Char('+') + QString::fromLatin1(hash.data().toHex());
}

// The screened text writes attribute values with these references only; undone here so
// that the value is escaped exactly once on its way to the page.
QString unescapedAttribute(QString value)
{
    // The ampersand has to come last. A written "&amp;lt;" stands for the text "&lt;"; undoing
    // "&amp;" first would leave "&lt;" for the next step to turn into "<".
    value.replace(QLatin1String("&quot;"), QLatin1String("\""));
    value.replace(QLatin1String("&lt;"), QLatin1String("<"));
    value.replace(QLatin1String("&gt;"), QLatin1String(">"));
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

} // namespace

// Withdraws the index on destruction so that installed() does not return a dangling pointer. The
// comparison matters when another index has been installed since: destroying the older one must
// leave the newer in place.
SharedFileIndex::~SharedFileIndex()
{
    if (installedIndex() == this)
        installedIndex() = nullptr;
}

// Stores the pointer without taking ownership; the caller keeps the index alive. Passing null
// uninstalls the present one.
void SharedFileIndex::install(const SharedFileIndex *index)
{
    installedIndex() = index;
}

const SharedFileIndex *SharedFileIndex::installed()
{
    return installedIndex();
}

// An index set on this object wins over the installed one. The result is null when neither exists,
// so callers have to test it.
const SharedFileIndex *ChatViewItems::files() const
{
    return sharedFiles ? sharedFiles : SharedFileIndex::installed();
}

// Gives a relative address with the hash in hexadecimal: the bytes 01 ab become "kiv/avatar/01ab".
// An empty hash gives a null string instead of a bare prefix that names no picture.
QString ChatViewItems::avatarAddress(const QByteArray &hash)
{
    if (hash.isEmpty())
        return QString();
    return QStringLiteral("kiv/avatar/") + QString::fromLatin1(hash.toHex());
}

// HTML ignores the closing slash on an element it does not know, so "<icon name="a"/>b" would put
// the "b" inside the icon. Adding an end tag right after the start tag keeps the following text
// outside it.
QString ChatViewItems::closeIcons(const QString &html)
{
    static const QRegularExpression icon(QStringLiteral("(<icon [^>]+>)"));
    QString out = html;
    out.replace(icon, QStringLiteral("\\1</icon>"));
    return out;
}

// Replaces each share element with one carrying the file's type and, for audio, its amplitudes.
// The pattern expects the id first, double quotes and a closing slash, so the text has to come in
// the sanitizer's form. Text between the matches is copied unchanged.
QString ChatViewItems::expandShares(const QString &html) const
{
    static const QRegularExpression share(QStringLiteral("<share id=\"([^\"]+)\"(?: +text=\"([^\"]+)\")?/>"));
    QString out;
    qsizetype last = 0;
    auto it = share.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        // A malformed id gives a null string, and the index is then not asked. With no index or no
        // known file the share is left out of the output altogether, its text included.
        const QString sourceId = sourceIdOf(m.captured(1));
        const SharedFileIndex *index = files();
        const std::optional<SharedFileFacts> facts = index && !sourceId.isNull() ? index->find(sourceId) : std::nullopt;
        if (!facts)
            continue;
        // Values are escaped here, once. Both go into one arg() call, so a "%1" inside a value is
        // not taken for a placeholder.
        auto attribute = [](const QString &name, const QString &value) {
            return QStringLiteral(" %1=\"%2\"").arg(name, value.toHtmlEscaped());
        };
        QString attributes = attribute(QStringLiteral("id"), sourceId)
            + attribute(QStringLiteral("text"), unescapedAttribute(m.captured(2)))
            + attribute(QStringLiteral("type"), facts->mimeType);
        // Each amplitude byte is scaled from 0–255 to a percentage, cut to a whole number: 128 /
        // 2.55 is 50.19 and gives 50. The cast to quint8 is needed where char is signed, since 128
        // would otherwise be read as -128.
        const QByteArray amplitudes = facts->metaData.value(QStringLiteral("amplitudes")).toByteArray();
        if (facts->mimeType.startsWith(QLatin1String("audio/")) && !amplitudes.isEmpty()) {
            QStringList values;
            values.reserve(amplitudes.size());
            for (const char byte : amplitudes)
                values.append(QString::number(int(quint8(byte) / 2.55)));
            attributes += attribute(QStringLiteral("amplitudes"), values.join(QLatin1Char(',')));
        }
        out += QStringLiteral("<share%1></share>").arg(attributes);
    }
    out += QStringView(html).mid(last);
    return out;
}

// The sanitizer has to run first, on what the sender wrote. The share elements are put in
// afterwards with attributes escaped on the way, so they do not pass through it again.
QString ChatViewItems::messageText(const QString &formatted) const
{
    return expandShares(closeIcons(XhtmlSanitizer::sanitize(formatted)));
}

QVariantMap ChatViewItems::typedItem(const QString &type)
{
    return { { QStringLiteral("type"), type } };
}

// A receipt carries no encryption state of its own; it is looked up among the ids that itemsFor
// and encryptedItem recorded.
QVariantMap ChatViewItems::receiptItem(const QString &messageId) const
{
    return { { QStringLiteral("type"), QStringLiteral("receipt") }, { QStringLiteral("id"), messageId },
        { QStringLiteral("encrypted"), encryptedIds.contains(messageId) } };
}

// Also records the id, so that a later receiptItem for the same message reports it as encrypted.
QVariantMap ChatViewItems::encryptedItem(const QString &messageId)
{
    encryptedIds.insert(messageId);
    return { { QStringLiteral("type"), QStringLiteral("encryption") }, { QStringLiteral("id"), messageId },
        { QStringLiteral("encrypted"), true } };
}

// The page knows an occupant by nick, which is the resource of the room address.
QVariantMap ChatViewItems::participantAvatarItem(const XMPP::Jid &occupant) const
{
    return { { QStringLiteral("type"), QStringLiteral("avatar") }, { QStringLiteral("sender"), occupant.resource() },
        { QStringLiteral("avatar"), avatarAddress(AvatarFactory::avatarHashes(occupant).first) } };
}

// The keys shared by status, join and part lines. The status message gets its icons closed but no
// shares expanded, unlike the text of a message.
QVariantMap ChatViewItems::statusKeys(const ChatViewEntry &entry) const
{
    return { { QStringLiteral("sender"), entry.nick }, { QStringLiteral("status"), entry.status },
        { QStringLiteral("priority"), entry.priority },
        { QStringLiteral("message"), closeIcons(XhtmlSanitizer::sanitize(entry.text)) },
        { QStringLiteral("usertext"), XhtmlSanitizer::sanitize(entry.formattedUserText()) },
        { QStringLiteral("nostatus"), entry.flags.testFlag(ChatViewEntry::NoStatus) } };
}

// Not a plain conversion: updateReactions is given the sender's set first, and the rows are built
// from the details it returns. The "base" key is present only when a row has one, so the page has
// to cope without it.
QVariantMap ChatViewItems::reactionsItem(
    const QString &senderKey, const QString &messageId, const QSet<QString> &reactions)
{
    QVariantList rows;
    const QList<ReactionDetails> details = updateReactions(senderKey, messageId, reactions);
    for (const ReactionDetails &row : details) {
        QVariantMap map { { QStringLiteral("text"), row.text }, { QStringLiteral("nicks"), row.nicks } };
        if (!row.base.isEmpty())
            map.insert(QStringLiteral("base"), row.base);
        rows.append(map);
    }
    return { { QStringLiteral("type"), QStringLiteral("reactions") }, { QStringLiteral("sender"), senderKey },
        { QStringLiteral("messageid"), messageId }, { QStringLiteral("reactions"), rows } };
}

// Reactions and sent-again notes return early, as single items without time, encryption state or
// date line. Other entries fill their own keys in the switch and share the steps after it.
QList<QVariantMap> ChatViewItems::itemsFor(const ChatViewEntry &entry)
{
    const bool local = entry.flags.testFlag(ChatViewEntry::Local);
    if (entry.type == ChatViewEntry::Reactions) {
        // In a one-to-one chat the two sides are keyed "l" and "r"; ChatViewJSObject::react uses
        // the same "l" for the user's own clicks, so the two must stay equal.
        const QString sender = isMuc ? entry.nick : (local ? QStringLiteral("l") : QStringLiteral("r"));
        return { reactionsItem(sender, entry.reactionsTarget, entry.reactionSet) };
    }
    if (entry.type == ChatViewEntry::MessageSentAgain) {
        return { { { QStringLiteral("type"), QStringLiteral("sentagain") }, { QStringLiteral("id"), entry.messageId },
            { QStringLiteral("local"), true }, { QStringLiteral("sender"), entry.nick },
            { QStringLiteral("note"), ChatViewEntry::sentAgainNote() } } };
    }

    QVariantMap item;
    switch (entry.type) {
    case ChatViewEntry::Message: {
        // The note is added after sanitizing, so its own span and style reach the page as written;
        // its text is escaped separately.
        QString text = messageText(entry.formattedText());
        if (local && entry.flags.testFlag(ChatViewEntry::SentAgain))
            text += QStringLiteral("<span class=\"kiv-sent-again\" style=\"font-size: smaller; opacity: 0.7\"> (")
                + ChatViewEntry::sentAgainNote().toHtmlEscaped() + QStringLiteral(")</span>");
        item.insert(QStringLiteral("message"), text);
        item.insert(QStringLiteral("emote"), entry.flags.testFlag(ChatViewEntry::Emote));
        item.insert(QStringLiteral("local"), local);
        item.insert(QStringLiteral("sender"), entry.nick);
        item.insert(QStringLiteral("userid"), entry.userId);
        item.insert(QStringLiteral("spooled"), entry.flags.testFlag(ChatViewEntry::Spooled));
        item.insert(QStringLiteral("id"), entry.messageId);
        if (isMuc)
            item.insert(QStringLiteral("alert"), entry.flags.testFlag(ChatViewEntry::Alert));
        else
            item.insert(QStringLiteral("awaitingReceipt"), entry.flags.testFlag(ChatViewEntry::AwaitingReceipt));
        // References are keyed by source id, so two files with the same id leave one entry, the
        // later. The "type" key is set after the metadata is copied and replaces one already
        // there.
        QVariantMap references;
        for (const FileSharingItem *file : entry.references) {
            const SharedFileIndex *index = files();
            const std::optional<SharedFileFacts> facts = file && index ? index->describe(file) : std::nullopt;
            // A file without a hash has no key to be found by.
            if (!facts || facts->sourceId.isEmpty())
                continue;
            QVariantMap meta = facts->metaData;
            meta.insert(QStringLiteral("type"), facts->mimeType);
            references.insert(facts->sourceId, meta);
        }
        if (!references.isEmpty())
            item.insert(QStringLiteral("references"), references);
        break;
    }
    case ChatViewEntry::System:
    case ChatViewEntry::Subject:
        item.insert(QStringLiteral("message"), closeIcons(XhtmlSanitizer::sanitize(entry.formattedText())));
        item.insert(QStringLiteral("usertext"), XhtmlSanitizer::sanitize(entry.formattedUserText()));
        break;
    case ChatViewEntry::Status:
        item = statusKeys(entry);
        break;
    case ChatViewEntry::MucJoin:
        item = statusKeys(entry);
        item.insert(
            QStringLiteral("avatar"), avatarAddress(AvatarFactory::avatarHashes(jid.withResource(entry.nick)).first));
        item.insert(QStringLiteral("nickcolor"), getMucNickColor(entry.nick, local));
        item.insert(QStringLiteral("nopartjoin"), entry.flags.testFlag(ChatViewEntry::NoPartJoin));
        break;
    case ChatViewEntry::MucPart:
        item = statusKeys(entry);
        item.insert(QStringLiteral("nopartjoin"), entry.flags.testFlag(ChatViewEntry::NoPartJoin));
        break;
    case ChatViewEntry::NickChange:
        item.insert(QStringLiteral("sender"), entry.nick);
        item.insert(QStringLiteral("newnick"), entry.userText);
        item.insert(QStringLiteral("message"), closeIcons(XhtmlSanitizer::sanitize(entry.text)));
        break;
    case ChatViewEntry::Urls: {
        QVariantMap urls;
        for (auto it = entry.urlMap.cbegin(); it != entry.urlMap.cend(); ++it)
            urls.insert(it.key(), it.value());
        item.insert(QStringLiteral("urls"), urls);
        break;
    }
    case ChatViewEntry::MessageRetraction:
        item.insert(QStringLiteral("targetid"), entry.retractionTarget);
        break;
    default:
        break;
    }

    QList<QVariantMap> items;
    const QString typeName = ChatViewEntry::typeName(entry.type);
    item.insert(QStringLiteral("time"), entry.time);
    item.insert(QStringLiteral("type"), typeName);
    // The order of the test matters: updateLastMessageTime is not called for entries that cannot
    // start a day. The date item is appended first so that it stands above the entry.
    if (startsADay(entry) && updateLastMessageTime(entry.time)) {
        items.append({ { QStringLiteral("type"), QStringLiteral("message") },
            { QStringLiteral("mtype"), QStringLiteral("lastDate") }, { QStringLiteral("date"), entry.time } });
    }
    // A message says for itself how it went; other lines follow the window.
    const bool message = entry.type == ChatViewEntry::Message;
    const bool encrypted = message ? entry.flags.testFlag(ChatViewEntry::Encrypted) : encryptionEnabled;
    // Remembers the user's own encrypted messages for receiptItem. An empty id is skipped, as it
    // could not tell one message from another.
    if (message && encrypted && entry.flags.testFlag(ChatViewEntry::Local) && !entry.messageId.isEmpty())
        encryptedIds.insert(entry.messageId);
    item.insert(QStringLiteral("encrypted"), encrypted);
    // A correction goes out as "replace" with the id it replaces. Otherwise the entry's type name
    // moves to "mtype" and "type" becomes "message"; a retraction keeps its type name in "type"
    // and gets no "mtype".
    if (!entry.replaceId.isEmpty()) {
        item.insert(QStringLiteral("type"), QStringLiteral("replace"));
        item.insert(QStringLiteral("replaceId"), entry.replaceId);
    } else if (entry.type != ChatViewEntry::MessageRetraction) {
        item.insert(QStringLiteral("mtype"), typeName);
        item.insert(QStringLiteral("type"), QStringLiteral("message"));
    }
    items.append(item);
    return items;
}
