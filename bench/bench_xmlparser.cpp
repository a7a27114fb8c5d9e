// Parse throughput of a large recorded stream: stanzas per second and peak memory.
// Run by hand: bin/bench_xmlparser [stanzas] [chunk bytes]
#include "processmemory.h"

#include <streamparser.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtXml/QDomElement>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The stanza count also decides the exit code below. The chunk size has to be above 0, since
    // the feeding loop advances by it.
    const int stanzas = argc > 1 ? atoi(argv[1]) : 200000;
    const int chunk = argc > 2 ? atoi(argv[2]) : 1400;

    QByteArray stream = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                        "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
    // The whole stream is built before the clock starts, in equal shares of three kinds: 200000
    // stanzas are 66667 messages, 66667 presences and 66666 iqs. The &amp; in each message body
    // gives the parser an entity to resolve.
    for (int i = 0; i < stanzas; ++i) {
        switch (i % 3) {
        case 0:
            stream += "<message from='bob@localhost/x' to='alice@localhost/k' type='chat' id='m" + QByteArray::number(i)
                + "'><body>Hello there, this is message number " + QByteArray::number(i)
                + " &amp; some text</body><active xmlns='http://jabber.org/protocol/chatstates'/></message>";
            break;
        case 1:
            stream += "<presence from='carol@localhost/r'><show>away</show><status>Out</status>"
                      "<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='n' ver='abc='/></presence>";
            break;
        default:
            stream += "<iq type='result' id='q" + QByteArray::number(i)
                + "'><query xmlns='jabber:iq:roster'><item jid='d@localhost' name='D'/></query></iq>";
        }
    }
    stream += "</stream:stream>";

    XMPP::StreamParser parser;
    QElapsedTimer timer;
    timer.start();
    int elements = 0;
    // Chunks ignore stanza borders, so the parser has to carry partial stanzas over. mid()
    // shortens the last one: 3000 bytes in chunks of 1400 go in as 1400, 1400 and 200.
    for (int at = 0; at < stream.size(); at += chunk) {
        parser.appendData(stream.mid(at, chunk));
        // One chunk may complete several stanzas or none, so events are read until a null one
        // before more data goes in. Other event types are read but not counted.
        for (XMPP::StreamParser::Event e = parser.readNext(); !e.isNull(); e = parser.readNext())
            if (e.type() == XMPP::StreamParser::Event::Element)
                ++elements;
    }
    const qint64 ms = qMax<qint64>(1, timer.elapsed());
    std::printf("stream: %.1f MiB in %d-byte chunks\n", stream.size() / 1048576.0, chunk);
    std::printf("elements: %d in %lld ms = %.0f stanzas/s, %.1f MiB/s\n", elements, ms, elements * 1000.0 / ms,
        stream.size() / 1048576.0 * 1000.0 / ms);
    // This peak covers the process from its start, so it includes the prebuilt stream as well as
    // the parser.
    std::printf("peak memory: %ld KiB\n", peakRssKiB());
    // A lost or extra element makes the run fail, so the speed printed can't hide a wrong parse
    // count.
    return elements == stanzas ? 0 : 1;
}
