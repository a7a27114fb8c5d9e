/*
 * Negotiates file transfers, with one task for each side. JT_FT sends an offer naming the file and
 * the possible stream methods, then takes the chosen method and range from the reply. JT_PushFT
 * turns incoming offers into FTRequest objects and emits them; the answer is sent later through
 * sendAccept() or respondError(). The file's bytes do not pass through here: both sides only agree
 * on the stream id, the method and the part of the file wanted.
 */
#include "jt_filetransfer.h"

#include "s5bprotocol.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

namespace {

const QString siOfferNS = QStringLiteral("http://jabber.org/protocol/si");
const QString siProfileNS = QStringLiteral("http://jabber.org/protocol/si/profile/file-transfer");
const QString siFeatureNegNS = QStringLiteral("http://jabber.org/protocol/feature-neg");
const QString siXDataNS = QStringLiteral("jabber:x:data");

// Finds the first match at any depth below the element, in document order. A null input or no
// match gives a null element, so calls can be nested without a test at each step.
QDomElement siFirstDescendant(const QDomElement &e, const QString &ns, const QString &name)
{
    if (e.isNull())
        return QDomElement();
    return e.elementsByTagNameNS(ns, name).item(0).toElement();
}

// Digits only: no sign, no blanks, nothing a lenient number parser would let through.
bool siParseCount(const QString &text, qint64 *value)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // Digits alone can still overflow: 9223372036854775807 is accepted, while 9223372036854775808
    // fails here.
    bool ok = false;
    *value = text.toLongLong(&ok, 10);
    return ok;
}

// The offer's MD5 digest: 32 hex digits. Anything else means no digest to check against,
// not a broken offer.
Hash siOfferedDigest(const QString &text)
{
    const QString hex = text.trimmed();
    // The length is checked before decoding because fromHex() skips invalid characters instead of
    // reporting them.
    if (hex.size() != 32)
        return Hash();
    for (const QChar c : hex) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return Hash();
    }
    Hash digest;
    digest.setType(Hash::Md5);
    digest.setData(QByteArray::fromHex(hex.toLatin1()));
    return digest;
}

QString siLastPathComponent(const QString &name)
{
    // Both separators count, whatever the sender's platform: "docs/a\b.txt" gives "b.txt". With
    // neither, the cut is -1 and the whole name is kept; "docs/" gives an empty name.
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}

// The stream-method field of a feature element, or a null element.
QDomElement siStreamMethodField(const QDomElement &si)
{
    // If any of the nested elements is missing, the null element passes down the chain to the
    // caller.
    const QDomElement feature = siFirstDescendant(si, siFeatureNegNS, QStringLiteral("feature"));
    const QDomElement x = siFirstDescendant(feature, siXDataNS, QStringLiteral("x"));
    return siFirstDescendant(x, siXDataNS, QStringLiteral("field"));
}

} // namespace

class JT_FT::Private {
public:
    QDomElement iq;
    Jid to;
    // The size and methods offered are remembered so that take() can check the reply against them.
    qint64 size = 0;
    qint64 rangeOffset = 0;
    qint64 rangeLength = 0;
    QString streamType;
    QStringList streamTypes;
};

