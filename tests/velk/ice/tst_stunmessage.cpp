/*
 * Checks the STUN codec in both directions: published samples are decoded and validated, messages
 * built here are encoded and compared byte for byte, and damaged input must be refused with the
 * right result. Several cases are split into a _data() slot that fills a table and a slot of the
 * same name, which Qt Test runs once per row and which reads the columns by name with QFETCH.
 * Messages made by message() have a fixed transaction id, so their encoded bytes can be written
 * down in advance. No results pass from one test to another, so a single one can be run alone.
 */
#include "stunmessage.h"
#include "stuntypes.h"
#include "stunutil.h"

#include <testregistry.h>

#include <QtCrypto>
#include <QtTest/QTest>

using XMPP::StunMessage;
using XMPP::TransportAddress;
using namespace XMPP::StunCodec;

// The result enum is used as a column type in the data tables, and Qt Test carries those values in
// QVariant, which needs the type to be known to the meta-type system.
Q_DECLARE_METATYPE(StunMessage::DecodeResult)

namespace {

// Spaces are removed before decoding, so expected packets can be written with a gap between
// attributes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The sample request of RFC 5769 section 2.1.
QByteArray sampleRequest()
{
    return hex("000100582112a442b7e7a701bc34d686fa87dfae"
               "802200105354554e207465737420636c69656e74"
               "002400046e0001ff"
               "80290008932ff9b151263b36"
               "000600096576746a3a68367659202020"
               "000800149aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a2"
               "80280004e57a3bcf");
}

// The sample IPv4 response of RFC 5769 section 2.2.
QByteArray sampleIpv4Response()
{
    return hex("0101003c2112a442b7e7a701bc34d686fa87dfae"
               "8022000b7465737420766563746f7220"
               "002000080001a147e112a643"
               "000800142b91f599fd9e90c38c7489f92af9ba53f06be7d7"
               "80280004c07d4c96");
}

// The sample IPv6 response of RFC 5769 section 2.3.
QByteArray sampleIpv6Response()
{
    return hex("010100482112a442b7e7a701bc34d686fa87dfae"
               "8022000b7465737420766563746f7220"
               "002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d9"
               "00080014a382954e4be67bf11784c97c8292c275bfe3ed41"
               "80280004c8fb0b4c");
}

// One password serves the three samples above, and its bytes are used directly as the HMAC key,
// without any derivation.
const QByteArray sampleKey = "VOkJxbRl1RmTxUk/WvJxBt";

// A fixed id instead of a random one: the integrity and fingerprint values cover the id too, so
// any other id would change the expected bytes in the tests below.
const quint8 countingId[12] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

// Sets the three header fields and adds no attributes, so encoding the result without flags gives
// the bare 20-byte header.
StunMessage message(StunMessage::Class messageClass, quint16 method)
{
    StunMessage m;
    m.setMessageClass(messageClass);
    m.setMethod(method);
    m.setId(countingId);
    return m;
}

} // namespace

