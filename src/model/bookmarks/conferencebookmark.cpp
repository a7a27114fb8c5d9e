/*
 * Converts a conference bookmark between its fields and its XML element. The four auto-join modes
 * shrink to a yes or no in XML, so a bookmark written and read back has only Always or Never, and
 * the caller has to lay the local modes over it again. Parts the reader does not know are taken in
 * fromXml() and put back by toXml().
 */
#include "conferencebookmark.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString jidAttribute = QStringLiteral("jid");
const QString nameAttribute = QStringLiteral("name");
const QString autoJoinAttribute = QStringLiteral("autojoin");
const QString nickTag = QStringLiteral("nick");
const QString passwordTag = QStringLiteral("password");

} // namespace

ConferenceBookmark::ConferenceBookmark(
    const QString &name, const XMPP::Jid &jid, AutoJoinMode autoJoin, const QString &nick, const QString &password)
    : m_name(name)
    , m_jid(jid)
    , m_autoJoin(autoJoin)
    , m_nick(nick)
    , m_password(password)
{
}

ConferenceBookmark::ConferenceBookmark(const QDomElement &element)
{
    fromXml(element);
}

// A bookmark with only a name or only a room address is not null.
bool ConferenceBookmark::isNull() const
{
    return m_name.isEmpty() && m_jid.full().isEmpty();
}

bool ConferenceBookmark::autoJoinsHere() const
{
    return m_autoJoin == Always || m_autoJoin == ThisComputerOnly;
}

const QStringList &ConferenceBookmark::autoJoinModeNames()
{
    // Must stay in the order of AutoJoinMode, as the mode is the index. The texts are translated
    // once, at the first call.
    static const QStringList names { tr("Never"), tr("Always"), tr("This computer only"), tr("Except this computer") };
    return names;
}

QDomElement ConferenceBookmark::toXml(QDomDocument &document) const
{
    QDomElement element = document.createElement(QStringLiteral("conference"));
    element.setAttribute(jidAttribute, m_jid.full());
    element.setAttribute(nameAttribute, m_name);
    // ThisComputerOnly is written without the attribute, like Never, so that other computers do
    // not join; ExceptThisComputer is written as true so that they still do.
    if (m_autoJoin == Always || m_autoJoin == ExceptThisComputer)
        element.setAttribute(autoJoinAttribute, QStringLiteral("true"));
    const auto addText = [&document, &element](const QString &tag, const QString &text) {
        if (text.isEmpty())
            return;
        QDomElement child = document.createElement(tag);
        child.appendChild(document.createTextNode(text));
        element.appendChild(child);
    };
    addText(nickTag, m_nick);
    addText(passwordTag, m_password);
    m_unknown.writeTo(element);
    return element;
}

void ConferenceBookmark::fromXml(const QDomElement &element)
{
    *this = ConferenceBookmark();
    m_jid = XMPP::Jid(element.attribute(jidAttribute));
    m_name = element.attribute(nameAttribute);
    const QString autoJoin = element.attribute(autoJoinAttribute);
    // Other clients write "1"; the value is otherwise read as strictly as it is written.
    m_autoJoin = autoJoin == QLatin1String("true") || autoJoin == QLatin1String("1") ? Always : Never;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == nickTag)
            m_nick = child.text();
        else if (child.tagName() == passwordTag)
            m_password = child.text();
    }
    // The names listed are those toXml() writes itself; without them the kept parts would
    // overwrite a changed field or add a second nick.
    m_unknown
        = UnknownXmlParts::of(element, { jidAttribute, nameAttribute, autoJoinAttribute }, { nickTag, passwordTag });
}

bool ConferenceBookmark::operator==(const ConferenceBookmark &other) const
{
    // Unlike the room lookups, this compares the resource of the address too.
    return m_name == other.m_name && m_jid.full() == other.m_jid.full() && m_autoJoin == other.m_autoJoin
        && m_nick == other.m_nick && m_password == other.m_password;
}
