/*
 * Declares the STUN method and attribute numbers with the functions that build, parse and print
 * attribute values. The make functions produce the value bytes alone, without attribute type or
 * length. The XOR variants also need the message's magic and id, and both sides must use the same
 * ones. The text functions serve the debug dump, with messageToString on top of the others.
 */
#pragma once

#include "transportaddress.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace XMPP {

class StunMessage;

namespace StunCodec {

// The names are unscoped, so they share the namespace with the attributes below; only case keeps
// Data and DATA apart.
enum Method : quint16 {
    Binding = 0x001,
    Allocate = 0x003,
    Refresh = 0x004,
    Send = 0x006,
    Data = 0x007,
    CreatePermission = 0x008,
    ChannelBind = 0x009,
};

// These are the type numbers as they stand in a message, so changing one breaks the exchange with
// other STUN implementations.
enum Attribute : quint16 {
    MAPPED_ADDRESS = 0x0001,
    USERNAME = 0x0006,
    MESSAGE_INTEGRITY = 0x0008,
    ERROR_CODE = 0x0009,
    UNKNOWN_ATTRIBUTES = 0x000A,
    REALM = 0x0014,
    NONCE = 0x0015,
    XOR_MAPPED_ADDRESS = 0x0020,
    CHANNEL_NUMBER = 0x000C,
    LIFETIME = 0x000D,
    XOR_PEER_ADDRESS = 0x0012,
    DATA = 0x0013,
    XOR_RELAYED_ADDRESS = 0x0016,
    EVEN_PORT = 0x0018,
    REQUESTED_TRANSPORT = 0x0019,
    DONT_FRAGMENT = 0x001A,
    RESERVATION_TOKEN = 0x0022,
    PRIORITY = 0x0024,
    USE_CANDIDATE = 0x0025,
    SOFTWARE = 0x8022,
    ALTERNATE_SERVER = 0x8023,
    FINGERPRINT = 0x8028,
    ICE_CONTROLLED = 0x8029,
    ICE_CONTROLLING = 0x802A,
};

QByteArray makeU32Value(quint32 value);
QByteArray makeU64Value(quint64 value);
QByteArray makeChannelNumberValue(quint16 channel);
QByteArray makeTransportValue(quint8 protocol);
QByteArray makeStringValue(const QString &text);
// Empty for anything but an IPv4 or IPv6 address.
QByteArray makeXorAddressValue(const TransportAddress &address, const quint8 *magic, const quint8 *id);

// Parsers leave their outputs untouched when they return false.
bool parseU32Value(const QByteArray &value, quint32 *out);
bool parseU64Value(const QByteArray &value, quint64 *out);
bool parseStringValue(const QByteArray &value, QString *out);
bool parseShortString(const QByteArray &value, QString *out);
// Returns nothing because every input is accepted, whatever its length.
void parseSoftwareValue(const QByteArray &value, QString *out);
bool parseErrorCode(const QByteArray &value, int *code, QString *reason);
// Fails on an odd number of bytes.
bool parseUnknownAttributes(const QByteArray &value, QList<quint16> *out);
bool parseAddressValue(const QByteArray &value, TransportAddress *out);
bool parseXorAddressValue(const QByteArray &value, const quint8 *magic, const quint8 *id, TransportAddress *out);

// Names as the debug dump prints them; empty when unknown.
QString methodToString(quint16 method);
QString attributeTypeToString(quint16 type);
// A null text when the value does not parse.
QString attributeValueToString(quint16 type, const QByteArray &value, const quint8 *magic, const quint8 *id);
// Several lines of text, without a final line break.
QString messageToString(const StunMessage &message);

} // namespace StunCodec
} // namespace XMPP
