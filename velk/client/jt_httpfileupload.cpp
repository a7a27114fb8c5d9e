/*
 * Asks an upload service for a slot, a pair of PUT and GET URLs, in one of two protocol versions.
 * request() builds the iq and stores addressee and version in Private; onGo() and take() do
 * nothing while that version is None, and take() reads the reply in the format of the stored
 * version. Reply headers pass through headerText() and isKeptHeader() before headers() hands them
 * out. redactedXml() stands apart from the exchange and masks credentials in XML text.
 */
#include "jt_httpfileupload.h"

#include "jid.h"
#include "xmlhelpers.h"

#include <QtCore/QRegularExpression>
#include <QtXml/QDomDocument>

namespace XMPP {

namespace {

const QString slotLegacyNS = QStringLiteral("urn:xmpp:http:upload");
const QString slotCurrentNS = QStringLiteral("urn:xmpp:http:upload:0");

// Line breaks in a header would let a service smuggle further headers into the PUT.
QString headerText(const QString &text)
{
    QString out = text.trimmed();
    out.remove(QLatin1Char('\n'));
    out.remove(QLatin1Char('\r'));
    return out;
}

bool isKeptHeader(const QString &name)
{
    // Case is ignored, so "authorization" passes as well. take() drops a header whose name is not
    // in this list.
    for (const char *kept : { "Authorization", "Cookie", "Expires" }) {
        if (name.compare(QLatin1String(kept), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void appendTextChild(
    QDomDocument *doc, QDomElement &parent, const QString &ns, const QString &name, const QString &text)
{
    QDomElement child = doc->createElementNS(ns, name);
    child.appendChild(doc->createTextNode(text));
    parent.appendChild(child);
}

} // namespace

class JT_HTTPFileUpload::Private {
public:
    Jid to;
    QDomElement iq;
    QString getUrl;
    QString putUrl;
    HttpHeaders headers;
    HttpUploadVersion version = HttpUploadVersion::None;
};

JT_HTTPFileUpload::JT_HTTPFileUpload(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_HTTPFileUpload::~JT_HTTPFileUpload()
{
    delete d;
}

void JT_HTTPFileUpload::request(
    const Jid &to, const QString &fileName, quint64 fileSize, const QString &mediaType, HttpUploadVersion version)
{
    // Any other version returns before anything is stored. On a fresh task the version then stays
    // None, so onGo() sends nothing and take() claims no stanza.
    if (version != HttpUploadVersion::Legacy && version != HttpUploadVersion::Current)
        return;
    d->iq = createIQ(*doc(), QStringLiteral("get"), to, id());
    const QString &ns = version == HttpUploadVersion::Current ? slotCurrentNS : slotLegacyNS;
    QDomElement req = doc()->createElementNS(ns, QStringLiteral("request"));
    // The current format carries the file data as attributes, the legacy one as child elements: a
    // size of 1024 becomes either a size attribute or a size child with the text 1024.
    if (version == HttpUploadVersion::Current) {
        req.setAttribute(QStringLiteral("filename"), fileName);
        req.setAttribute(QStringLiteral("size"), QString::number(fileSize));
        if (!mediaType.isEmpty())
            req.setAttribute(QStringLiteral("content-type"), mediaType);
    } else {
        appendTextChild(doc(), req, ns, QStringLiteral("filename"), fileName);
        appendTextChild(doc(), req, ns, QStringLiteral("size"), QString::number(fileSize));
        if (!mediaType.isEmpty())
            appendTextChild(doc(), req, ns, QStringLiteral("content-type"), mediaType);
    }
    d->iq.appendChild(req);
    d->to = to;
    d->version = version;
}

QString JT_HTTPFileUpload::url(UrlType type) const
{
    return type == GetUrl ? d->getUrl : d->putUrl;
}

HttpHeaders JT_HTTPFileUpload::headers() const
{
    return d->headers;
}

void JT_HTTPFileUpload::onGo()
{
    if (d->version != HttpUploadVersion::None)
        send(d->iq);
}

bool JT_HTTPFileUpload::take(const QDomElement &e)
{
    if (d->version == HttpUploadVersion::None || !isReplyFor(e, d->to, id()))
        return false;

    if (e.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(e);
        return true;
    }

    const QDomElement slot = e.firstChildElement(QStringLiteral("slot"));
    const QString &ns = d->version == HttpUploadVersion::Current ? slotCurrentNS : slotLegacyNS;
    // Compared with the namespace of the requested version, so a slot in the other format fails
    // here instead of being read with the wrong layout.
    if (slot.isNull() || slot.namespaceURI() != ns) {
        setError(2);
        return true;
    }
    const QDomElement get = slot.firstChildElement(QStringLiteral("get"));
    const QDomElement put = slot.firstChildElement(QStringLiteral("put"));
    if (d->version == HttpUploadVersion::Legacy) {
        d->getUrl = get.text();
        d->putUrl = put.text();
    } else {
        d->getUrl = get.attribute(QStringLiteral("url"));
        d->putUrl = put.attribute(QStringLiteral("url"));
        for (QDomElement h = put.firstChildElement(QStringLiteral("header")); !h.isNull();
             h = h.nextSiblingElement(QStringLiteral("header"))) {
            const QString name = headerText(h.attribute(QStringLiteral("name")));
            const QString value = headerText(h.text());
            // The name was cleaned before this test, so " Cookie " is kept as "Cookie". A header
            // whose value is empty after cleaning is skipped.
            if (!value.isEmpty() && isKeptHeader(name))
                d->headers.append({ name, value });
        }
    }
    // Covers both formats: a missing get or put element is a null element, whose text() and
    // attribute() give an empty string.
    if (d->getUrl.isEmpty() || d->putUrl.isEmpty()) {
        setError(2, QStringLiteral("Either `put` or `get` URL is missing in the server's reply."));
        return true;
    }
    setSuccess(0);
    return true;
}

QString JT_HTTPFileUpload::redactedXml(const QString &xml)
{
    if (!xml.contains(QLatin1String("urn:xmpp:http:upload")))
        return xml;
    // Group 1 is the whole opening tag and group 2 its quote character, so the name must close
    // with the quote it opened with. The text up to the next angle bracket is replaced: a Cookie
    // header with the text abc keeps its tag and reads [hidden].
    static const QRegularExpression secretHeader(
        QStringLiteral("(<header\\b[^>]*\\bname\\s*=\\s*(['\"])\\s*(?:authorization|cookie)\\s*\\2[^>]*>)[^<]*"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = xml;
    out.replace(secretHeader, QStringLiteral("\\1[hidden]"));
    return out;
}

} // namespace XMPP