JT_FT::JT_FT(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

JT_FT::~JT_FT()
{
    delete d;
}

void JT_FT::offer(const Jid &to, const QString &sid, const QString &fname, qint64 size, const QString &desc,
    const QStringList &streamTypes, const Thumbnail &thumbnail)
{
    QDomDocument &dd = *doc();
    QDomElement iq = createIQ(dd, QStringLiteral("set"), to, id());
    QDomElement si = dd.createElementNS(siOfferNS, QStringLiteral("si"));
    // This is the stream's id, separate from the iq id that pairs the reply with this request.
    si.setAttribute(QStringLiteral("id"), sid);
    si.setAttribute(QStringLiteral("profile"), siProfileNS);
    iq.appendChild(si);

    QDomElement file = dd.createElementNS(siProfileNS, QStringLiteral("file"));
    file.setAttribute(QStringLiteral("name"), fname);
    file.setAttribute(QStringLiteral("size"), QString::number(size));
    if (!desc.isEmpty())
        file.appendChild(textTagNS(dd, siProfileNS, QStringLiteral("desc"), desc));
    // An empty range element tells the receiver that it may ask for a part of the file; JT_PushFT
    // reads it as rangeSupported.
    file.appendChild(dd.createElementNS(siProfileNS, QStringLiteral("range")));
    if (!thumbnail.data.isEmpty()) {
        // The offer carries only a cid: address. The image itself goes into the session's
        // bits-of-binary store, from which the receiver can request it. The address is set on a
        // copy, as the caller's thumbnail is const.
        Thumbnail announced = thumbnail;
        const BoBData item = client()->bobManager()->append(thumbnail.data, thumbnail.mimeType, 0);
        announced.uri = QUrl(QStringLiteral("cid:") + item.cid());
        file.appendChild(announced.toXml(&dd));
    }
    si.appendChild(file);

    QDomElement feature = dd.createElementNS(siFeatureNegNS, QStringLiteral("feature"));
    QDomElement x = dd.createElementNS(siXDataNS, QStringLiteral("x"));
    x.setAttribute(QStringLiteral("type"), QStringLiteral("form"));
    QDomElement field = dd.createElementNS(siXDataNS, QStringLiteral("field"));
    field.setAttribute(QStringLiteral("var"), QStringLiteral("stream-method"));
    field.setAttribute(QStringLiteral("type"), QStringLiteral("list-single"));
    // One option per method, in the caller's order; the receiver picks one of them.
    for (const QString &method : streamTypes) {
        QDomElement option = dd.createElementNS(siXDataNS, QStringLiteral("option"));
        option.appendChild(textTagNS(dd, siXDataNS, QStringLiteral("value"), method));
        field.appendChild(option);
    }
    x.appendChild(field);
    feature.appendChild(x);
    si.appendChild(feature);

    d->iq = iq;
    d->to = to;
    d->size = size;
    d->streamTypes = streamTypes;
}

void JT_FT::sendFile()
{
    go(true);
}

qint64 JT_FT::rangeOffset() const
{
    return d->rangeOffset;
}

qint64 JT_FT::rangeLength() const
{
    return d->rangeLength;
}

QString JT_FT::streamType() const
{
    return d->streamType;
}

void JT_FT::onGo()
{
    // Sends what offer() built, so offer() must have been called before the task starts.
    send(d->iq);
}

bool JT_FT::takesMessages() const
{
    return false;
}

bool JT_FT::take(const QDomElement &x)
{
    if (!isReplyFor(x, d->to, id()))
        return false;

    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }

    const QDomElement si = x.firstChildElement();
    if (si.tagName() != QLatin1String("si") || si.namespaceURI() != siOfferNS) {
        setError(900, QString());
        return true;
    }

    // Without a range both stay 0: start at the beginning, with no length given.
    qint64 offset = 0;
    qint64 length = 0;
    const QDomElement range = siFirstDescendant(
        siFirstDescendant(si, siProfileNS, QStringLiteral("file")), siProfileNS, QStringLiteral("range"));
    if (!range.isNull()) {
        // Each attribute is optional, but one that is present must be a plain number, otherwise
        // the whole reply is rejected.
        if ((range.hasAttribute(QStringLiteral("offset"))
                && !siParseCount(range.attribute(QStringLiteral("offset")), &offset))
            || (range.hasAttribute(QStringLiteral("length"))
                && !siParseCount(range.attribute(QStringLiteral("length")), &length))) {
            setError(900, QString());
            return true;
        }
    }
    // The first test keeps the subtraction from going negative, and subtracting avoids the
    // overflow that offset + length could cause. For a size of 1000 and an offset of 400, a length
    // of 600 passes and 601 is refused.
    if (offset > d->size || length > d->size - offset) {
        setError(900, QString());
        return true;
    }

    QString method;
    const QDomElement feature = siFirstDescendant(si, siFeatureNegNS, QStringLiteral("feature"));
    const QDomElement form = siFirstDescendant(feature, siXDataNS, QStringLiteral("x"));
    // Only a submitted form holds a choice; with any other type the method stays empty and the
    // reply does not complete the offer.
    if (form.attribute(QStringLiteral("type")) == QLatin1String("submit")) {
        const QDomElement field = siFirstDescendant(form, siXDataNS, QStringLiteral("field"));
        if (field.attribute(QStringLiteral("var")) == QLatin1String("stream-method"))
            method = tagContent(siFirstDescendant(field, siXDataNS, QStringLiteral("value")));
    }

    // A method that was never offered is no answer; the offer then runs out of time.
    if (!method.isEmpty() && d->streamTypes.contains(method)) {
        // Stored together only after all checks, so the getters keep their defaults unless the
        // task succeeds.
        d->rangeOffset = offset;
        d->rangeLength = length;
        d->streamType = method;
        setSuccess();
    }
    return true;
}

JT_PushFT::JT_PushFT(Task *parent)
    : Task(parent)
{
}

JT_PushFT::~JT_PushFT() = default;

bool JT_PushFT::takesMessages() const
{
    return false;
}

