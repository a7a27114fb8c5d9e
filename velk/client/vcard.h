#pragma once

#include <QtCore/QSharedDataPointer>

class QDomDocument;
class QDomElement;

namespace XMPP {

// A vcard-temp value, kept as the element it was read from.
class VCard {
public:
    VCard();
    VCard(const VCard &other);
    VCard &operator=(const VCard &other);
    ~VCard();

    bool isNull() const;

    static VCard fromXml(const QDomElement &e);
    QDomElement toXml(QDomDocument *doc) const;

private:
    class Private;
    QSharedDataPointer<Private> d;
};

} // namespace XMPP
