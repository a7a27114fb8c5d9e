/*
 * Builds the value bytes of STUN attributes, parses them back and renders whole messages as text.
 * Builders return a fresh byte array in network byte order; parsers that can fail check the size
 * first and report failure through their result. XOR addresses use the plain address layout plus
 * one pass of xorAddress in either direction. For a dump, messageToString walks the attributes and
 * attributeValueToString reuses the parsers for addresses, strings, numbers and error codes. The
 * shared data are constant tables, so no call order is needed.
 */
#include "stuntypes.h"

#include "stunmessage.h"
#include "stunutil.h"

#include <cstring>

namespace XMPP {
namespace StunCodec {

namespace {
// Counted in UTF-16 units, as QString does, so a character outside the basic plane uses two of the
// 127.
constexpr int maxStringChars = 127;
// Checked before decoding, which bounds the work on an oversized value. The character limit still
// applies afterwards: 200 ASCII bytes pass this one and fail that one.
constexpr int maxStringBytes = 763;

struct MethodName {
    quint16 method;
    const char *name;
};

constexpr MethodName methodNames[] = {
    { Binding, "Binding" },
    { Allocate, "Allocate" },
    { Refresh, "Refresh" },
    { Send, "Send" },
    { Data, "Data" },
    { CreatePermission, "CreatePermission" },
    { ChannelBind, "ChannelBind" },
};

struct AttributeName {
    quint16 type;
    const char *name;
};

// A type without a row counts as unknown in the dump, even if attributeValueToString has a case
// for it, so a new attribute needs both.
constexpr AttributeName attributeNames[] = {
    { MAPPED_ADDRESS, "MAPPED_ADDRESS" },
    { USERNAME, "USERNAME" },
    { MESSAGE_INTEGRITY, "MESSAGE_INTEGRITY" },
    { ERROR_CODE, "ERROR_CODE" },
    { UNKNOWN_ATTRIBUTES, "UNKNOWN_ATTRIBUTES" },
    { REALM, "REALM" },
    { NONCE, "NONCE" },
    { XOR_MAPPED_ADDRESS, "XOR_MAPPED_ADDRESS" },
    { CHANNEL_NUMBER, "CHANNEL_NUMBER" },
    { LIFETIME, "LIFETIME" },
    { XOR_PEER_ADDRESS, "XOR_PEER_ADDRESS" },
    { DATA, "DATA" },
    { XOR_RELAYED_ADDRESS, "XOR_RELAYED_ADDRESS" },
    { EVEN_PORT, "EVEN_PORT" },
    { REQUESTED_TRANSPORT, "REQUESTED_TRANSPORT" },
    { DONT_FRAGMENT, "DONT_FRAGMENT" },
    { RESERVATION_TOKEN, "RESERVATION_TOKEN" },
    { PRIORITY, "PRIORITY" },
    { USE_CANDIDATE, "USE_CANDIDATE" },
    { SOFTWARE, "SOFTWARE" },
    { ALTERNATE_SERVER, "ALTERNATE_SERVER" },
    { FINGERPRINT, "FINGERPRINT" },
    { ICE_CONTROLLED, "ICE_CONTROLLED" },
    { ICE_CONTROLLING, "ICE_CONTROLLING" },
};

// Points to a string literal, so the result stays valid; null for an unlisted type, which the
// caller has to test.
const char *attributeName(quint16 type)
{
    for (const AttributeName &entry : attributeNames) {
        if (entry.type == type)
            return entry.name;
    }
    return nullptr;
}

// A view into the array's own buffer, usable only while that array lives and is not modified.
const quint8 *bytesOf(const QByteArray &value)
{
    return reinterpret_cast<const quint8 *>(value.constData());
}

// XOR undoes itself, so this both encodes and decodes. The value needs at least 4 bytes, magic 4
// and, for IPv6, id 12. With a magic starting 21 12, port 3478 (0D 96) becomes 2C 84.
QByteArray xorAddress(const QByteArray &plain, const quint8 *magic, const quint8 *id)
{
    QByteArray out = plain;
    // data() detaches the copy, so the caller's array keeps its bytes.
    auto *data = reinterpret_cast<quint8 *>(out.data());
    data[2] ^= magic[0];
    data[3] ^= magic[1];
    // Magic and id cover 16 bytes, an IPv6 address; anything longer is no address.
    const int covered = int(qMin<qsizetype>(out.size() - 4, 16));
    // An IPv4 value has 4 covered bytes and uses the magic alone; an IPv6 value has 16, so the
    // last step, n = 15, reads id[11].
    for (int n = 0; n < covered; ++n)
        data[4 + n] ^= n < 4 ? magic[n] : id[n - 4];
    return out;
}

// Layout: a zero byte, the family, the port, then the host, 8 bytes in all for IPv4 and 20 for
// IPv6. Another protocol leaves the result empty.
QByteArray makeAddressValue(const TransportAddress &address)
{
    const QHostAddress &host = address.address();
    QByteArray out;
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        out.resize(8);
        auto *data = reinterpret_cast<quint8 *>(out.data());
        data[0] = 0;
        data[1] = 0x01;
        writeBe16(data + 2, address.port());
        // toIPv4Address gives a number, hence the big-endian write; the IPv6 bytes below are
        // already in network order and are copied as they stand.
        writeBe32(data + 4, host.toIPv4Address());
    } else if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        out.resize(20);
        auto *data = reinterpret_cast<quint8 *>(out.data());
        data[0] = 0;
        data[1] = 0x02;
        writeBe16(data + 2, address.port());
        const Q_IPV6ADDR ip6 = host.toIPv6Address();
        std::memcpy(data + 4, ip6.c, 16);
    }
    return out;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}
} // namespace

