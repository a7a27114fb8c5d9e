// The XML stream parser: the bytes of a server arrive in any chunks; whatever they are,
// the parser yields events, an error, or waits, and never holds more than its limits.
// A message read from what the parser kept reads the same as from its tree.
#include "fuzzsupport.h"

#include <message.h>
#include <stanza.h>
#include <streamparser.h>

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <cstdlib>

using XMPP::StreamParser;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// What the stream does with a received element: copies it into its own document and
// writes it out for the XML console.
void consume(const QDomElement &e)
{
    QDomDocument doc;
    const QDomNode copy = doc.importNode(e, true);
    doc.appendChild(copy);
    (void)doc.toString(-1);
}

QString nullOr(const QString &s)
{
    return s.isNull() ? QStringLiteral("<null>") : s;
}

QString describe(const XMPP::Message &m)
{
    QStringList out;
    out << m.to().full() << m.from().full() << nullOr(m.id()) << nullOr(m.lang()) << QString::number(m.type());
    const QMap<QString, QString> subjects = m.subjectMap();
    for (auto it = subjects.cbegin(); it != subjects.cend(); ++it)
        out << it.key() << nullOr(it.value());
    out << nullOr(m.body()) << nullOr(m.thread()) << QString::number(m.spooled()) << QString::number(m.isPureSubject());
    if (m.spooled())
        out << m.timeStamp().toString(Qt::ISODateWithMs) << QString::number(m.timeStamp().timeSpec());
    out << QString::number(m.chatState()) << QString::number(m.messageReceipt()) << nullOr(m.messageReceiptId())
        << QString::number(int(m.processingHints())) << nullOr(m.replaceId()) << nullOr(m.originId())
        << nullOr(m.stanzaId()) << m.stanzaIdBy().full() << nullOr(m.nick()) << QString::number(m.hasMUCUser());
    QDomDocument doc;
    out << m.toStanza(doc, QStringLiteral("jabber:client")).toString();
    return out.join(QLatin1Char('|'));
}

// Reads a message first from what the parser kept, then from its tree.
void readBothWays(const XMPP::ParsedElement &parsed)
{
    const QString clientNS = QStringLiteral("jabber:client");
    const XMPP::Stanza s(parsed, clientNS);
    if (s.isNull())
        return;
    XMPP::Message read;
    const bool ok = read.fromStanza(s);
    XMPP::Message fromTree;
    check(ok == fromTree.fromStanza(XMPP::Stanza(parsed.element(), clientNS)));
    if (ok)
        check(describe(read) == describe(fromTree));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    return 0;
}

// Input: one flags byte, four chunk-size bytes, then the stream's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t flags = data[0];
    int chunkSizes[4];
    for (int i = 0; i < 4; ++i)
        chunkSizes[i] = 1 + data[1 + i] % ((flags & 0x80) ? 7 : 251);
    const QByteArray stream = KivoraFuzz::bytes(data + 5, size - 5);

    StreamParser parser;
    int maxElement = StreamParser::DefaultMaxElementBytes;
    int maxPending = StreamParser::DefaultMaxPendingBytes;
    if (flags & 1) {
        // Small limits, so that inputs of a few hundred bytes reach them.
        maxElement = 16 + data[1] * 4;
        maxPending = 8 + data[2] * 2;
        parser.setLimits(maxElement, maxPending);
    }
    // Answers awaited whole and in parts, with ids short enough for inputs to hit.
    if (flags & 4) {
        parser.expectReply(QStringLiteral("a"));
        parser.expectReplyInParts(QStringLiteral("b"));
    }
    int nextPart = 0;

    bool failed = false;
    bool closed = false;
    qsizetype at = 0;
    int round = 0;
    while (at < stream.size() && !failed) {
        const int n = chunkSizes[round++ % 4];
        // A copy, as a socket's read would give.
        parser.appendData(QByteArray(stream.constData() + at, qMin<qsizetype>(n, stream.size() - at)));
        at += n;
        while (true) {
            const StreamParser::Event e = parser.readNext();
            if (e.isNull())
                break;
            if (e.type() == StreamParser::Event::Error) {
                failed = true;
                break;
            }
            check(!closed || e.type() != StreamParser::Event::Element);
            if (e.type() == StreamParser::Event::ReplyPart) {
                // Parts come in order, each out of the answer's tree.
                check(e.replyId() == QLatin1String("b") && e.partIndex() == nextPart++);
                check(!e.element().isNull() && e.element().parentNode().isNull());
                consume(e.element());
            } else if (e.type() == StreamParser::Event::Element) {
                nextPart = 0;
                if (!e.parsedElement().isBuilt())
                    readBothWays(e.parsedElement());
                check(!e.element().isNull());
                consume(e.element());
            } else if (e.type() == StreamParser::Event::DocumentClose) {
                closed = true;
            }
        }
        // Whatever is still waiting for its '>' stays within the pending limit.
        if (!failed)
            check(parser.unparsedData().size() <= maxPending);
    }

    if (failed) {
        // A failed parser keeps reporting the failure and buffers nothing more.
        parser.appendData(QByteArrayLiteral("<more/>"));
        check(parser.readNext().type() == StreamParser::Event::Error);
    } else if (flags & 2) {
        // A stream restart (after STARTTLS or SASL) begins from scratch with what was left.
        const QByteArray rest = parser.unparsedData();
        parser.reset();
        parser.appendData(rest);
        for (int guard = 0; guard < 64 && !parser.readNext().isNull(); ++guard) { }
    }
    return 0;
}
