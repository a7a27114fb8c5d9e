#include "stunmessage.h"

#include "stuntypes.h"
#include "stunutil.h"

#include <cstring>

namespace XMPP {

using namespace StunCodec;

namespace {
constexpr int headerSize = 20;
constexpr int integritySize = 20;
constexpr quint8 cookie[4] = { 0x21, 0x12, 0xA4, 0x42 };

quint16 packType(int messageClass, quint16 method)
{
    // Request and anything unknown go out as 00.
    int bits = 0;
    switch (messageClass) {
    case StunMessage::Indication:
        bits = 0x01;
        break;
    case StunMessage::SuccessResponse:
        bits = 0x02;
        break;
    case StunMessage::ErrorResponse:
        bits = 0x03;
        break;
    default:
        break;
    }
    quint16 type = method & 0x000F;
    type |= (method & 0x0070) << 1;
    type |= (method & 0x0F80) << 2;
    type |= (bits & 0x01) << 4;
    type |= (bits & 0x02) << 7;
    return type;
}

StunMessage::Class unpackClass(quint16 type)
{
    const int bits = ((type >> 4) & 0x01) | ((type >> 7) & 0x02);
    switch (bits) {
    case 0x01:
        return StunMessage::Indication;
    case 0x02:
        return StunMessage::SuccessResponse;
    case 0x03:
        return StunMessage::ErrorResponse;
    default:
        return StunMessage::Request;
    }
}

quint16 unpackMethod(quint16 type)
{
    return quint16((type & 0x000F) | ((type >> 1) & 0x0070) | ((type >> 2) & 0x0F80));
}

int padded(int size)
{
    return (size + 3) & ~3;
}

// Offset of the first attribute of the type inside [headerSize, end), or -1. The walk
// stops at the first attribute that does not fit.
int findAttribute(const quint8 *data, int end, quint16 wanted, int *valueSize)
{
    int at = headerSize;
    while (end - at >= 4) {
        const quint16 type = readBe16(data + at);
        const int size = readBe16(data + at + 2);
        if (padded(size) > end - at - 4)
            return -1;
        if (type == wanted) {
            *valueSize = size;
            return at;
        }
        at += 4 + padded(size);
    }
    return -1;
}

// Where attributes end: the length field bounds every read, whatever follows the message.
int messageEnd(const QByteArray &bytes)
{
    return headerSize + readBe16(reinterpret_cast<const quint8 *>(bytes.constData()) + 2);
}
} // namespace

class StunMessage::Private : public QSharedData {
public:
    int messageClass = -1;
    quint16 method = 0;
    quint8 magic[4] = { 0x21, 0x12, 0xA4, 0x42 };
    quint8 id[12] = {};
    QList<Attribute> attributes;
};

StunMessage::StunMessage() = default;
StunMessage::StunMessage(const StunMessage &other) = default;
StunMessage &StunMessage::operator=(const StunMessage &other) = default;
StunMessage::~StunMessage() = default;

StunMessage::Private *StunMessage::ensure()
{
    if (!d)
        d = new Private;
    return d.data();
}

bool StunMessage::isNull() const
{
    return !d;
}

StunMessage::Class StunMessage::messageClass() const
{
    return d ? Class(d->messageClass) : Class(-1);
}

quint16 StunMessage::method() const
{
    return d ? d->method : 0;
}

const quint8 *StunMessage::magic() const
{
    return d ? d->magic : cookie;
}

const quint8 *StunMessage::id() const
{
    static const quint8 noId[12] = {};
    return d ? d->id : noId;
}

QList<StunMessage::Attribute> StunMessage::attributes() const
{
    return d ? d->attributes : QList<Attribute>();
}

QByteArray StunMessage::attributeValue(quint16 type) const
{
    if (!d)
        return QByteArray();
    for (const Attribute &attribute : d->attributes) {
        if (attribute.type == type) {
            // Never null, so that a present empty value differs from an absent one.
            return attribute.value.isNull() ? QByteArray("") : attribute.value;
        }
    }
    return QByteArray();
}

bool StunMessage::hasAttribute(quint16 type) const
{
    if (!d)
        return false;
    for (const Attribute &attribute : d->attributes) {
        if (attribute.type == type)
            return true;
    }
    return false;
}

void StunMessage::setMessageClass(Class messageClass)
{
    ensure()->messageClass = messageClass;
}

void StunMessage::setMethod(quint16 method)
{
    ensure()->method = method;
}

void StunMessage::setMagic(const quint8 *magic)
{
    std::memcpy(ensure()->magic, magic, 4);
}

void StunMessage::setId(const quint8 *id)
{
    std::memcpy(ensure()->id, id, 12);
}

void StunMessage::setAttributes(const QList<Attribute> &attributes)
{
    ensure()->attributes = attributes;
}

void StunMessage::appendAttribute(quint16 type, const QByteArray &value)
{
    ensure()->attributes += { type, value };
}

QByteArray StunMessage::encode(int validationFlags, const QByteArray &key) const
{
    Q_ASSERT(d);
    if (!d)
        return QByteArray();

    int total = headerSize;
    for (const Attribute &attribute : d->attributes)
        total += 4 + padded(int(qMin<qsizetype>(attribute.value.size(), 65536)));
    QByteArray out;
    out.reserve(total + 24 + 8);
    out.resize(headerSize);
    auto *head = reinterpret_cast<quint8 *>(out.data());
    writeBe16(head, packType(d->messageClass, d->method));
    writeBe16(head + 2, 0);
    std::memcpy(head + 4, d->magic, 4);
    std::memcpy(head + 8, d->id, 12);

    for (const Attribute &attribute : d->attributes) {
        if (attribute.value.size() > 65531)
            return QByteArray();
        const int size = int(attribute.value.size());
        const int p = padded(size);
        if (out.size() + p - 16 > 65535)
            return QByteArray();
        quint8 field[4];
        writeBe16(field, attribute.type);
        writeBe16(field + 2, quint16(size));
        out.append(reinterpret_cast<const char *>(field), 4);
        out.append(attribute.value);
        out.append(p - size, '\0');
    }
    writeBe16(reinterpret_cast<quint8 *>(out.data()) + 2, quint16(out.size() - headerSize));

    if (validationFlags & ValidateIntegrity) {
        if (out.size() + 4 > 65535)
            return QByteArray();
        const int at = int(out.size());
        out.resize(at + 4 + integritySize);
        auto *data = reinterpret_cast<quint8 *>(out.data());
        writeBe16(data + at, MESSAGE_INTEGRITY);
        writeBe16(data + at + 2, integritySize);
        writeBe16(data + 2, quint16(out.size() - headerSize));
        const QByteArray mac = hmacSha1(QByteArray::fromRawData(out.constData(), at), key);
        if (mac.size() != integritySize)
            return QByteArray();
        std::memcpy(out.data() + at + 4, mac.constData(), integritySize);
    }

    if (validationFlags & ValidateFingerprint) {
        if (out.size() - 12 > 65535)
            return QByteArray();
        const int at = int(out.size());
        out.resize(at + 8);
        auto *data = reinterpret_cast<quint8 *>(out.data());
        writeBe16(data + at, FINGERPRINT);
        writeBe16(data + at + 2, 4);
        writeBe16(data + 2, quint16(out.size() - headerSize));
        writeBe32(data + at + 4, fingerprintCrc(out.constData(), at));
    }
    return out;
}

bool StunMessage::looksLikeStunHeader(const char *data, int size)
{
    if (size < headerSize)
        return false;
    const auto *bytes = reinterpret_cast<const quint8 *>(data);
    if (bytes[0] > 0x03)
        return false;
    const int length = readBe16(bytes + 2);
    if (length % 4 != 0)
        return false;
    return std::memcmp(bytes + 4, cookie, 4) == 0;
}

bool StunMessage::looksLikeStun(const char *data, int size)
{
    if (!looksLikeStunHeader(data, size))
        return false;
    const int length = readBe16(reinterpret_cast<const quint8 *>(data) + 2);
    return size >= length + headerSize;
}

bool StunMessage::looksLikeStun(const QByteArray &bytes)
{
    return looksLikeStun(bytes.constData(), int(bytes.size()));
}

StunMessage::Class StunMessage::peekClass(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return Request;
    return unpackClass(readBe16(reinterpret_cast<const quint8 *>(bytes.constData())));
}

QByteArray StunMessage::extractMessage(const char *data, int size)
{
    if (!data || !looksLikeStun(data, size))
        return QByteArray();
    const int length = readBe16(reinterpret_cast<const quint8 *>(data) + 2);
    return QByteArray(data, length + headerSize);
}

StunMessage StunMessage::decode(
    const QByteArray &bytes, DecodeResult *result, int validationFlags, const QByteArray &key)
{
    const auto fail = [result](DecodeResult why) {
        if (result)
            *result = why;
        return StunMessage();
    };
    if (!looksLikeStun(bytes))
        return fail(DecodeBadFormat);

    const auto *data = reinterpret_cast<const quint8 *>(bytes.constData());
    int end = messageEnd(bytes);

    if (validationFlags & ValidateFingerprint) {
        int size = 0;
        const int at = findAttribute(data, end, FINGERPRINT, &size);
        if (at < 0 || size != 4 || readBe32(data + at + 4) != fingerprintCrc(bytes.constData(), at))
            return fail(DecodeBadFingerprint);
    }

    QByteArray checked = bytes;
    if (validationFlags & ValidateIntegrity) {
        int size = 0;
        const int at = findAttribute(data, end, MESSAGE_INTEGRITY, &size);
        if (at < 0 || size != integritySize)
            return fail(DecodeBadIntegrity);
        end = at + 4 + integritySize;
        checked = bytes.left(end);
        auto *copy = reinterpret_cast<quint8 *>(checked.data());
        writeBe16(copy + 2, quint16(end - headerSize));
        const QByteArray mac = hmacSha1(QByteArray::fromRawData(checked.constData(), at), key);
        if (mac.size() != integritySize || std::memcmp(mac.constData(), copy + at + 4, integritySize) != 0)
            return fail(DecodeBadIntegrity);
        data = copy;
    }

    StunMessage message;
    Private *p = message.ensure();
    const quint16 type = readBe16(data);
    p->messageClass = unpackClass(type);
    p->method = unpackMethod(type);
    std::memcpy(p->magic, data + 4, 4);
    std::memcpy(p->id, data + 8, 12);

    p->attributes.reserve(8);
    int at = headerSize;
    while (end - at >= 4) {
        const quint16 attributeType = readBe16(data + at);
        const int size = readBe16(data + at + 2);
        if (padded(size) > end - at - 4)
            break;
        p->attributes += { attributeType, QByteArray(reinterpret_cast<const char *>(data + at + 4), size) };
        at += 4 + padded(size);
    }
    if (result)
        *result = DecodeOk;
    return message;
}

} // namespace XMPP
