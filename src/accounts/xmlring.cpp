#include "xmlring.h"

#include <QtCore/QRegularExpression>

XmlRing::XmlRing()
    : ring(capacity)
{
}

void XmlRing::append(Kind kind, const QString &text)
{
    Entry &entry = ring[writeIndex];
    entry.kind = kind;
    entry.time = QDateTime::currentDateTime();
    entry.text = redacted(text);
    writeIndex = (writeIndex + 1) % capacity;
}

QList<XmlRing::Entry> XmlRing::entries() const
{
    QList<Entry> result;
    for (int i = 0; i < capacity; ++i) {
        const Entry &entry = ring.at((writeIndex + i) % capacity);
        if (!entry.text.isEmpty())
            result.append(entry);
    }
    return result;
}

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
    if (!xml.contains(QLatin1String("auth"), Qt::CaseInsensitive)
        && !xml.contains(QLatin1String("response"), Qt::CaseInsensitive)
        && !xml.contains(QLatin1String("password"), Qt::CaseInsensitive)
        && !xml.contains(QLatin1String("digest"), Qt::CaseInsensitive))
        return xml;
    QString out = xml;
    out.replace(secretElement, QStringLiteral("\\1[hidden]\\4"));
    out.replace(unterminated, QStringLiteral("\\1[hidden]"));
    return out;
}