QByteArray makeU32Value(quint32 value)
{
    QByteArray out(4, '\0');
    writeBe32(reinterpret_cast<quint8 *>(out.data()), value);
    return out;
}

QByteArray makeU64Value(quint64 value)
{
    QByteArray out(8, '\0');
    writeBe64(reinterpret_cast<quint8 *>(out.data()), value);
    return out;
}

// The channel fills the first two bytes and the rest stay zero: 0x4000 gives 40 00 00 00.
QByteArray makeChannelNumberValue(quint16 channel)
{
    QByteArray out(4, '\0');
    writeBe16(reinterpret_cast<quint8 *>(out.data()), channel);
    return out;
}

// Only the first byte carries the protocol: 17 gives 11 00 00 00.
QByteArray makeTransportValue(quint8 protocol)
{
    QByteArray out(4, '\0');
    out[0] = char(protocol);
    return out;
}

// Cuts before encoding, so the result has at most 127 * 3 = 381 bytes and stays within both limits
// of parseStringValue.
QByteArray makeStringValue(const QString &text)
{
    return text.left(maxStringChars).toUtf8();
}

QByteArray makeXorAddressValue(const TransportAddress &address, const quint8 *magic, const quint8 *id)
{
    // An empty value must not reach xorAddress, which writes to offsets 2 and 3 without a check.
    const QByteArray plain = makeAddressValue(address);
    return plain.isEmpty() ? plain : xorAddress(plain, magic, id);
}

bool parseU32Value(const QByteArray &value, quint32 *out)
{
    if (value.size() != 4)
        return false;
    *out = readBe32(bytesOf(value));
    return true;
}

bool parseU64Value(const QByteArray &value, quint64 *out)
{
    if (value.size() != 8)
        return false;
    *out = readBe64(bytesOf(value));
    return true;
}

bool parseStringValue(const QByteArray &value, QString *out)
{
    if (value.size() > maxStringBytes)
        return false;
    // fromUtf8 substitutes replacement characters for malformed bytes, so bad UTF-8 alone does not
    // make the parse fail.
    const QString text = QString::fromUtf8(value);
    if (text.size() > maxStringChars)
        return false;
    *out = text;
    return true;
}

bool parseShortString(const QByteArray &value, QString *out)
{
    return parseStringValue(value, out);
}

// Unlike parseStringValue, this has no length limit and cannot fail.
void parseSoftwareValue(const QByteArray &value, QString *out)
{
    *out = QString::fromUtf8(value);
}

