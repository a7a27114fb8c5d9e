// The value readers of stanza payloads, each given one parsed element and its written
// form read back: data forms (and the submit form a reply is made from), disco#info with
// the capabilities hash computed from it, stanza errors, caps, vCards, MUC items,
// references, HTTP auth requests, bits of binary, IBB data, extended addresses,
// roster exchange, roster items, external services, hashes, result-set paging and
// the capabilities cache's own entries. The selector byte picks the reader.
#include "fuzzsupport.h"

#include <QtCrypto>

#include <address.h>
#include <bobdata.h>
#include <capsregistry.h>
#include <capsspec.h>
#include <discoitem.h>
#include <externalservice.h>
#include <hash.h>
#include <httpauthrequest.h>
#include <ibbdata.h>
#include <mucdestroy.h>
#include <mucinvite.h>
#include <mucitem.h>
#include <reference.h>
#include <resultsetpager.h>
#include <rosterexchangeitem.h>
#include <rosteritem.h>
#include <stanza.h>
#include <streamparser.h>
#include <vcard.h>
#include <xdata.h>

#include <QtCore/QCryptographicHash>
#include <QtXml/QDomDocument>

using namespace XMPP;

namespace {

// The root stays open, so the input that follows is parsed as a child of a live stream. An element
// without its own xmlns inherits jabber:client, the same namespace clientNS holds, and the stream
// prefix is already declared for input that uses it.
const QByteArray streamHeader
    = QByteArrayLiteral("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
                        "from='example.com' id='s1' version='1.0'>");
const QString clientNS = QStringLiteral("jabber:client");

// The first complete element of the input, as the stream parser delivers it.
QDomElement parseOne(const uint8_t *data, size_t size)
{
    StreamParser parser;
    parser.appendData(streamHeader);
    parser.appendData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    // Events other than the wanted element are passed over, and the guard ends the search after
    // eight reads however many events the input yields. A null event means the parser has nothing
    // more to give, so input that stops inside its first element returns a null element.
    for (int guard = 0; guard < 8; ++guard) {
        const StreamParser::Event e = parser.readNext();
        if (e.isNull() || e.type() == StreamParser::Event::Error || e.type() == StreamParser::Event::DocumentClose)
            break;
        if (e.type() == StreamParser::Event::Element)
            return e.element();
    }
    return QDomElement();
}

// Every direct and nested child, so that a reader given a stanza-level element also
// meets the payloads inside it.
template<typename Fn> void forEachElement(const QDomElement &root, Fn fn)
{
    // An explicit stack replaces recursion, so deep nesting grows this list and not the call
    // stack. The root is visited too, and the last child comes first: for a root holding a and b,
    // the order is root, b, whatever b contains, then a.
    QList<QDomElement> todo { root };
    while (!todo.isEmpty()) {
        const QDomElement e = todo.takeLast();
        fn(e);
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            todo.append(c);
    }
}

// Nothing is compared here; both written forms only have to pass through the reader again. The
// flag of toXml selects the submit form.
void readForm(const QDomElement &e, QDomDocument &doc)
{
    XData form;
    form.fromXml(e);
    (void)form.fields();
    const QDomElement written = form.toXml(&doc, false);
    const QDomElement submit = form.toXml(&doc, true);
    XData again;
    again.fromXml(written);
    XData submitted;
    submitted.fromXml(submit);
}

// The same item goes through the capabilities hash once per algorithm, then through its own
// written form, and last into a cache entry.
void readDisco(const QDomElement &e, QDomDocument &doc)
{
    const DiscoItem item = DiscoItem::fromDiscoInfoResult(e);
    for (int algorithm :
        { int(QCryptographicHash::Sha1), int(QCryptographicHash::Sha256), int(QCryptographicHash::Md5) }) {
        const CapsSpec caps(item, algorithm);
        (void)caps.flatten();
        (void)caps.toXml(&doc);
    }
    const QDomElement written = item.toDiscoInfoResult(&doc);
    (void)DiscoItem::fromDiscoInfoResult(written);
    // The capabilities cache stores what it verified and reads it back at start.
    CapsRegistryEntry entry;
    entry.disco = item;
    const QDomElement stored = entry.toXml(&doc, QStringLiteral("n#v"));
    (void)CapsRegistryEntry::fromXml(stored);
    (void)CapsRegistryEntry::fromXml(e);
}

// Only an element accepted as an error goes on to the text getters and the round trip; reading and
// writing must use the same namespace.
void readError(const QDomElement &e, QDomDocument &doc)
{
    Stanza::Error err;
    if (!err.fromXml(e, clientNS))
        return;
    (void)err.code();
    (void)err.description();
    (void)err.toString();
    const QDomElement written = err.toXml(doc, clientNS);
    Stanza::Error again;
    (void)again.fromXml(written, clientNS);
}

void readOthers(const QDomElement &root, QDomDocument &doc)
{
    Stanza stanza(doc, clientNS, Stanza::Message, Jid(QStringLiteral("a@example.com")));
    // Readers are chosen by tag name alone, without a look at the namespace, so each one also
    // meets elements of the right name from a foreign protocol.
    forEachElement(root, [&](const QDomElement &e) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("c")) {
            const CapsSpec caps = CapsSpec::fromXml(e);
            (void)caps.isValid();
            (void)caps.flatten();
            (void)caps.toXml(&doc);
        } else if (tag == QLatin1String("vCard")) {
            const VCard card = VCard::fromXml(e);
            (void)VCard::fromXml(card.toXml(&doc));
        } else if (tag == QLatin1String("item")) {
            // Three payloads share this tag, so one element is read as each of them, with a fresh
            // object every time.
            MUCItem mi;
            mi.fromXml(e);
            (void)mi.toXml(doc);
            RosterItem ri;
            if (ri.fromXml(e))
                (void)ri.groups();
            RosterExchangeItem rx;
            rx.fromXml(e);
            (void)rx.toXml(stanza);
        } else if (tag == QLatin1String("invite")) {
            MUCInvite inv;
            inv.fromXml(e);
            (void)inv.toXml(doc);
        } else if (tag == QLatin1String("decline")) {
            MUCDecline dec;
            dec.fromXml(e);
            (void)dec.isNull();
        } else if (tag == QLatin1String("destroy")) {
            MUCDestroy des;
            des.fromXml(e);
            (void)des.toXml(doc);
        } else if (tag == QLatin1String("reference")) {
            Reference ref;
            if (ref.fromXml(e))
                (void)ref.toXml(&doc);
        } else if (tag == QLatin1String("confirm")) {
            HTTPAuthRequest req;
            if (req.fromXml(e))
                (void)req.toXml(doc);
        } else if (tag == QLatin1String("data")) {
            // Bits of binary and IBB both use this tag, so both readers get the element.
            BoBData bob;
            bob.fromXml(e);
            (void)bob.toXml(&doc);
            IBBData ibb;
            (void)ibb.fromXml(e).toXml(&doc);
        } else if (tag == QLatin1String("address")) {
            Address a;
            a.fromXml(e);
            (void)a.toXml(stanza);
        } else if (tag == QLatin1String("service")) {
            ExternalService service;
            (void)service.parse(e, true, true);
            // A second object keeps the results of the first parse out of this one, which runs
            // with both flags off.
            ExternalService plain;
            (void)plain.parse(e, false, false);
        } else if (tag == QLatin1String("hash")) {
            const Hash h(e);
            if (h.isValid())
                (void)h.toXml(&doc);
        } else if (tag == QLatin1String("set")) {
            // The count passed on covers text nodes as well as elements: a set holding some text
            // and one element gives 2. The pager takes in the reply before it is asked for the
            // next page and the query.
            ResultSetPager pager;
            (void)pager.updateFromElement(e, int(e.childNodes().count()));
            (void)ResultSetPager::findElement(e, true);
            pager.getNext();
            (void)pager.makeQueryElement(doc);
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    // Being static, the initializer lives until the process exits; a plain local would shut QCA
    // down on return, before the first input ran.
    static QCA::Initializer crypto;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no selector byte, and size - 1 would wrap to a huge length.
    if (size < 1)
        return 0;
    const QDomElement e = parseOne(data + 1, size - 1);
    if (e.isNull())
        return 0;
    // Each input gets a new document to create its written elements in, so none carry over to the
    // next run.
    QDomDocument doc;
    // The remainder maps all byte values onto the four groups: 6 gives 2 and runs readError, while
    // 7 gives 3 and falls to the default.
    switch (data[0] % 4) {
    case 0:
        readForm(e, doc);
        break;
    case 1:
        readDisco(e, doc);
        break;
    case 2:
        readError(e, doc);
        break;
    default:
        readOthers(e, doc);
        break;
    }
    return 0;
}
