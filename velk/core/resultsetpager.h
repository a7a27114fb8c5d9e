#pragma once

#include <QtCore/QString>

class QDomDocument;
class QDomElement;

namespace XMPP {

// The requesting side of result set management (XEP-0059): asks for pages and
// follows the replies until the last page.
class ResultSetPager {
public:
    ResultSetPager();
    ~ResultSetPager();
    ResultSetPager(const ResultSetPager &) = delete;
    ResultSetPager &operator=(const ResultSetPager &) = delete;

    void setMax(int max);
    // For callers that keep their own position between queries.
    void setFirstId(const QString &id);
    void setLastId(const QString &id);

    void getFirst();
    void getLast();
    void getNext();
    void getPrevious();

    // A null element until one of the get operations chose a page.
    QDomElement makeQueryElement(QDomDocument &doc) const;
    static QDomElement findElement(const QDomElement &element, bool deep);
    bool updateFromElement(const QDomElement &set, int items);

    bool isLast() const;
    bool isValid() const;

private:
    class Private;
    Private *d;
};

} // namespace XMPP
