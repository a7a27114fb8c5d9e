// STUN messages as they arrive from servers and ICE peers, as datagrams or cut out of a
// TCP stream: decoding with and without checks, the debug dump and re-encoding.
#include "fuzzsupport.h"

#include <stunmessage.h>
#include <stuntypes.h>
#include <stunutil.h>

#include <QtCrypto>

#include <cstdio>
#include <cstdlib>

using namespace XMPP;

namespace {

#define check(ok) checkAt((ok), __LINE__)
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_stunmessage: invariant at line %d broken\n", line);
        std::abort();
    }
}

int lengthField(const QByteArray &bytes)
{
    return StunCodec::readBe16(reinterpret_cast<const quint8 *>(bytes.constData()) + 2);
}

bool sameAttributes(const StunMessage &a, const StunMessage &b)
{
    const QList<StunMessage::Attribute> left = a.attributes();
    const QList<StunMessage::Attribute> right = b.attributes();
    if (left.size() != right.size())
        return false;
    for (int n = 0; n < left.size(); ++n) {
        if (left[n].type != right[n].type || left[n].value != right[n].value)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    static QCA::Initializer qca;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int flags = data[0] & 0x03;
    const QByteArray key = QByteArray(1 + (data[0] >> 4), 'k');
    // An exact copy, so that the sanitizer sees any read past the input.
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QByteArray extracted = StunMessage::extractMessage(input.constData(), int(input.size()));
    check(extracted.isEmpty() == !StunMessage::looksLikeStun(input));
    if (!extracted.isEmpty()) {
        check(extracted.size() == lengthField(input) + 20);
        check(input.startsWith(extracted));
    }

    StunMessage::DecodeResult result = StunMessage::DecodeOk;
    const StunMessage message = StunMessage::decode(input, &result, flags, key);
    check(message.isNull() == (result != StunMessage::DecodeOk));
    if (message.isNull())
        return 0;

    // Nothing past the length field belongs to the message: junk after it changes nothing.
    const StunMessage alone = StunMessage::decode(extracted, nullptr, flags, key);
    check(!alone.isNull());
    check(sameAttributes(message, alone));
    const StunMessage padded = StunMessage::decode(input + QByteArray("\x00\x06\x00\x04junk", 8), nullptr, flags, key);
    check(sameAttributes(message, padded));

    int body = 0;
    const QList<StunMessage::Attribute> attributes = message.attributes();
    for (const StunMessage::Attribute &attribute : attributes) {
        body += 4 + ((int(attribute.value.size()) + 3) & ~3);
        StunCodec::attributeValueToString(attribute.type, attribute.value, message.magic(), message.id());
    }
    check(body <= lengthField(input));
    StunCodec::messageToString(message);

    // Encoding adds its own MESSAGE-INTEGRITY and FINGERPRINT; the checks read the first ones.
    QList<StunMessage::Attribute> own;
    for (const StunMessage::Attribute &attribute : attributes) {
        if (attribute.type != StunCodec::MESSAGE_INTEGRITY && attribute.type != StunCodec::FINGERPRINT)
            own += attribute;
    }
    StunMessage copy = message;
    copy.setAttributes(own);
    const QByteArray again = copy.encode(flags, key);
    if (!again.isEmpty()) {
        StunMessage::DecodeResult second = StunMessage::DecodeBadFormat;
        const StunMessage back = StunMessage::decode(again, &second, flags, key);
        check(second == StunMessage::DecodeOk);
        check(back.method() == message.method());
        check(back.messageClass() == message.messageClass());
    }
    return 0;
}
