/*
 * Holds DNS answers as implicitly shared values. One data block has room for the fields of every
 * record type, and the type tells which of them count: the setters choose it, while comparison and
 * debug output switch on it. A record without a block is null; its getters return defaults, and
 * the first setter call allocates the block. The file also translates the enum into DNS query
 * numbers.
 */
#include "namerecord.h"

#include <QtCore/QDebug>
#include <QtNetwork/QHostAddress>

namespace XMPP {

// QSharedData supplies the reference count. When a shared record is modified, this class is copied
// whole, so its members must be copyable.
class NameRecord::Private : public QSharedData {
public:
    QString owner;
    NameRecord::Type type = NameRecord::A;
    int ttl = 0;
    QHostAddress address;
    QByteArray name;
    int priority = 0;
    int weight = 0;
    int port = 0;
    QList<QByteArray> texts;
    QByteArray cpu;
    QByteArray os;
    QByteArray payload;
};

// Leaves d null, which is exactly what isNull() tests.
NameRecord::NameRecord() = default;

// Never null, even with an empty owner and ttl 0; until a setter runs it is an A record with a
// null address.
NameRecord::NameRecord(const QString &owner, int ttl)
    : d(new Private)
{
    d->owner = owner;
    d->ttl = ttl;
}

// Defaulted here and not in the header because copying and destroying the shared pointer need the
// complete Private type.
NameRecord::NameRecord(const NameRecord &from) = default;
NameRecord::~NameRecord() = default;
NameRecord &NameRecord::operator=(const NameRecord &from) = default;

bool NameRecord::isNull() const
{
    return !d;
}

bool NameRecord::operator==(const NameRecord &o) const
{
    // Must come before any access through d. Two null records are equal, but a null record differs
    // from NameRecord(QString(), 0) although their getters return the same values.
    if (isNull() || o.isNull())
        return isNull() && o.isNull();
    // The ttl counts too: the same address with ttl 60 and ttl 120 makes two different records.
    if (d->owner != o.d->owner || d->ttl != o.d->ttl || d->type != o.d->type)
        return false;

    // Compares only the fields that belong to the type, so leftovers from an earlier setter do not
    // matter.
    switch (d->type) {
    case A:
    case Aaaa:
        return d->address == o.d->address;
    case Mx:
        return d->name == o.d->name && d->priority == o.d->priority;
    case Srv:
        return d->name == o.d->name && d->port == o.d->port && d->priority == o.d->priority && d->weight == o.d->weight;
    case Cname:
    case Ptr:
    case Ns:
        return d->name == o.d->name;
    case Txt:
        return d->texts == o.d->texts;
    case Hinfo:
        return d->cpu == o.d->cpu && d->os == o.d->os;
    case Null:
        return d->payload == o.d->payload;
    case Any:
        break;
    }
    return false;
}

// Getters of a null record read the defaults of a fresh record.
#define NAMERECORD_GET(T, field, fallback)                                                                             \
    T NameRecord::field() const                                                                                        \
    {                                                                                                                  \
        return d ? d->field : fallback;                                                                                \
    }

// The second argument names both the getter and the Private member, so the two must match. The
// getters are const and read through the const pointer, so they do not detach shared data.
NAMERECORD_GET(QString, owner, QString())
NAMERECORD_GET(int, ttl, 0)
NAMERECORD_GET(NameRecord::Type, type, A)
NAMERECORD_GET(QHostAddress, address, QHostAddress())
NAMERECORD_GET(QByteArray, name, QByteArray())
NAMERECORD_GET(int, priority, 0)
NAMERECORD_GET(int, weight, 0)
NAMERECORD_GET(int, port, 0)
NAMERECORD_GET(QList<QByteArray>, texts, QList<QByteArray>())
NAMERECORD_GET(QByteArray, cpu, QByteArray())
NAMERECORD_GET(QByteArray, os, QByteArray())
NAMERECORD_GET(QByteArray, payload, QByteArray())

#undef NAMERECORD_GET

void NameRecord::setAddressRecord(const QHostAddress &a)
{
    if (!d)
        d = new Private;
    // Anything that is not IPv6, a null address included, becomes an A record. Writing through d
    // first detaches it, so copies made earlier keep their old values; this holds for all the
    // setters.
    d->type = a.protocol() == QAbstractSocket::IPv6Protocol ? Aaaa : A;
    d->address = a;
}

void NameRecord::setMxRecord(const QByteArray &name, int priority)
{
    if (!d)
        d = new Private;
    d->type = Mx;
    d->name = name;
    d->priority = priority;
}

void NameRecord::setSrvRecord(const QByteArray &name, int port, int priority, int weight)
{
    if (!d)
        d = new Private;
    d->type = Srv;
    d->name = name;
    d->port = port;
    d->priority = priority;
    d->weight = weight;
}

void NameRecord::setCnameRecord(const QByteArray &name)
{
    if (!d)
        d = new Private;
    // Fields of a former type are not reset: after setMxRecord(name, 10) and then this call,
    // priority() still returns 10.
    d->type = Cname;
    d->name = name;
}

void NameRecord::setPtrRecord(const QByteArray &name)
{
    if (!d)
        d = new Private;
    d->type = Ptr;
    d->name = name;
}

void NameRecord::setTxtRecord(const QList<QByteArray> &texts)
{
    if (!d)
        d = new Private;
    d->type = Txt;
    d->texts = texts;
}

void NameRecord::setNsRecord(const QByteArray &name)
{
    if (!d)
        d = new Private;
    d->type = Ns;
    d->name = name;
}

// Enum positions are not wire numbers: Srv is 3 in the enum but 33 in a DNS question. A value
// outside the enum falls through to 1, the number for A.
int NameRecord::dnsQueryType(int type)
{
    switch (type) {
    case A:
        return 1;
    case Aaaa:
        return 28;
    case Mx:
        return 15;
    case Srv:
        return 33;
    case Cname:
        return 5;
    case Ptr:
        return 12;
    case Txt:
        return 16;
    case Hinfo:
        return 13;
    case Ns:
        return 2;
    case Null:
        return 10;
    case Any:
        return 255;
    }
    return 1;
}

static const char *typeName(int type)
{
    // Indexed by the enum value, so the order must follow NameRecord::Type; index 3 gives "Srv".
    // Any must stay the last enumerator, as it is the upper bound of the check below.
    static const char *const names[]
        = { "A", "Aaaa", "Mx", "Srv", "Cname", "Ptr", "Txt", "Hinfo", "Ns", "Null", "Any" };
    return type >= 0 && type <= NameRecord::Any ? names[type] : "";
}

QDebug operator<<(QDebug dbg, NameRecord::Type type)
{
    // Restores the caller's spacing mode on return, which nospace() would otherwise leave changed.
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "XMPP::NameRecord::" << typeName(type);
    return dbg;
}

QDebug operator<<(QDebug dbg, const NameRecord &record)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace() << "XMPP::NameRecord("
                  << "owner=" << record.owner() << ", ttl=" << record.ttl() << ", type=" << record.type();

    // A null record takes the A branch, since type() falls back to A, and prints a null address.
    switch (record.type()) {
    case NameRecord::A:
    case NameRecord::Aaaa:
        dbg << ", address=" << record.address();
        break;
    case NameRecord::Mx:
        dbg << ", name=" << record.name() << ", priority=" << record.priority();
        break;
    case NameRecord::Srv:
        dbg << ", name=" << record.name() << ", port=" << record.port() << ", priority=" << record.priority()
            << ", weight=" << record.weight();
        break;
    case NameRecord::Txt:
        dbg << ", texts={" << record.texts() << "}";
        break;
    case NameRecord::Hinfo:
        dbg << ", cpu=" << record.cpu() << ", os=" << record.os();
        break;
    case NameRecord::Null:
        // Prints the length only, as the payload is raw bytes of any size.
        dbg << ", size=" << record.payload().size();
        break;
    case NameRecord::Any:
        dbg << ", <unknown>";
        break;
    case NameRecord::Cname:
    case NameRecord::Ptr:
    case NameRecord::Ns:
        dbg << ", name=" << record.name();
        break;
    }
    dbg << ")";
    return dbg;
}

} // namespace XMPP
