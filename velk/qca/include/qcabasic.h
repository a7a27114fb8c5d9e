/*
 * Declares the algorithm classes that work through a provider context (random numbers, digests,
 * message authentication, key derivation) and two text codecs that keep their state in their own
 * members. The first group derives from Algorithm, which holds the context; the codecs derive from
 * Filter and name no provider. Digests and codecs are both fed in pieces with update() and ended
 * with final(), but a digest gives its output only at the end, while a codec can return some from
 * each update().
 */
#pragma once

#include "qca.h"
#include "qcamemory.h"

class QIODevice;

namespace QCA {

// Holds the provider context that does an algorithm's work; copies clone it.
class Algorithm {
public:
    Algorithm(const Algorithm &from);
    virtual ~Algorithm();
    Algorithm &operator=(const Algorithm &from);

    QString type() const;
    Provider *provider() const;
    Provider::Context *context();
    const Provider::Context *context() const;
    void change(Provider::Context *c);
    void change(const QString &type, const QString &provider);
    Provider::Context *takeContext();

protected:
    Algorithm();
    Algorithm(const QString &type, const QString &provider);

private:
    // A plain pointer, which is why copying is written out above: a memberwise copy would leave
    // two objects working on one context.
    Provider::Context *m_context = nullptr;
};

class BufferedComputation {
public:
    virtual ~BufferedComputation();
    virtual void clear() = 0;
    virtual void update(const MemoryRegion &a) = 0;
    virtual MemoryRegion final() = 0;
    MemoryRegion process(const MemoryRegion &a);
};

// The full output is every update() result in order, followed by that of final(). Errors show in
// ok(), not in the returned data.
class Filter {
public:
    virtual ~Filter();
    virtual void clear() = 0;
    virtual MemoryRegion update(const MemoryRegion &a) = 0;
    virtual MemoryRegion final() = 0;
    virtual bool ok() const = 0;
    MemoryRegion process(const MemoryRegion &a);
};

class Random : public Algorithm {
public:
    explicit Random(const QString &provider = QString());
    Random(const Random &from);
    ~Random() override;
    Random &operator=(const Random &from);

    uchar nextByte();
    SecureArray nextBytes(int size);

    // Shared generator; calls are serialised.
    static uchar randomChar();
    static int randomInt();
    static SecureArray randomArray(int size);
};

class Hash : public Algorithm, public BufferedComputation {
public:
    explicit Hash(const QString &type, const QString &provider = QString());
    Hash(const Hash &from);
    ~Hash() override;
    Hash &operator=(const Hash &from);

    static QStringList supportedTypes(const QString &provider = QString());

    // Hides Algorithm::type(), which is not virtual, so a call through an Algorithm reference gets
    // the base version.
    QString type() const;
    void clear() override;
    void update(const MemoryRegion &a) override;
    void update(const QByteArray &a);
    void update(const char *data, int len = -1);
    void update(QIODevice *file);
    MemoryRegion final() override;
    MemoryRegion hash(const MemoryRegion &array);
    QString hashToString(const MemoryRegion &array);
};

class MessageAuthenticationCode : public Algorithm, public BufferedComputation {
public:
    MessageAuthenticationCode(const QString &type, const SymmetricKey &key, const QString &provider = QString());
    MessageAuthenticationCode(const MessageAuthenticationCode &from);
    ~MessageAuthenticationCode() override;
    MessageAuthenticationCode &operator=(const MessageAuthenticationCode &from);

    static QStringList supportedTypes(const QString &provider = QString());

    QString type() const;
    bool validKeyLength(int n) const;
    void clear() override;
    void update(const MemoryRegion &array) override;
    MemoryRegion final() override;
    void setup(const SymmetricKey &key);

private:
    SymmetricKey m_key;
    bool m_dirty = false;
};

// The constructor that picks the function is protected, so users start from PBKDF1 or PBKDF2.
// Those add no data members, so copying one into a KeyDerivationFunction loses no data.
class KeyDerivationFunction : public Algorithm {
public:
    KeyDerivationFunction(const KeyDerivationFunction &from);
    ~KeyDerivationFunction() override;
    KeyDerivationFunction &operator=(const KeyDerivationFunction &from);

    // An empty key means the function is not available or the input was refused.
    SymmetricKey makeKey(const SecureArray &secret, const InitializationVector &salt, unsigned int keyLength,
        unsigned int iterationCount);

    static QString withAlgorithm(const QString &kdfType, const QString &algType);

protected:
    KeyDerivationFunction(const QString &type, const QString &provider);
};

// The standard caps a PBKDF1 key at the digest's length, which is 20 bytes for the default sha1.
class PBKDF1 : public KeyDerivationFunction {
public:
    explicit PBKDF1(const QString &algorithm = QStringLiteral("sha1"), const QString &provider = QString());
};

// Free of the PBKDF1 length cap, because it joins digest-sized blocks: 64 bytes with sha1 take 4
// blocks of 20, the last one cut to 4 bytes.
class PBKDF2 : public KeyDerivationFunction {
public:
    explicit PBKDF2(const QString &algorithm = QStringLiteral("sha1"), const QString &provider = QString());
};

// Still abstract: the codecs supply clear(), update(), final() and ok(). One object works in one
// direction at a time, given at construction or by setup().
class TextFilter : public Filter {
public:
    explicit TextFilter(Direction dir);

    void setup(Direction dir);
    Direction direction() const;

    MemoryRegion encode(const MemoryRegion &a);
    MemoryRegion decode(const MemoryRegion &a);
    QString arrayToString(const MemoryRegion &a);
    MemoryRegion stringToArray(const QString &s);
    QString encodeString(const QString &s);
    QString decodeString(const QString &s);

protected:
    Direction _dir;
};

class Hex : public TextFilter {
public:
    explicit Hex(Direction dir = Encode);

    void clear() override;
    MemoryRegion update(const MemoryRegion &a) override;
    MemoryRegion final() override;
    bool ok() const override;

private:
    // Pieces can end in mid-byte. Decoding 4 in one update() and 1 in the next has to give the one
    // byte 0x41, so the odd digit must outlast the call.
    QByteArray m_pending;
    bool m_ok = true;
};

// Standard alphabet with "=" padding. Decoding refuses anything outside the alphabet
// (line breaks are skipped only when line breaks are enabled).
class Base64 : public TextFilter {
public:
    explicit Base64(Direction dir = Encode);

    bool lineBreaksEnabled() const;
    int lineBreaksColumn() const;
    void setLineBreaksEnabled(bool b);
    void setLineBreaksColumn(int column);

    void clear() override;
    MemoryRegion update(const MemoryRegion &a) override;
    MemoryRegion final() override;
    bool ok() const override;

private:
    // Base64 turns 3 bytes into 4 characters, so 1 or 2 bytes can be left over from an update().
    // Padding is right only at the very end: the two bytes Ma give TWE=.
    QByteArray m_pending;
    int m_column = 0;
    // A line of 64 characters carries 48 bytes. Line breaks themselves are off by default.
    int m_lineColumn = 64;
    bool m_lineBreaks = false;
    bool m_ok = true;
    bool m_ended = false;
};

} // namespace QCA