// The low three bits of byte 2 are the hundreds and byte 3 is the rest: 00 00 04 01 gives 401. The
// result can lie anywhere from 0 to 955. The reason is decoded into a local first, so an overlong
// one leaves both outputs alone.
bool parseErrorCode(const QByteArray &value, int *code, QString *reason)
{
    if (value.size() < 4)
        return false;
    QString text;
    if (!parseStringValue(value.mid(4), &text))
        return false;
    const auto *data = bytesOf(value);
    *code = (data[2] & 0x07) * 100 + data[3];
    *reason = text;
    return true;
}

// Two bytes per type: 00 20 80 22 gives 0x0020 and 0x8022. An empty value succeeds with an empty
// list.
bool parseUnknownAttributes(const QByteArray &value, QList<quint16> *out)
{
    if (value.size() % 2 != 0)
        return false;
    QList<quint16> types;
    for (int at = 0; at < value.size(); at += 2)
        types += readBe16(bytesOf(value) + at);
    *out = types;
    return true;
}

bool parseAddressValue(const QByteArray &value, TransportAddress *out)
{
    if (value.size() < 4)
        return false;
    const auto *data = bytesOf(value);
    const quint16 port = readBe16(data + 2);
    // Family and size must agree, so family 1 with 20 bytes is refused. The size test also keeps
    // the host read inside the value.
    if (data[1] == 0x01 && value.size() == 8) {
        *out = TransportAddress(QHostAddress(readBe32(data + 4)), port);
        return true;
    }
    // This QHostAddress constructor reads 16 bytes from the pointer, exactly what remains after
    // the 4-byte header.
    if (data[1] == 0x02 && value.size() == 20) {
        *out = TransportAddress(QHostAddress(data + 4), port);
        return true;
    }
    return false;
}

bool parseXorAddressValue(const QByteArray &value, const quint8 *magic, const quint8 *id, TransportAddress *out)
{
    // Guards the port bytes that xorAddress changes; parseAddressValue would check the size only
    // after that.
    if (value.size() < 4)
        return false;
    return parseAddressValue(xorAddress(value, magic, id), out);
}

QString methodToString(quint16 method)
{
    for (const MethodName &entry : methodNames) {
        if (entry.method == method)
            return QString::fromLatin1(entry.name);
    }
    return QString();
}

// Turns the enum spelling into the dashed one: XOR_MAPPED_ADDRESS becomes XOR-MAPPED-ADDRESS.
QString attributeTypeToString(quint16 type)
{
    const char *name = attributeName(type);
    return name ? QString::fromLatin1(name).replace(QLatin1Char('_'), QLatin1Char('-')) : QString();
}

