/*
 * Declares a value type for DNS answers that is cheap to copy: copies share one private block
 * until one of them is changed through a setter. The block stays hidden behind a forward
 * declaration, so users of the header do not depend on its layout.
 */
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

class QDebug;
class QHostAddress;

namespace XMPP {

// One DNS answer record. Implicitly shared; a default-constructed record is null.
class NameRecord {
public:
    // The order matters: typeName() uses the values as table indexes and relies on Any being last.
    // Use dnsQueryType() to get the number for a DNS question.
    enum Type { A, Aaaa, Mx, Srv, Cname, Ptr, Txt, Hinfo, Ns, Null, Any };

    NameRecord();
    NameRecord(const QString &owner, int ttl);
    NameRecord(const NameRecord &from);
    ~NameRecord();
    NameRecord &operator=(const NameRecord &from);

    bool operator==(const NameRecord &other) const;
    bool operator!=(const NameRecord &other) const { return !(*this == other); }

    bool isNull() const;

    QString owner() const;
    int ttl() const;
    Type type() const;
    QHostAddress address() const;
    QByteArray name() const;
    int priority() const;
    int weight() const;
    int port() const;
    QList<QByteArray> texts() const;
    QByteArray cpu() const;
    QByteArray os() const;
    QByteArray payload() const;

    void setAddressRecord(const QHostAddress &a);
    void setMxRecord(const QByteArray &name, int priority);
    void setSrvRecord(const QByteArray &name, int port, int priority, int weight);
    void setCnameRecord(const QByteArray &name);
    void setPtrRecord(const QByteArray &name);
    void setTxtRecord(const QList<QByteArray> &texts);
    void setNsRecord(const QByteArray &name);

    // The DNS query type number that a question for this record type uses.
    static int dnsQueryType(int type);

private:
    class Private;
    // Null for a null record; the setters allocate it on demand.
    QSharedDataPointer<Private> d;
};

QDebug operator<<(QDebug dbg, XMPP::NameRecord::Type type);
QDebug operator<<(QDebug dbg, const XMPP::NameRecord &record);

} // namespace XMPP

// Lets records travel in QVariant and must stand outside the namespace.
Q_DECLARE_METATYPE(XMPP::NameRecord)
