/*
 * Turns account JIDs into the text users type and read and back, and prepares other text for
 * addresses. With a domain set in options.account.domain, accountJidFromString() takes its text as
 * the part before the @ and accountJidText() leaves the domain out; with none set, both use whole
 * JIDs.
 */
#include "jidutil.h"

#include "kivoptions.h"

namespace {

QString hexDigits(char16_t value, int width)
{
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString defaultDomain()
{
    return KivOptions::instance()->getOption(QStringLiteral("options.account.domain"), QString()).toString();
}

XMPP::Jid accountJidFromString(const QString &text)
{
    const QString domain = defaultDomain();
    if (domain.isEmpty())
        return XMPP::Jid(text);
    return XMPP::Jid(text, domain, QString());
}

QString accountJidText(const XMPP::Jid &jid, bool withResource)
{
    if (defaultDomain().isEmpty())
        return withResource ? jid.full() : jid.bare();
    QString text = jid.node();
    if (withResource && !jid.resource().isEmpty())
        text += QLatin1Char('/') + jid.resource();
    return text;
}

// The backslash is escaped as well, so that an escape can be told from the same characters in the
// original. Example: < becomes \x3C.
QString escapeForAddress(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            escaped += QStringLiteral("\\x") + hexDigits(c.unicode(), 2);
        else
            escaped += c;
    }
    return escaped;
}

QString nickOrJid(const QString &nick, const QString &jidText)
{
    return nick.isEmpty() ? jidText : nick;
}

QString jidToString(const XMPP::Jid &jid, bool withResource)
{
    return withResource ? jid.full() : jid.bare();
}