void JT_PushFT::sendAccept(
    const Jid &to, const QString &id, qint64 rangeOffset, qint64 rangeLength, const QString &streamType)
{
    QDomDocument &dd = *doc();
    // The id must be that of the offer's iq (FTRequest::iq_id), not the stream id in
    // FTRequest::id, or the sender cannot match the reply.
    QDomElement iq = createIQ(dd, QStringLiteral("result"), to, id);
    QDomElement si = dd.createElementNS(siOfferNS, QStringLiteral("si"));
    // When both are 0 the whole file is wanted and no file element is sent. With offset 400 and
    // length 0 the range carries only the offset, and JT_FT::take() then reads the length as 0.
    if (rangeOffset != 0 || rangeLength != 0) {
        QDomElement file = dd.createElementNS(siProfileNS, QStringLiteral("file"));
        QDomElement range = dd.createElementNS(siProfileNS, QStringLiteral("range"));
        if (rangeOffset > 0)
            range.setAttribute(QStringLiteral("offset"), QString::number(rangeOffset));
        if (rangeLength > 0)
            range.setAttribute(QStringLiteral("length"), QString::number(rangeLength));
        file.appendChild(range);
        si.appendChild(file);
    }
    QDomElement feature = dd.createElementNS(siFeatureNegNS, QStringLiteral("feature"));
    QDomElement x = dd.createElementNS(siXDataNS, QStringLiteral("x"));
    // JT_FT::take() looks for a choice only in a form of this type.
    x.setAttribute(QStringLiteral("type"), QStringLiteral("submit"));
    QDomElement field = dd.createElementNS(siXDataNS, QStringLiteral("field"));
    field.setAttribute(QStringLiteral("var"), QStringLiteral("stream-method"));
    field.appendChild(textTagNS(dd, siXDataNS, QStringLiteral("value"), streamType));
    x.appendChild(field);
    feature.appendChild(x);
    si.appendChild(feature);
    iq.appendChild(si);
    send(iq);
}

void JT_PushFT::respondError(const Jid &to, const QString &id, int condition, const QString &text)
{
    respondIqError(this, to, id, condition, text);
}

bool JT_PushFT::take(const QDomElement &x)
{
    if (x.tagName() != QLatin1String("iq") || x.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    const QDomElement si = x.firstChildElement();
    // Stream offers for other profiles are left unhandled, without a reply.
    if (si.tagName() != QLatin1String("si") || si.namespaceURI() != siOfferNS
        || si.attribute(QStringLiteral("profile")) != siProfileNS)
        return false;

    const Jid from(x.attribute(QStringLiteral("from")));
    const QString iqId = x.attribute(QStringLiteral("id"));
    const QDomElement file = siFirstDescendant(si, siProfileNS, QStringLiteral("file"));
    if (file.isNull()) {
        // Silence would leave the sender waiting until its own time-out.
        respondError(from, iqId, Stanza::Error::BadRequest, QStringLiteral("No file offered"));
        return true;
    }

    // Only the last path component is kept, so a peer's name cannot point into another directory.
    // A missing name, or one ending in a separator, comes out empty and is refused.
    const QString name = siLastPathComponent(file.attribute(QStringLiteral("name")));
    if (name.isEmpty()) {
        respondError(from, iqId, Stanza::Error::BadRequest, QStringLiteral("Bad file name"));
        return true;
    }
    qint64 size = 0;
    // A missing size is refused too, since empty text is not a number; a size of 0 is accepted.
    if (!siParseCount(file.attribute(QStringLiteral("size")), &size)) {
        respondError(from, iqId, Stanza::Error::BadRequest, QStringLiteral("Bad file size"));
        return true;
    }

    FTRequest r;
    r.from = from;
    // Both ids are kept: this one addresses the answer, the other names the stream to be opened.
    r.iq_id = iqId;
    r.id = si.attribute(QStringLiteral("id"));
    r.fname = name;
    r.size = size;
    r.desc = tagContent(siFirstDescendant(file, siProfileNS, QStringLiteral("desc")));
    r.rangeSupported = !siFirstDescendant(file, siProfileNS, QStringLiteral("range")).isNull();

    // A missing or different field leaves the list of methods empty; the offer is still reported.
    const QDomElement field = siStreamMethodField(si);
    if (field.attribute(QStringLiteral("var")) == QLatin1String("stream-method")
        && field.attribute(QStringLiteral("type")) == QLatin1String("list-single")) {
        const QDomNodeList options = field.elementsByTagNameNS(siXDataNS, QStringLiteral("option"));
        for (int i = 0; i < options.count(); ++i) {
            const QDomElement value
                = siFirstDescendant(options.item(i).toElement(), siXDataNS, QStringLiteral("value"));
            // Options without a value element are skipped; the others keep the sender's order.
            if (!value.isNull())
                r.streamTypes.append(tagContent(value));
        }
    }
    r.thumbnail = Thumbnail(file.firstChildElement(QStringLiteral("thumbnail")));
    // A missing or malformed digest gives an empty hash and does not reject the offer.
    r.hash = siOfferedDigest(file.attribute(QStringLiteral("hash")));

    // No reply has been sent at this point: whoever handles the signal must answer with
    // sendAccept() or respondError(), using the request's from and iq_id.
    emit incoming(r);
    return true;
}

} // namespace XMPP