// Null and empty results differ here: messageToString reports null as a parse failure, but prints
// just the name for an empty, non-null text. The magic and id matter only to the XOR address
// types.
QString attributeValueToString(quint16 type, const QByteArray &value, const quint8 *magic, const quint8 *id)
{
    switch (type) {
    case MAPPED_ADDRESS:
    case ALTERNATE_SERVER: {
        TransportAddress address;
        return parseAddressValue(value, &address) ? address.toString() : QString();
    }
    case XOR_MAPPED_ADDRESS:
    case XOR_PEER_ADDRESS:
    case XOR_RELAYED_ADDRESS: {
        TransportAddress address;
        return parseXorAddressValue(value, magic, id, &address) ? address.toString() : QString();
    }
    case USERNAME:
    case REALM:
    case NONCE: {
        QString text;
        return parseStringValue(value, &text) ? quoted(text) : QString();
    }
    case SOFTWARE: {
        QString text;
        parseSoftwareValue(value, &text);
        return quoted(text);
    }
    // Shown as hex at whatever length arrived; the size is not checked here.
    case MESSAGE_INTEGRITY:
    case FINGERPRINT:
        return QString::fromLatin1(value.toHex());
    case ERROR_CODE: {
        int code = 0;
        QString reason;
        if (!parseErrorCode(value, &code, &reason))
            return QString();
        QString text = QString::number(code);
        if (!reason.isEmpty())
            text += QStringLiteral(", ") + quoted(reason);
        return text;
    }
    case UNKNOWN_ATTRIBUTES: {
        QList<quint16> types;
        if (!parseUnknownAttributes(value, &types))
            return QString();
        // An empty list is a valid value, so it gets its own text and does not look like a
        // failure.
        if (types.isEmpty())
            return QStringLiteral("(None)");
        QStringList parts;
        for (quint16 t : types)
            parts += QString::asprintf("0x%04x", t);
        return parts.join(QStringLiteral(", "));
    }
    case CHANNEL_NUMBER:
        return value.size() == 4 ? QString::asprintf("0x%04x", readBe16(bytesOf(value))) : QString();
    case LIFETIME:
    case PRIORITY: {
        quint32 number = 0;
        return parseU32Value(value, &number) ? QString::number(number) : QString();
    }
    case DATA:
        return QStringLiteral("len=%1, ").arg(value.size()) + QString::fromLatin1(value.toHex());
    case EVEN_PORT:
        if (value.size() != 1)
            return QString();
        // Only the top bit is the flag; the other seven are ignored.
        return QStringLiteral("reserve=")
            + ((quint8(value[0]) & 0x80) ? QStringLiteral("true") : QStringLiteral("false"));
    case REQUESTED_TRANSPORT:
        if (value.size() != 4)
            return QString();
        return QString::number(quint8(value[0]))
            + (quint8(value[0]) == 17 ? QStringLiteral(" (UDP)") : QStringLiteral(" (Unknown)"));
    case DONT_FRAGMENT:
    case USE_CANDIDATE:
        return QStringLiteral("");
    case RESERVATION_TOKEN:
        return value.size() == 8 ? QString::fromLatin1(value.toHex()) : QString();
    case ICE_CONTROLLED:
    case ICE_CONTROLLING: {
        quint64 number = 0;
        return parseU64Value(value, &number) ? QString::number(number) : QString();
    }
    default:
        return QString();
    }
}

QString messageToString(const StunMessage &message)
{
    QString out;
    QString className;
    // A class outside these four leaves the name empty, and the dump goes on.
    switch (int(message.messageClass())) {
    case StunMessage::Request:
        className = QStringLiteral("Request");
        break;
    case StunMessage::SuccessResponse:
        className = QStringLiteral("Response (Success)");
        break;
    case StunMessage::ErrorResponse:
        className = QStringLiteral("Response (Error)");
        break;
    case StunMessage::Indication:
        className = QStringLiteral("Indication");
        break;
    default:
        break;
    }
    out += QStringLiteral("Class: %1\n").arg(className);
    out += QStringLiteral("Method: %1\n").arg(methodToString(message.method()));
    // The 12 id bytes print as 24 hex digits. They are raw bytes without a terminator, so the
    // length is given explicitly.
    out += QStringLiteral("Transaction id: %1\n")
               .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(message.id()), 12).toHex()));
    out += QStringLiteral("Attributes:");
    const QList<StunMessage::Attribute> attributes = message.attributes();
    for (const StunMessage::Attribute &attribute : attributes) {
        // The line break comes before each attribute, so the finished text does not end in one.
        out += QLatin1Char('\n');
        const QString name = attributeTypeToString(attribute.type);
        // Without a name the value is not interpreted; only its type and size are printed.
        if (name.isEmpty()) {
            out += QString::asprintf("  Unknown attribute (0x%04x) of %lld bytes", attribute.type,
                static_cast<long long>(attribute.value.size()));
            continue;
        }
        out += QStringLiteral("  ") + name;
        QString text = attributeValueToString(attribute.type, attribute.value, message.magic(), message.id());
        if (text.isNull())
            text = QStringLiteral("Unable to parse %1 bytes").arg(attribute.value.size());
        if (!text.isEmpty())
            out += QStringLiteral(" = ") + text;
    }
    if (attributes.isEmpty())
        out += QStringLiteral("\n  (None)");
    return out;
}

} // namespace StunCodec
} // namespace XMPP
