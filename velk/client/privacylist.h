#pragma once

#include "privacylistitem.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

// A named, ordered list of privacy rules as the server keeps it. The editing steps keep
// the orders ascending along the list.
class PrivacyList {
public:
    explicit PrivacyList(const QString &name = QString(), const QList<PrivacyListItem> &items = {});
    explicit PrivacyList(const QDomElement &element);

    QString name() const { return name_; }
    void setName(const QString &name) { name_ = name; }
    const QList<PrivacyListItem> &items() const { return items_; }
    const PrivacyListItem &item(int index) const { return items_.at(index); }
    int count() const { return items_.count(); }
    bool isEmpty() const { return items_.isEmpty(); }
    void clear() { items_.clear(); }

    void insertItem(int position, const PrivacyListItem &item);
    void appendItem(const PrivacyListItem &item);
    bool moveItemUp(int index);
    bool moveItemDown(int index);
    void replaceItem(int index, const PrivacyListItem &item);
    void removeItem(int index);
    void renumber();
    bool onlyBlockItems() const;

    void fromXml(const QDomElement &element);
    QDomElement toXml(QDomDocument &doc) const;

private:
    void sortByOrder();
    void swapWithNext(int index);

    QString name_;
    QList<PrivacyListItem> items_;
};

Q_DECLARE_METATYPE(PrivacyList)
