/*
 * Carries in-band bytestream requests in one of two roles, fixed by the serving flag at
 * construction. A serving task turns incoming open, data and close requests into signals, and
 * respondAck() or respondError() answers them with the id that the signal passed on. Otherwise the
 * task holds one request, built by request(), sendData() or close(), sends it in onGo() and
 * finishes in take() when the matching reply arrives.
 */
#include "jt_ibb.h"

#include "client.h"
#include "ibbdata.h"
#include "ibbmanager.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>

namespace XMPP {

class JT_IBB::Private {
public:
    QDomElement iq;
    int mode = 0; // 0 open request, 1 data or close request
    bool serving = false;
    Jid to;
    int bytesWritten = 0;
};

JT_IBB::JT_IBB(Task *parent, bool serving)
    : Task(parent)
    , d(new Private)
{
    d->serving = serving;
}

JT_IBB::~JT_IBB()
{
    delete d;
}

void JT_IBB::request(const Jid &to, const QString &sid, int blockSize)
{
    d->mode = 0;
    d->to = to;
    d->bytesWritten = 0;
    d->iq = createIQ(*doc(), QStringLiteral("set"), to, id());
    QDomElement open = doc()->createElementNS(IBBManager::ns(), QStringLiteral("open"));
    open.setAttribute(QStringLiteral("sid"), sid);
    open.setAttribute(QStringLiteral("block-size"), QString::number(blockSize));
    // This side always sends its blocks in iq stanzas.
    open.setAttribute(QStringLiteral("stanza"), QStringLiteral("iq"));
    d->iq.appendChild(open);
}

void JT_IBB::sendData(const Jid &to, const IBBData &data)
{
    d->mode = 1;
    d->to = to;
    d->iq = createIQ(*doc(), QStringLiteral("set"), to, id());
    d->iq.appendChild(data.toXml(doc()));
    // Takes the size of the payload, not the length of the XML built from it. request() and
    // close() reset the count to 0, as they carry no data.
    d->bytesWritten = data.data.size();
}

void JT_IBB::close(const Jid &to, const QString &sid)
{
    d->mode = 1;
    d->to = to;
    d->bytesWritten = 0;
    d->iq = createIQ(*doc(), QStringLiteral("set"), to, id());
    QDomElement close = doc()->createElementNS(IBBManager::ns(), QStringLiteral("close"));
    close.setAttribute(QStringLiteral("sid"), sid);
    d->iq.appendChild(close);
}

int JT_IBB::bytesWritten() const
{
    return d->bytesWritten;
}

bool JT_IBB::isOpenRequest() const
{
    return d->mode == 0;
}

void JT_IBB::respondAck(const Jid &to, const QString &id)
{
    // The id parameter hides the task's own id(): the answer must repeat the id of the peer's
    // request, or the peer could not match it.
    send(createIQ(*doc(), QStringLiteral("result"), to, id));
}

void JT_IBB::respondError(const Jid &to, const QString &id, int condition, const QString &text)
{
    QDomElement iq = createIQ(*doc(), QStringLiteral("error"), to, id);
    const Stanza::Error err(Stanza::Error::Cancel, condition, text);
    iq.appendChild(err.toXml(*doc(), client()->streamBaseNS()));
    send(iq);
}

void JT_IBB::onGo()
{
    send(d->iq);
}

bool JT_IBB::takesMessages() const
{
    // Serving, only requests; a request of ours matches its answer by id and sender alone.
    return !d->serving;
}

bool JT_IBB::take(const QDomElement &e)
{
    if (d->serving) {
        if (e.tagName() != QLatin1String("iq") || e.attribute(QStringLiteral("type")) != QLatin1String("set"))
            return false;
        const QString id = e.attribute(QStringLiteral("id"));
        const Jid from(e.attribute(QStringLiteral("from")));

        // Each candidate child is tested by name and namespace. An open element of a foreign
        // namespace falls through to the data and close tests, and an iq that passes none of them
        // is not claimed.
        QDomElement child = e.firstChildElement(QStringLiteral("open"));
        if (!child.isNull() && child.namespaceURI() == IBBManager::ns()) {
            bool ok = false;
            // A missing or non-numeric block-size is passed on as 0 and the signal still goes out,
            // so its receivers have to expect 0; "4096" arrives as 4096.
            int blockSize = child.attribute(QStringLiteral("block-size")).toInt(&ok);
            if (!ok)
                blockSize = 0;
            // No answer is sent from here; whoever handles the signal needs both from and id to
            // respond.
            emit incomingRequest(
                from, id, child.attribute(QStringLiteral("sid")), blockSize, child.attribute(QStringLiteral("stanza")));
            return true;
        }
        child = e.firstChildElement(QStringLiteral("data"));
        if (!child.isNull() && child.namespaceURI() == IBBManager::ns()) {
            IBBData data;
            data.fromXml(child);
            emit incomingData(from, id, data, Stanza::IQ);
            return true;
        }
        child = e.firstChildElement(QStringLiteral("close"));
        if (!child.isNull() && child.namespaceURI() == IBBManager::ns()) {
            emit closeRequest(from, id, child.attribute(QStringLiteral("sid")));
            return true;
        }
        return false;
    }

    if (e.attribute(QStringLiteral("id")) != id())
        return false;
    if (!(Jid(e.attribute(QStringLiteral("from"))) == d->to))
        return false;
    // Any type other than result ends the task as failed, with the reply as the source of the
    // error.
    if (e.attribute(QStringLiteral("type")) == QLatin1String("result"))
        setSuccess();
    else
        setError(e);
    return true;
}

} // namespace XMPP