// The QCA initializer member keeps the crypto library set up for as long as the test object lives,
// which the integrity tests rely on.
class StunMessageTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    void sampleRequestDecodesWithItsKey_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<StunMessage::DecodeResult>("expected");

        QTest::newRow("right key") << sampleRequest() << sampleKey << StunMessage::DecodeOk;
        // Differs from the right key in its last character. The fingerprint takes no key and still
        // matches, so the integrity check is what fails.
        QTest::newRow("other key") << sampleRequest() << QByteArray("VOkJxbRl1RmTxUk/WvJxBu")
                                   << StunMessage::DecodeBadIntegrity;
        QByteArray changed = sampleRequest();
        // The header takes 20 bytes and the attribute's type and length 4 more, so index 30 is the
        // seventh byte of the value. The length fields stay intact and the message still parses.
        changed[30] = char(changed[30] ^ 0x01); // a byte of SOFTWARE
        // The change spoils both checks, since both cover this byte. The expected result fixes
        // which one is reported: the fingerprint.
        QTest::newRow("changed body byte") << changed << sampleKey << StunMessage::DecodeBadFingerprint;
    }

    void sampleRequestDecodesWithItsKey()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, key);
        QFETCH(StunMessage::DecodeResult, expected);

        // Starts with a value that no row expects, so a decode() that left the result unwritten
        // would fail the comparison.
        StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
        const StunMessage m = StunMessage::decode(
            bytes, &result, StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, key);
        QCOMPARE(result, expected);
        // A message that fails validation comes back null, not half filled, so for those rows
        // there is nothing more to look at.
        QCOMPARE(m.isNull(), expected != StunMessage::DecodeOk);
        if (expected != StunMessage::DecodeOk)
            return;

        QCOMPARE(m.messageClass(), StunMessage::Request);
        QCOMPARE(m.method(), quint16(Binding));
        QString software;
        parseSoftwareValue(m.attributeValue(SOFTWARE), &software);
        QCOMPARE(software, QStringLiteral("STUN test client"));
        quint32 priority = 0;
        QVERIFY(parseU32Value(m.attributeValue(PRIORITY), &priority));
        QCOMPARE(priority, 0x6e0001ffu);
        quint64 tieBreaker = 0;
        QVERIFY(parseU64Value(m.attributeValue(ICE_CONTROLLED), &tieBreaker));
        QCOMPARE(tieBreaker, Q_UINT64_C(0x932ff9b151263b36));
        // The sample pads USERNAME with spaces inside its value's length of 9.
        QString username;
        QVERIFY(parseStringValue(m.attributeValue(USERNAME), &username));
        QCOMPARE(username, QStringLiteral("evtj:h6vY"));
        // The integrity attribute itself stays readable after validation; its value is a 20-byte
        // SHA-1 HMAC.
        QCOMPARE(m.attributeValue(MESSAGE_INTEGRITY).size(), 20);
        // What follows MESSAGE-INTEGRITY is not part of the checked message.
        QVERIFY(!m.hasAttribute(FINGERPRINT));
    }

    void sampleResponsesCarryTheirAddresses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("address");

        // Both rows hold the same port but different address families, so the two XOR rules are
        // covered by one test body.
        QTest::newRow("IPv4") << sampleIpv4Response() << QStringLiteral("192.0.2.1:32853");
        QTest::newRow("IPv6") << sampleIpv6Response() << QStringLiteral("2001:db8:1234:5678:11:2233:4455:6677:32853");
    }

    void sampleResponsesCarryTheirAddresses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, address);

        StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
        const StunMessage m = StunMessage::decode(
            bytes, &result, StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, sampleKey);
        QCOMPARE(result, StunMessage::DecodeOk);
        QCOMPARE(m.messageClass(), StunMessage::SuccessResponse);
        TransportAddress mapped;
        // The value is XORed with the magic cookie, and for IPv6 with the transaction id as well,
        // so both are passed. In the IPv4 sample the port is 0xa147 ^ 0x2112 = 0x8055 = 32853, and
        // the address 0xe112a643 ^ 0x2112a442 = 0xc0000201 is 192.0.2.1.
        QVERIFY(parseXorAddressValue(m.attributeValue(XOR_MAPPED_ADDRESS), m.magic(), m.id(), &mapped));
        QCOMPARE(mapped.toString(), address);
    }

    void encodesExactBytes_data()
    {
        QTest::addColumn<StunMessage>("message");
        // Plain int, because a row may combine several validation flags; the same number is handed
        // to encode() and then to decode().
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("bare binding") << message(StunMessage::Request, Binding) << 0 << QByteArray()
                                      << hex("000100002112a442000102030405060708090a0b");
        // The fingerprint takes 8 bytes, 4 of header and 4 of value, and the message length counts
        // them: 0 in the row above becomes 8 here.
        QTest::newRow("binding with fingerprint")
            << message(StunMessage::Request, Binding) << int(StunMessage::ValidateFingerprint) << QByteArray()
            << hex("000100082112a442000102030405060708090a0b 802800045b0ff6fc");

        // Appended attributes keep their order, with MESSAGE-INTEGRITY and then FINGERPRINT added
        // behind them by encode(). The body length 0x48 is 8 + 4 + 12 + 16 for the four attributes
        // set here, plus 24 and 8 for the added ones, which makes 72.
        StunMessage check = message(StunMessage::Request, Binding);
        check.appendAttribute(PRIORITY, makeU32Value(0x6effffff));
        // An empty value is still written, as a type and a zero length.
        check.appendAttribute(USE_CANDIDATE, QByteArray());
        check.appendAttribute(ICE_CONTROLLING, makeU64Value(0));
        check.appendAttribute(USERNAME, makeStringValue(QStringLiteral("RmFd:k3Xq")));
        QTest::newRow("signed ICE check")
            << check << int(StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity)
            << QByteArray("0123456789abcdefghijkl")
            << hex("000100482112a442000102030405060708090a0b 002400046effffff 00250000 "
                   "802a00080000000000000000 00060009526d46643a6b335871000000 "
                   "00080014e4c9a9c44f0794e1b31b261aec5570cda03592a2 80280004cc0545ed");

        StunMessage allocate = message(StunMessage::Request, Allocate);
        allocate.appendAttribute(SOFTWARE, makeStringValue(QStringLiteral("Velk")));
        allocate.appendAttribute(LIFETIME, makeU32Value(3600));
        // The protocol number goes into the first of four bytes and the other three are zero: 17
        // becomes 11000000 in the expected packet.
        allocate.appendAttribute(REQUESTED_TRANSPORT, makeTransportValue(17));
        allocate.appendAttribute(DONT_FRAGMENT, QByteArray());
        QTest::newRow("first allocate")
            << allocate << int(StunMessage::ValidateFingerprint) << QByteArray()
            << hex("000300242112a442000102030405060708090a0b 8022000456656c6b 000d000400000e10 "
                   "0019000411000000 001a0000 80280004b027f8e2");

        // The attribute's length field says 5, the real size, while three zero bytes fill the
        // value up to a multiple of 4. The message length does count the padding: 4 + 5 + 3 = 12,
        // or 0x000c.
        StunMessage odd = message(StunMessage::Indication, Send);
        odd.appendAttribute(DATA, QByteArray("hello"));
        QTest::newRow("five-byte value padded")
            << odd << 0 << QByteArray() << hex("0016000c2112a442000102030405060708090a0b 00130005 68656c6c6f000000");
    }

    void encodesExactBytes()
    {
        QFETCH(StunMessage, message);
        QFETCH(int, flags);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);

        const QByteArray bytes = message.encode(flags, key);
        // Compared as hex so that a mismatch prints readable text.
        QCOMPARE(bytes.toHex(), expected.toHex());

        StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
        const StunMessage back = StunMessage::decode(bytes, &result, flags, key);
        QCOMPARE(result, StunMessage::DecodeOk);
        QCOMPARE(back.messageClass(), message.messageClass());
        QCOMPARE(back.method(), message.method());
        const QList<StunMessage::Attribute> sent = message.attributes();
        const QList<StunMessage::Attribute> read = back.attributes();
        // Decoding may return more attributes than were set, since encode() adds its own behind
        // them. The loop therefore compares the leading ones and leaves the rest alone.
        QVERIFY(read.size() >= sent.size());
        for (int n = 0; n < sent.size(); ++n) {
            QCOMPARE(read[n].type, sent[n].type);
            QCOMPARE(read[n].value, sent[n].value);
        }
    }

    void packsClassAndMethod_data()
    {
        QTest::addColumn<int>("messageClass");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("type");

        // The two class bits sit between the method bits, at 0x0100 and 0x0010. A success response
        // sets the first, so Allocate, 0x003, becomes 0x0103; an error response sets both, so
        // ChannelBind, 0x009, becomes 0x0119.
        QTest::newRow("allocate success") << int(StunMessage::SuccessResponse) << int(Allocate) << 0x0103;
        QTest::newRow("channel bind error") << int(StunMessage::ErrorResponse) << int(ChannelBind) << 0x0119;
        QTest::newRow("send indication") << int(StunMessage::Indication) << int(Send) << 0x0016;
        // With all 12 method bits and both class bits set, the 14-bit type field is all ones. A
        // method bit shifted to the wrong place would leave a gap.
        QTest::newRow("top method bits") << int(StunMessage::ErrorResponse) << 0xfff << 0x3fff;
    }

    void packsClassAndMethod()
    {
        QFETCH(int, messageClass);
        QFETCH(int, method);
        QFETCH(int, type);

        const QByteArray bytes = message(StunMessage::Class(messageClass), quint16(method)).encode();
        QCOMPARE(int(readBe16(reinterpret_cast<const quint8 *>(bytes.constData()))), type);
        // decode() refuses a first byte above 0x03, so a type such as 0x3fff can be encoded but
        // not read back. The rows with small methods make the full round trip.
        if (type >> 8 <= 0x03) {
            const StunMessage back = StunMessage::decode(bytes);
            QCOMPARE(int(back.messageClass()), messageClass);
            QCOMPARE(int(back.method()), method);
        }
    }

    // The plain CRC-32 of "abc" is 0x352441c2. XORed with 0x5354554e, the ASCII codes of "STUN",
    // it gives the expected number.
    void fingerprintIsCrc32XoredWithStun() { QCOMPARE(fingerprintCrc(QByteArray("abc")), 0x6670148Cu); }

    // Runs hmacSha1() against QCA's HMAC over the same input, so no digests have to be written
    // down here.
    void integrityMatchesTheCryptoLayer()
    {
        // Message sizes around the hash's block edges, short and over-long keys, and a key
        // that changes between calls.
        for (const QByteArray &key : { QByteArray(), QByteArray("k"), QByteArray(64, 'x'), QByteArray(100, 'y') }) {
            // SHA-1 works on 64-byte blocks and appends at least 9 bytes of padding: 55 bytes
            // still fit one block, 56 need a second, and 119 and 120 do the same one block later.
            // Among the keys, 64 bytes fill a block exactly, while 100 bytes must be hashed down
            // first.
            for (int size : { 0, 1, 55, 56, 63, 64, 65, 119, 120, 200 }) {
                const QByteArray bytes(size, char('a' + size % 26));
                // A new object for each input, because final() ends the calculation.
                QCA::MessageAuthenticationCode mac(QStringLiteral("hmac(sha1)"), QCA::SymmetricKey(key));
                mac.update(QCA::MemoryRegion(bytes));
                QCOMPARE(hmacSha1(bytes, key).toHex(), mac.final().toByteArray().toHex());
            }
        }
    }

    void refusesMessagesThatDoNotFit()
    {
        StunMessage big = message(StunMessage::Request, Binding);
        // The value alone would fit the 16-bit length field, but with its 4-byte header the body
        // is 65536 bytes, one more than the field can hold.
        big.appendAttribute(DATA, QByteArray(65532, 'x'));
        QVERIFY(big.encode().isEmpty());

        // Either attribute fits by itself. Together they need 40004 + 30004 = 70008 bytes, which a
        // 16-bit sum would wrap to 4472, so the total has to be checked in a wider type.
        StunMessage overflowing = message(StunMessage::Request, Binding);
        overflowing.appendAttribute(DATA, QByteArray(40000, 'x'));
        overflowing.appendAttribute(DATA, QByteArray(30000, 'x'));
        QVERIFY(overflowing.encode().isEmpty());

        StunMessage nearlyFull = message(StunMessage::Request, Binding);
        // The 65523 bytes are padded to 65524, and the header makes 65528. That fits, but the 8
        // bytes of a fingerprint raise it to 65536, so the limit has to take in what encode()
        // adds.
        nearlyFull.appendAttribute(DATA, QByteArray(65531 - 8, 'x'));
        QVERIFY(!nearlyFull.encode().isEmpty());
        QVERIFY(nearlyFull.encode(StunMessage::ValidateFingerprint).isEmpty());
    }

    void rejectsBadHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("flags");
        QTest::addColumn<StunMessage::DecodeResult>("expected");

        const QByteArray good = message(StunMessage::Request, Binding).encode();
        QByteArray highFirstByte = good;
        highFirstByte[0] = 0x04;
        // Four bytes are added so that the body does hold the 2 bytes claimed below; the row then
        // fails for the length not being a multiple of 4, not for a short buffer.
        QByteArray oddLength = good + QByteArray(4, '\0');
        oddLength[3] = 0x02;
        QByteArray noCookie = good;
        noCookie[4] = 0x22;
        QByteArray shortBody = good;
        // Claims 8 bytes of body where none follow the header.
        shortBody[3] = 0x08;

        QTest::newRow("first byte 0x04") << highFirstByte << 0 << StunMessage::DecodeBadFormat;
        QTest::newRow("length not a multiple of 4") << oddLength << 0 << StunMessage::DecodeBadFormat;
        QTest::newRow("no cookie") << noCookie << 0 << StunMessage::DecodeBadFormat;
        QTest::newRow("body shorter than its length") << shortBody << 0 << StunMessage::DecodeBadFormat;
        QTest::newRow("19 bytes") << good.left(19) << 0 << StunMessage::DecodeBadFormat;
        // The header is valid here. Asking for a check whose attribute is absent gives the same
        // result as a wrong value, so a caller cannot mistake an unprotected message for a checked
        // one.
        QTest::newRow("no fingerprint") << good << int(StunMessage::ValidateFingerprint)
                                        << StunMessage::DecodeBadFingerprint;
        QTest::newRow("no integrity") << good << int(StunMessage::ValidateIntegrity) << StunMessage::DecodeBadIntegrity;
    }

    void rejectsBadHeaders()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, flags);
        QFETCH(StunMessage::DecodeResult, expected);

        // Starts as DecodeOk, the opposite of what the rows expect, so an unwritten result is
        // noticed.
        StunMessage::DecodeResult result = StunMessage::DecodeOk;
        QVERIFY(StunMessage::decode(bytes, &result, flags, "key").isNull());
        QCOMPARE(result, expected);
    }

    void readsNothingPastTheLengthField()
    {
        // Bytes after the message (the next one in a stream, or junk) are no attributes of it.
        StunMessage m = message(StunMessage::Request, Binding);
        m.appendAttribute(PRIORITY, makeU32Value(7));
        const QByteArray bytes = m.encode(StunMessage::ValidateFingerprint);
        // These bytes form a well-formed USERNAME attribute. A decoder that read on to the end of
        // the buffer instead of stopping at the length field would report it.
        const QByteArray trailing = hex("00060004 41424344");

        const StunMessage back = StunMessage::decode(bytes + trailing);
        QVERIFY(!back.isNull());
        QVERIFY(!back.hasAttribute(USERNAME));

        StunMessage::DecodeResult result = StunMessage::DecodeOk;
        // The 8 bytes of the fingerprint are replaced by 8 others, so the length field still
        // matches the size. The body now ends in a USERNAME and has no fingerprint to check.
        StunMessage::decode(bytes.left(bytes.size() - 8) + trailing, &result, StunMessage::ValidateFingerprint);
        QCOMPARE(result, StunMessage::DecodeBadFingerprint);

        // A last attribute that claims more than the body holds is dropped, nothing more.
        QByteArray truncated = message(StunMessage::Request, Binding).encode() + hex("00060010 41424344");
        // The body is set to 8 bytes: 4 of attribute header and 4 of value, where the attribute
        // claims 16.
        truncated[3] = 0x08;
        // The extra bytes make the buffer long enough for the claimed 16, so the attribute can be
        // refused on the message's own length alone.
        const StunMessage cut = StunMessage::decode(truncated + QByteArray(16, 'x'));
        QVERIFY(!cut.isNull());
        QVERIFY(cut.attributes().isEmpty());
    }

    void extractsWholeMessagesFromAStream()
    {
        StunMessage m = message(StunMessage::Request, Binding);
        m.appendAttribute(PRIORITY, makeU32Value(7));
        const QByteArray one = m.encode(StunMessage::ValidateFingerprint);
        // One whole packet of 36 bytes and the first 18 of the next, as a TCP read may deliver
        // them. The result must end where the first packet does.
        const QByteArray stream = one + one.left(one.size() / 2);

        QCOMPARE(StunMessage::extractMessage(stream.constData(), int(stream.size())), one);
        // Too short for a header in the first call and one byte short of the whole packet in the
        // second; both give an empty array, and a reader can try again with more data.
        QVERIFY(StunMessage::extractMessage(one.constData(), 19).isEmpty());
        QVERIFY(StunMessage::extractMessage(one.constData(), int(one.size()) - 1).isEmpty());
    }

    void parsesAttributeValues()
    {
        const StunMessage carrier = message(StunMessage::Request, Binding);
        const quint8 *magic = carrier.magic();
        const QByteArray xored = makeXorAddressValue(
            TransportAddress(QHostAddress(QStringLiteral("192.0.2.1")), 32853), magic, countingId);
        QCOMPARE(xored.toHex(), QByteArray("0001a147e112a643"));

        const QString longName(200, QLatin1Char('k'));
        // Strings are cut to 127 characters when written, while the parser refuses longer ones
        // instead of cutting them.
        QCOMPARE(makeStringValue(longName), longName.left(127).toUtf8());
        QString text = QStringLiteral("untouched");
        QVERIFY(!parseStringValue(QByteArray(128, 'r'), &text));
        // A failed parse leaves the output as it was, so the caller's earlier value survives.
        QCOMPARE(text, QStringLiteral("untouched"));
        // The limit counts characters, not bytes: these 127 take 254 bytes in UTF-8 and are
        // accepted.
        QVERIFY(parseStringValue(QString(127, QChar(0x00e9)).toUtf8(), &text));

        int code = 0;
        QString reason;
        // The code is split into hundreds and remainder, in the third and fourth bytes: 4 * 100 +
        // 1 = 401. The reason text follows directly.
        const QByteArray unauthorized = hex("00000401") + "Unauthorized";
        QVERIFY(parseErrorCode(unauthorized, &code, &reason));
        QCOMPARE(code, 401);
        QCOMPARE(reason, QStringLiteral("Unauthorized"));
        QCOMPARE(attributeValueToString(ERROR_CODE, unauthorized, magic, countingId),
            QStringLiteral("401, \"Unauthorized\""));
        QVERIFY(!parseErrorCode(hex("000004"), &code, &reason));

        QList<quint16> types;
        // Each type takes two bytes, so three bytes cannot be a list of them.
        QVERIFY(!parseUnknownAttributes(hex("001a00"), &types));
        QVERIFY(parseUnknownAttributes(hex("001a8022"), &types));
        QCOMPARE(types, (QList<quint16> { 0x001a, 0x8022 }));

        TransportAddress address;
        // The family byte says IPv6, but there are just 4 bytes of address behind it.
        QVERIFY(!parseAddressValue(hex("0002000001020304"), &address));
        QVERIFY(!parseXorAddressValue(hex("0001"), magic, countingId, &address));
        // An address value takes 8 bytes for IPv4 and 20 for IPv6; 64 fits neither.
        QVERIFY(!parseXorAddressValue(QByteArray(64, '\x02'), magic, countingId, &address));
        QVERIFY(address.isNull());
    }

    void dumpsMessagesForTheDebugLog()
    {
        StunMessage m = message(StunMessage::ErrorResponse, Allocate);
        m.appendAttribute(ERROR_CODE, hex("00000401") + "Unauthorized");
        // A lifetime takes 4 bytes. The dump must report the 2 it finds and carry on with the next
        // attribute.
        m.appendAttribute(LIFETIME, hex("0001"));
        m.appendAttribute(DONT_FRAGMENT, QByteArray());
        m.appendAttribute(0x7777, QByteArray(3, 'x'));
        QCOMPARE(messageToString(m),
            QStringLiteral("Class: Response (Error)\n"
                           "Method: Allocate\n"
                           "Transaction id: 000102030405060708090a0b\n"
                           "Attributes:\n"
                           "  ERROR-CODE = 401, \"Unauthorized\"\n"
                           "  LIFETIME = Unable to parse 2 bytes\n"
                           "  DONT-FRAGMENT\n"
                           "  Unknown attribute (0x7777) of 3 bytes"));
        // A method without a known name leaves its line empty, and a message without attributes
        // says so explicitly.
        QCOMPARE(messageToString(message(StunMessage::Indication, 0x0abc)),
            QStringLiteral("Class: Indication\nMethod: \nTransaction id: 000102030405060708090a0b\n"
                           "Attributes:\n  (None)"));
    }

    void copiesAreIndependent()
    {
        StunMessage a = message(StunMessage::Request, Binding);
        // Copies may share data inside, so a setter on one must not show through in the other.
        StunMessage b = a;
        b.setMethod(Allocate);
        b.appendAttribute(LIFETIME, makeU32Value(1));
        QCOMPARE(a.method(), quint16(Binding));
        QVERIFY(!a.hasAttribute(LIFETIME));
        QVERIFY(StunMessage().isNull());
        QVERIFY(b.attributeValue(USERNAME).isNull());
        // The value passed in is itself a null array, yet it must read back as not null. That is
        // how a caller tells a present but empty attribute from a missing one, which the USERNAME
        // check above covers.
        b.appendAttribute(USE_CANDIDATE, QByteArray());
        QVERIFY(!b.attributeValue(USE_CANDIDATE).isNull());
    }
};

KIVORA_TEST(StunMessageTest)

#include "tst_stunmessage.moc"
