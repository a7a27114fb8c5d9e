// Received stanzas as the client session handles them: the stream's bytes are parsed
// as the stream parses them, and each stanza goes through Client's incoming path
// (sender check, the task tree, the push tasks for messages, presences, roster pushes,
// server requests). A selector byte first starts one request task, so that the
// stanzas can also be its reply: the value "$ID" of any attribute becomes the id of the
// last request written and "$QID" its archive query id. Further bits of the selector
// turn on carbons and hand messages on without their tree, as the client stream does.
#include "fuzzsupport.h"

#include <QtCrypto>

#include <capsmanager.h>
#include <capsspec.h>
#include <carbonsmanager.h>
#include <client.h>
#include <discoinfotask.h>
#include <jt_bitsofbinary.h>
#include <jt_clientversion.h>
#include <jt_discoitems.h>
#include <jt_entitytime.h>
#include <jt_externalservicediscovery.h>
#include <jt_gateway.h>
#include <jt_register.h>
#include <jt_roster.h>
#include <jt_search.h>
#include <jt_session.h>
#include <jt_unregister.h>
#include <jt_vcard.h>
#include <mamtask.h>
#include <message.h>
#include <netglobal_p.h>
#include <resultsetpager.h>
#include <stream.h>
#include <streamparser.h>
#include <vcard.h>
#include <xdata.h>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtXml/QDomDocument>

using namespace XMPP;

namespace {

const QByteArray streamHeader
    = QByteArrayLiteral("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
                        "from='example.com' id='s1' version='1.0'>");

// The stream as the session sees it: stanzas in, written stanzas remembered by id.
class FuzzStream : public Stream {
public:
    QDomDocument &doc() const override { return m_doc; }
    QString baseNS() const override { return QStringLiteral("jabber:client"); }
    bool stanzaAvailable() const override { return !incoming.isEmpty(); }
    Stanza read() override { return incoming.isEmpty() ? Stanza() : incoming.dequeue(); }
    void write(const Stanza &stanza) override
    {
        const QDomElement e = stanza.element();
        (void)stanza.toString();
        if (e.hasAttribute(QStringLiteral("id")))
            lastId = e.attribute(QStringLiteral("id"));
        const QDomElement query = e.firstChildElement(QStringLiteral("query"));
        if (query.hasAttribute(QStringLiteral("queryid")))
            lastQueryId = query.attribute(QStringLiteral("queryid"));
        ++written;
    }

    // A message as the client stream hands it on, without its tree.
    void receiveAsRead(const ParsedElement &parsed)
    {
        const Stanza s = createStanza(parsed);
        if (s.isNull())
            return;
        incoming.enqueue(s);
        emit readyRead();
    }

    void receive(const QDomElement &parsed)
    {
        QDomElement e = m_doc.importNode(parsed, true).toElement();
        substitute(e);
        // The client stream passes on message, presence and iq only.
        const Stanza s = createStanza(e);
        if (s.isNull())
            return;
        incoming.enqueue(s);
        emit readyRead();
    }

    QString lastId;
    QString lastQueryId;
    int written = 0;

private:
    // Iterative, so that the walk itself adds no recursion of its own.
    void substitute(QDomElement root)
    {
        QList<QDomElement> todo { root };
        while (!todo.isEmpty()) {
            const QDomElement e = todo.takeLast();
            const QDomNamedNodeMap attrs = e.attributes();
            for (int i = 0; i < attrs.count(); ++i) {
                QDomAttr a = attrs.item(i).toAttr();
                if (a.value() == QLatin1String("$ID"))
                    a.setValue(lastId);
                else if (a.value() == QLatin1String("$QID"))
                    a.setValue(lastQueryId);
            }
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
                todo.append(c);
        }
    }

