#pragma once

#include "hash.h"

#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

class QDomDocument;
class QDomElement;

namespace XMPP {

// A small piece of data named by its content hash (XEP-0231).
class BoBData {
public:
    BoBData();
    BoBData(const BoBData &other);
    explicit BoBData(const QDomElement &e);
    ~BoBData();
    BoBData &operator=(const BoBData &other);

    bool isNull() const;

    QString cid() const;
    static Hash hashFromCid(const QString &cid);

    QByteArray data() const;
    void setData(const QByteArray &data);
    QString type() const;
    void setType(const QString &type);
    Hash hash() const;
    void setHash(const Hash &hash);
    unsigned int maxAge() const;
    void setMaxAge(unsigned int maxAge);

    // True when the payload really has the digest the item is named by.
    bool matchesHash() const;

    void fromXml(const QDomElement &e);
    QDomElement toXml(QDomDocument *doc) const;

private:
    class Private;
    QSharedDataPointer<Private> d;
};

} // namespace XMPP
