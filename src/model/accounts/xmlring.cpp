#include "xmlring.h"

#include "client.h"

#include <QtCore/QRegularExpression>

XmlRing::XmlRing()
    : ring(capacity)
{
}

XmlRing::Line &XmlRing::next(Kind kind)
{
    Line &line = ring[writeIndex];
    line.kind = kind;
    line.msecs = QDateTime::currentMSecsSinceEpoch();
    writeIndex = (writeIndex + 1) % capacity;
    return line;
}

void XmlRing::append(Kind kind, const QString &text)
{
    Line &line = next(kind);
    line.text = redacted(text);
    line.read = XMPP::ParsedElement();
}

void XmlRing::appendRead(const XMPP::ParsedElement &element)
{
    Line &line = next(Incoming);
    line.text.clear();
    line.read = element;
}

QList<XmlRing::Entry> XmlRing::entries() const
{
    QList<Entry> result;
    for (int i = 0; i < capacity; ++i) {
        Line &line = ring[(writeIndex + i) % capacity];
        if (!line.read.isNull()) {
            line.text = redacted(XMPP::Client::printedIncoming(line.read));
            line.read = XMPP::ParsedElement();
        }
        if (!line.text.isEmpty())
            result.append({ line.kind, QDateTime::fromMSecsSinceEpoch(line.msecs), line.text });
    }
    return result;
}

namespace {

const char16_t *const secretNames[] = { u"auth", u"response", u"password", u"digest" };

// Whether a secret's element name may start at that position: an ASCII match of one of
// the names in any case, or anything beyond ASCII, which case folding might turn into one.
bool mayNameSecret(QStringView text)
{
    for (const char16_t *name : secretNames) {
        qsizetype i = 0;
        for (; name[i]; ++i) {
            if (i >= text.size())
                break;
            const char16_t c = text.at(i).unicode();
            if (c >= 0x80)
                return true;
            if ((c | 0x20) != name[i])
                break;
        }
        if (!name[i])
            return true;
    }
    return false;
}

bool endsPrefix(char16_t c)
{
    return c == u':' || c == u'<' || c == u'>' || c == u'/' || c == u'=' || c == u'"' || c == u'\''
        || QChar::isSpace(c);
}

// Whether any start tag might be one of the secret elements, with or without a prefix:
// nearly every line has none, and the expressions below need not run over it.
bool mayHoldSecret(QStringView xml)
{
    for (qsizetype at = xml.indexOf(u'<'); at >= 0; at = xml.indexOf(u'<', at + 1)) {
        const QStringView name = xml.mid(at + 1);
        if (mayNameSecret(name))
            return true;
        qsizetype colon = 0;
        while (colon < name.size() && !endsPrefix(name.at(colon).unicode()))
            ++colon;
        if (colon > 0 && colon < name.size() && name.at(colon) == u':' && mayNameSecret(name.mid(colon + 1)))
            return true;
    }
    return false;
}

} // namespace

QString XmlRing::redacted(const QString &xml)
{
    // Matches the element whatever its prefix; the payload up to the matching end tag is
    // replaced, an empty or self-closed element is left as it is.
    static const QRegularExpression secretElement(
        QStringLiteral(
            "(<(?:[\\w.-]+:)?(auth|response|password|digest)\\b[^>]*(?<!/)>)(.+?)(</(?:[\\w.-]+:)?\\2\\s*>)"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    // A line cut inside a secret element leaves no end tag to find: hide everything after it.
    static const QRegularExpression unterminated(
        QStringLiteral("(<(?:[\\w.-]+:)?(auth|response|password|digest)\\b[^>]*(?<!/)>)(?![\\s\\S]*</"
                       "(?:[\\w.-]+:)?\\2\\s*>)[\\s\\S]+$"),
        QRegularExpression::CaseInsensitiveOption);
    if (!mayHoldSecret(xml))
        return xml;
    QString out = xml;
    out.replace(secretElement, QStringLiteral("\\1[hidden]\\4"));
    out.replace(unterminated, QStringLiteral("\\1[hidden]"));
    return out;
}