    mutable QDomDocument m_doc;
    QQueue<Stanza> incoming;
};

const Jid responder(QStringLiteral("responder@example.com/r"));

Task *startRequest(int which, Client &client)
{
    Task *root = client.rootTask();
    switch (which) {
    case 1: {
        auto *t = new JT_Roster(root);
        t->get();
        t->go(true);
        return t;
    }
    case 2: {
        auto *t = new DiscoInfoTask(root);
        t->setAllowCache(false);
        t->get(responder, QStringLiteral("node"));
        t->go(true);
        return t;
    }
    case 3: {
        auto *t = new JT_DiscoItems(root);
        ResultSetPager pager;
        t->includeSubsetQuery(pager);
        t->get(responder);
        t->go(true);
        return t;
    }
    case 4: {
        auto *t = new JT_VCard(root);
        t->get(responder);
        t->go(true);
        return t;
    }
    case 5: {
        auto *t = new JT_Register(root);
        t->getForm(responder);
        t->go(true);
        return t;
    }
    case 6: {
        auto *t = new JT_Search(root);
        t->get(responder);
        t->go(true);
        return t;
    }
    case 7: {
        auto *t = new JT_Gateway(root);
        t->get(responder);
        t->go(true);
        return t;
    }
    case 8: {
        auto *t = new JT_ClientVersion(root);
        t->get(responder);
        t->go(true);
        return t;
    }
    case 9: {
        auto *t = new JT_EntityTime(root);
        t->get(responder);
        t->go(true);
        return t;
    }
    case 10: {
        auto *t = new JT_ExternalServiceDiscovery(root);
        t->getServices();
        t->go(true);
        return t;
    }
    case 11: {
        auto *t = new JT_BitsOfBinary(root);
        t->get(responder, QStringLiteral("sha1+8f35fef110ffc5df08d579a50083ff9308fb6242@bob.xmpp.org"));
        t->go(true);
        return t;
    }
    case 12: {
        auto *t = new MAMTask(root);
        t->setPageSize(5);
        t->setMaxResults(12);
        t->go(true);
        return t;
    }
    case 13: {
        auto *t = new JT_UnRegister(root);
        t->unreg(responder);
        t->go(true);
        return t;
    }
    case 14: {
        auto *t = new JT_Session(root);
        t->go(true);
        return t;
    }
    case 15:
        client.rosterRequest(true);
        return nullptr;
    default:
        return nullptr;
    }
}

// What the caller of a finished request reads and writes back.
void readResult(Task *t, QDomDocument *doc)
{
    if (auto *r = qobject_cast<JT_Register *>(t)) {
        (void)r->form();
        if (r->hasXData())
            (void)r->xdata().toXml(doc, true);
    } else if (auto *s = qobject_cast<JT_Search *>(t)) {
        (void)s->results();
        if (s->hasXData())
            (void)s->xdata().toXml(doc, true);
    } else if (auto *v = qobject_cast<JT_VCard *>(t)) {
        (void)v->vcard().toXml(doc);
    } else if (auto *i = qobject_cast<DiscoInfoTask *>(t)) {
        const CapsSpec caps(i->item(), QCryptographicHash::Sha1);
        (void)caps.toXml(doc);
    } else if (auto *di = qobject_cast<JT_DiscoItems *>(t)) {
        ResultSetPager pager;
        (void)di->extractSubsetInfo(pager);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    // Hashes (legacy digest, caps) load the crypto providers; this releases them at exit.
    static QCA::Initializer crypto;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int which = data[0] & 0x0f;

    {
        FuzzStream stream;
        Client client;
        client.setStream(&stream);
        client.start(
            QStringLiteral("example.com"), QStringLiteral("juliet"), QStringLiteral("pw"), QStringLiteral("balcony"));
        client.capsManager()->setEnabled(data[0] & 0x10);
        // Carbons on: the copies' subscriber reads forwarded messages.
        if (data[0] & 0x80)
            client.carbonsManager()->setEnabled(true);
        if (data[0] & 0x20)
            client.groupChatJoin(
                QStringLiteral("conference.example.com"), QStringLiteral("room"), QStringLiteral("juliet"));

        // Whatever the session hands the application is read and written back.
        QObject::connect(&client, &Client::messageReceived, &client, [&stream](const Message &m) {
            const Stanza s = m.toStanza(stream.doc(), stream.baseNS());
            Message again;
            (void)again.fromStanza(s);
        });

        QPointer<Task> request = startRequest(which, client);
        if (request) {
            QObject::connect(request.data(), &Task::finished, &client,
                [&request, &stream]() { readResult(request.data(), &stream.doc()); });
        }

        StreamParser parser;
        parser.appendData(streamHeader);
        parser.appendData(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
        for (int guard = 0; guard < 256; ++guard) {
            const StreamParser::Event e = parser.readNext();
            if (e.isNull() || e.type() == StreamParser::Event::Error || e.type() == StreamParser::Event::DocumentClose)
                break;
            if (e.type() != StreamParser::Event::Element)
                continue;
            // Messages either as the client stream hands them on, or as trees that
            // can be replies to the request.
            if ((data[0] & 0x40) && !e.parsedElement().isBuilt())
                stream.receiveAsRead(e.parsedElement());
            else
                stream.receive(e.element());
        }
        client.close();
    }
    // Tasks delete themselves later; run those deletions now, within this input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A request's time-out is a single-shot timer that outlives its task until it
    // would fire; with no event loop it never does, so this input's timers go now.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        const QObjectList timers = dispatcher->children();
        for (QObject *o : timers) {
            if (qstrcmp(o->metaObject()->className(), "QSingleShotTimer") == 0)
                delete o;
        }
    }
    // The network library's process-wide state goes with every input, so what an input
    // allocated there is freed by its end. The memo of prepared addresses stays: it is
    // bounded, and what it holds changes no result.
    teardownNetGlobal();
    return 0;
}
