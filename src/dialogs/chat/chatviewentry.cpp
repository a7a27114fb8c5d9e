/*
 * Builds the entries a chat view shows and turns their stored text into display HTML. The
 * factories set the type first, because the text setters treat messages differently from other
 * types: only messages are checked for the emote command, and only their plain text gets links.
 * The text field holds HTML while userText holds plain text, so each has its own formatting
 * method. Emoticons and legacy markup are applied on reading, so stored text stays free of them.
 */
#include "chatviewentry.h"

#include "kivoptions.h"
#include "statustype.h"
#include "textformat.h"

#include <QtCore/QCoreApplication>

namespace {

// The trailing space is part of the match: "/me waves" is an emote, "/means" is not.
const QString emoteCommand = QStringLiteral("/me ");

QString tr(const char *text)
{
    // The class is not a QObject and has no tr() of its own, so the translation context is named
    // here.
    return QCoreApplication::translate("ChatViewEntry", text);
}

QString applyDisplayOptions(QString html)
{
    OptionsTree *options = KivOptions::instance();
    if (options->getOption(QStringLiteral("options.ui.emoticons.use-emoticons"), true).toBool())
        html = TextFormat::emoticonsToIcons(html);
    if (options->getOption(QStringLiteral("options.ui.chat.legacy-formatting"), true).toBool())
        html = TextFormat::applyLegacyMarkup(html);
    return html;
}

} // namespace

ChatViewEntry::ChatViewEntry(Type type)
    : type(type)
    , time(QDateTime::currentDateTime())
{
}

void ChatViewEntry::setPlainText(const QString &plain)
{
    // Empty input leaves both the text and the flags as they were.
    if (plain.isEmpty())
        return;
    // Sets or clears the flag, so reusing an entry for ordinary text does not leave it marked as
    // an emote.
    if (type == Message)
        flags.setFlag(Emote, plain.startsWith(emoteCommand));
    text = TextFormat::plainToRich(plain);
    if (type == Message)
        text = TextFormat::linkify(text);
}

void ChatViewEntry::setHtml(const QString &html)
{
    if (type == Message) {
        // The command is looked for in the trimmed plain text, so tags or spaces before it do not
        // hide it.
        const QString plain = TextFormat::richToPlain(html, true).trimmed();
        const bool emote = plain.startsWith(emoteCommand);
        flags.setFlag(Emote, emote);
        // An emote is shown from its words alone, so its markup goes.
        if (emote) {
            setPlainText(plain);
            return;
        }
    }
    text = html;
}

QString ChatViewEntry::formattedText() const
{
    QString html = text;
    if (type == Message && flags.testFlag(Emote)) {
        // The stored text keeps the command, and only this copy loses it. Just the first
        // occurrence goes, so a later "/me " in the sentence survives.
        const int at = int(html.indexOf(emoteCommand));
        if (at >= 0)
            html.remove(at, emoteCommand.size());
    }
    return applyDisplayOptions(html);
}

QString ChatViewEntry::formattedUserText() const
{
    if (userText.isEmpty())
        return QString();
    // Converting from plain text comes first, since the later steps work on HTML.
    return applyDisplayOptions(TextFormat::linkify(TextFormat::plainToRich(userText)));
}

QString ChatViewEntry::typeName(Type type)
{
    // Indexed by the enum's value, so the order must match it: MucPart is 6 and gives "part". A
    // new type needs a name here and, if it goes last, a new upper bound below.
    static const char *const names[] = { "message", "system", "status", "subject", "urls", "join", "part", "newnick",
        "ftreq", "ftfin", "reactions", "msgretract", "msgsentagain" };
    if (type < Message || type > MessageSentAgain)
        return QString();
    return QString::fromLatin1(names[type]);
}

ChatViewEntry ChatViewEntry::fromHtml(const QString &html, Type type)
{
    ChatViewEntry entry(type);
    entry.setHtml(html);
    return entry;
}

ChatViewEntry ChatViewEntry::fromPlainText(const QString &plain, Type type)
{
    ChatViewEntry entry(type);
    entry.setPlainText(plain);
    return entry;
}

ChatViewEntry ChatViewEntry::statusChange(const QString &nick, int status, const QString &statusText, int priority)
{
    ChatViewEntry entry(Status);
    // Passing both values to one arg() call replaces them in a single pass, so a nick that
    // contains "%2" is not filled in by mistake.
    entry.setPlainText(tr("%1 is now %2").arg(nick, statusName(status)));
    entry.nick = nick;
    entry.status = status;
    entry.priority = priority;
    entry.userText = statusText;
    return entry;
}

ChatViewEntry ChatViewEntry::mucJoin(
    const QString &nick, int status, const QString &text, const QString &statusText, int priority)
{
    ChatViewEntry entry(MucJoin);
    entry.setPlainText(text);
    entry.nick = nick;
    entry.status = status;
    entry.priority = priority;
    entry.userText = statusText;
    return entry;
}

ChatViewEntry ChatViewEntry::mucPart(const QString &nick, const QString &text, const QString &statusText)
{
    ChatViewEntry entry(MucPart);
    entry.setPlainText(text);
    entry.nick = nick;
    entry.userText = statusText;
    return entry;
}

ChatViewEntry ChatViewEntry::nickChange(const QString &oldNick, const QString &newNick)
{
    ChatViewEntry entry(NickChange);
    entry.setPlainText(tr("%1 is now known as %2").arg(oldNick, newNick));
    entry.nick = oldNick;
    // For a nick change userText carries the new nick, while nick keeps the old one.
    entry.userText = newNick;
    return entry;
}

ChatViewEntry ChatViewEntry::subject(const QString &subject, const QString &text)
{
    ChatViewEntry entry(Subject);
    // The line is escaped straight into text without going through setPlainText(). The subject
    // itself stays plain, and formattedUserText() converts it when it is shown.
    entry.text = TextFormat::escapeHtml(text);
    entry.userText = subject;
    return entry;
}

ChatViewEntry ChatViewEntry::urls(const QMap<QString, QString> &urls)
{
    ChatViewEntry entry(Urls);
    entry.urlMap = urls;
    return entry;
}

ChatViewEntry ChatViewEntry::reactions(
    const QString &nick, const XMPP::Reactions &reactions, const QSet<QString> &reactionSet)
{
    ChatViewEntry entry(Reactions);
    entry.nick = nick;
    entry.reactionsTarget = reactions.targetId;
    entry.reactionSet = reactionSet;
    return entry;
}

ChatViewEntry ChatViewEntry::retraction(const QString &targetId)
{
    ChatViewEntry entry(MessageRetraction);
    entry.retractionTarget = targetId;
    return entry;
}

ChatViewEntry ChatViewEntry::sentAgain(const QString &messageId, const QString &userId)
{
    ChatViewEntry entry(MessageSentAgain);
    entry.messageId = messageId;
    entry.userId = userId;
    entry.flags = Local | SentAgain;
    return entry;
}

QString ChatViewEntry::sentAgainNote()
{
    return tr("sent again");
}
