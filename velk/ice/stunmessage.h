#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QSharedDataPointer>

namespace XMPP {

// One STUN message in memory; an implicitly shared value, null until its first setter.
class StunMessage {
public:
    enum Class { Request = 0, SuccessResponse = 1, ErrorResponse = 2, Indication = 3 };
    enum ValidationFlags { ValidateFingerprint = 1, ValidateIntegrity = 2 };
    enum DecodeResult { DecodeOk = 0, DecodeBadFormat = 1, DecodeBadFingerprint = 2, DecodeBadIntegrity = 3 };

    struct Attribute {
        quint16 type = 0;
        QByteArray value;
    };

    StunMessage();
    StunMessage(const StunMessage &other);
    StunMessage &operator=(const StunMessage &other);
    ~StunMessage();

    bool isNull() const;
    Class messageClass() const;
    quint16 method() const;
    const quint8 *magic() const;
    const quint8 *id() const;
    QList<Attribute> attributes() const;
    // Null when absent, so an absent attribute differs from an empty one.
    QByteArray attributeValue(quint16 type) const;
    bool hasAttribute(quint16 type) const;

    void setMessageClass(Class messageClass);
    void setMethod(quint16 method);
    void setMagic(const quint8 *magic);
    void setId(const quint8 *id);
    void setAttributes(const QList<Attribute> &attributes);
    void appendAttribute(quint16 type, const QByteArray &value);

    // Empty when the message does not fit the 16-bit length.
    QByteArray encode(int validationFlags = 0, const QByteArray &key = QByteArray()) const;
    static StunMessage decode(const QByteArray &bytes, DecodeResult *result = nullptr, int validationFlags = 0,
        const QByteArray &key = QByteArray());

    static bool looksLikeStun(const QByteArray &bytes);
    static bool looksLikeStun(const char *data, int size);
    // Whether data starts with a STUN header, the body complete or not.
    static bool looksLikeStunHeader(const char *data, int size);
    static Class peekClass(const QByteArray &bytes);
    // A copy of the complete message at the start of data, or empty when none is complete yet.
    static QByteArray extractMessage(const char *data, int size);

private:
    class Private;
    QSharedDataPointer<Private> d;
    Private *ensure();
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::StunMessage)
