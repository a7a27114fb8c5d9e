// OMEMO elements as contacts' devices publish and send them: the input is read as an XML
// document and its document element handed to the device-list, bundle, message and
// carbon-copy readers. What a reader read, written and read again, must read the same;
// the payload cipher is run on what the message carries.
#include "fuzzsupport.h"

#include <crypto.h>
#include <omemowire.h>

#include <QtXml/QDomDocument>

#include <cstdio>
#include <cstdlib>

using namespace kivomemo;

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_omemowire: invariant at line %d broken\n", line);
        std::abort();
    }
}

QDomElement reread(const QDomElement &e)
{
    QString text;
    QTextStream stream(&text);
    e.save(stream, -1);
    QDomDocument doc;
    check(doc.setContent(text, true));
    return doc.documentElement();
}

void readList(const QDomElement &e)
{
    const wire::DeviceList list = wire::readDeviceList(e);
    QDomDocument doc;
    check(wire::readDeviceList(reread(wire::writeDeviceList(doc, list.ids))).ids == list.ids);
}

void readBundle(const QDomElement &e)
{
    const Bundle bundle = wire::readBundle(e);
    QDomDocument doc;
    const Bundle again = wire::readBundle(reread(wire::writeBundle(doc, bundle)));
    check(again.isValid() == bundle.isValid());
    check(again.identityKey == bundle.identityKey);
    check(again.preKeys == bundle.preKeys);
}

void readMessage(const QDomElement &e)
{
    static Crypto crypto;
    for (const uint32_t device : { 0u, 1u, 4294967295u }) {
        const wire::EncryptedMessage message = wire::readEncrypted(e, device);
        check(message.header.keys.size() <= 1);
        QDomDocument doc;
        const wire::EncryptedMessage again = wire::readEncrypted(reread(wire::writeEncrypted(doc, message)), device);
        check(again.header.sid == message.header.sid);
        check(again.header.iv == message.header.iv);
        check(again.payload == message.payload);
        check(again.header.keys.size() == message.header.keys.size());
        if (!message.header.keys.isEmpty())
            (void)wire::openPayload(crypto, message.header.keys.first().data, message.header.iv, message.payload);
    }
}

// A carbon copy hands over the message it carries, whose encrypted element is read too.
void readCarbon(const QDomElement &e)
{
    const wire::CarbonCopy copy = wire::carbonCopy(e);
    check(copy.message.isNull() || copy.message.tagName() == QLatin1String("message"));
    if (!copy.message.isNull())
        readMessage(copy.message.firstChildElement(QStringLiteral("encrypted")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KivoraFuzz::initialise();
    QDomDocument doc;
    if (!doc.setContent(KivoraFuzz::bytes(data, size), true))
        return 0;
    const QDomElement root = doc.documentElement();
    readList(root);
    readBundle(root);
    readMessage(root);
    readCarbon(root);
    return 0;
}
