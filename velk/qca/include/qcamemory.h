/*
 * Declares the byte containers for secrets and the integer type for serial numbers. MemoryRegion
 * owns the buffer and offers only reading to the public; SecureArray opens it for writing, and
 * SymmetricKey and InitializationVector give that array distinct types without adding data. Copies
 * share their data through QSharedDataPointer until one of them is written to.
 */
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

namespace QCA {

// Bytes that may hold a secret. Every buffer is wiped before it is freed or shrunk;
// "secure" only records whether the holder asked for secret handling.
class MemoryRegion {
public:
    MemoryRegion();
    MemoryRegion(const char *str);
    MemoryRegion(const QByteArray &from);
    MemoryRegion(const MemoryRegion &from);
    ~MemoryRegion();
    MemoryRegion &operator=(const MemoryRegion &from);
    MemoryRegion &operator=(const QByteArray &from);

    bool isSecure() const;
    QByteArray toByteArray() const;
    bool isEmpty() const;
    int size() const;
    const char *data() const;
    const char *constData() const;
    const char &at(int index) const;

protected:
    MemoryRegion(bool secure);
    MemoryRegion(int size, bool secure);
    MemoryRegion(const QByteArray &from, bool secure);

    // Writing is protected, so code holding a plain MemoryRegion cannot alter it through its
    // methods. SecureArray declares public counterparts.
    char *data();
    char &at(int index);
    bool resize(int size);
    void set(const QByteArray &from, bool secure);
    void setSecure(bool secure);

private:
    class Private;
    // Non-const access through this pointer first detaches, giving the object its own copy if
    // others share the data. Read through const methods where no change is meant, or a secret is
    // duplicated needlessly.
    QSharedDataPointer<Private> d;
};

class SecureArray : public MemoryRegion {
public:
    SecureArray();
    // Explicit, so that a number is never converted silently to an array of that length.
    explicit SecureArray(int size, char ch = 0);
    SecureArray(const char *str);
    SecureArray(const QByteArray &a);
    SecureArray(const MemoryRegion &a);
    SecureArray(const SecureArray &from);
    ~SecureArray();

    SecureArray &operator=(const SecureArray &from);
    SecureArray &operator=(const QByteArray &a);

    void clear();
    char &operator[](int index);
    const char &operator[](int index) const;
    char *data();
    const char *data() const;
    const char *constData() const;
    char &at(int index);
    const char &at(int index) const;
    int size() const;
    bool isEmpty() const;
    bool resize(int size);
    // The default of -1 stands for the whole array.
    void fill(char fillChar, int fillToPosition = -1);
    QByteArray toByteArray() const;
    SecureArray &append(const SecureArray &a);
    bool operator==(const MemoryRegion &other) const;
    bool operator!=(const MemoryRegion &other) const { return !(*this == other); }
    SecureArray &operator+=(const SecureArray &a);
};

// The const result keeps an assignment to the temporary sum from compiling.
const SecureArray operator+(const SecureArray &a, const SecureArray &b);

class SymmetricKey : public SecureArray {
public:
    SymmetricKey();
    explicit SymmetricKey(int size);
    SymmetricKey(const SecureArray &a);
    SymmetricKey(const QByteArray &a);
    // A weak DES key yields identical round keys, so that encrypting twice gives back the plain
    // text.
    bool isWeakDESKey();
};

class InitializationVector : public SecureArray {
public:
    InitializationVector();
    explicit InitializationVector(int size);
    InitializationVector(const SecureArray &a);
    InitializationVector(const QByteArray &a);
};

// Signed arbitrary-precision integer; only what certificate serial numbers need.
class BigInteger {
public:
    BigInteger();
    BigInteger(int n);
    BigInteger(const char *c);
    BigInteger(const QString &s);
    BigInteger(const SecureArray &a);
    BigInteger(const BigInteger &from);
    ~BigInteger();
    BigInteger &operator=(const BigInteger &from);

    // Big-endian two's complement, as QCA writes it.
    SecureArray toArray() const;
    // The top bit of the first byte is the sign: the single byte FF is -1, while 00 FF is 255.
    void fromArray(const SecureArray &a);
    QString toString() const;
    bool fromString(const QString &s);
    // Negative, zero or positive, as this number is smaller than, equal to or greater than n. The
    // operators below rest on that sign.
    int compare(const BigInteger &n) const;

    bool operator==(const BigInteger &other) const { return compare(other) == 0; }
    bool operator!=(const BigInteger &other) const { return compare(other) != 0; }
    bool operator<(const BigInteger &other) const { return compare(other) < 0; }

private:
    class Private;
    QSharedDataPointer<Private> d;
};

} // namespace QCA
