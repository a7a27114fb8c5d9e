// Jingle requests from a peer: each piece of the input (pieces split at "\n--\n") is the
// payload of one iq set from the same peer. The values are read on their own, then the
// whole iq goes through a client's task tree to the Jingle push task, which answers it
// and may open, change or end sessions of the test application over the loopback transport;
// incoming sessions are accepted, and the event loop runs their steps between pieces.
#include "fuzzsupport.h"

#include <filetransferapplication.h>
#include <jingle.h>
#include <jingleibb.h>
#include <jinglemanager.h>
#include <jinglerouter.h>
#include <jinglesession.h>

#include <QtCore/QCoreApplication>
#include <QtXml/QDomDocument>

using namespace XMPP;
using namespace XMPP::Jingle;

namespace {

void readValues(const QDomElement &iq)
{
    QDomDocument doc;
    const QDomElement jingle = iq.firstChildElement();
    const JingleElement parsed(jingle);
    (void)parsed.toXml(&doc);
    for (QDomElement c = jingle.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        (void)ContentAttributes(c).toXml(&doc, QStringLiteral("content"));
        (void)Reason(c).toXml(&doc);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> pieces = KivoraFuzz::split(KivoraFuzz::bytes(data, size), QByteArrayLiteral("\n--\n"));
    KivoraTest::RoutedClient bob(QStringLiteral("bob"));
    bob.jingle->registerTransport(new IBB::Manager(bob.jingle));
    bob.jingle->registerApplication(new FileTransfer::Manager(bob.jingle));
    QObject::connect(bob.jingle, &Manager::incomingSession, bob.jingle, [](Session *s) { s->accept(); });
    int n = 0;
    for (const QByteArray &piece : pieces) {
        if (++n > 16)
            break;
        QDomDocument doc;
        const QByteArray iq = "<iq xmlns='jabber:client' type='set' from='carol@example.org/k' "
                              "to='bob@example.org/kivora' id='f"
            + QByteArray::number(n) + "'>" + piece + "</iq>";
        if (!doc.setContent(iq, true))
            continue;
        readValues(doc.documentElement());
        bob.stream.deliver(doc.documentElement());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
