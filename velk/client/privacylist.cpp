#include "privacylist.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <algorithm>

PrivacyList::PrivacyList(const QString &name, const QList<PrivacyListItem> &items)
    : name_(name)
    , items_(items)
{
    sortByOrder();
}

PrivacyList::PrivacyList(const QDomElement &element)
{
    fromXml(element);
}

void PrivacyList::sortByOrder()
{
    std::stable_sort(items_.begin(), items_.end(),
        [](const PrivacyListItem &a, const PrivacyListItem &b) { return a.order() < b.order(); });
}

void PrivacyList::insertItem(int position, const PrivacyListItem &item)
{
    items_.insert(qBound(0, position, int(items_.count())), item);
    renumber();
}

void PrivacyList::appendItem(const PrivacyListItem &item)
{
    items_.append(item);
    renumber();
}

void PrivacyList::swapWithNext(int index)
{
    if (items_.at(index).order() == items_.at(index + 1).order())
        renumber();
    const unsigned int upper = items_.at(index).order();
    const unsigned int lower = items_.at(index + 1).order();
    items_[index].setOrder(lower);
    items_[index + 1].setOrder(upper);
    items_.swapItemsAt(index, index + 1);
}

bool PrivacyList::moveItemUp(int index)
{
    if (index < 1 || index >= items_.count())
        return false;
    swapWithNext(index - 1);
    return true;
}

bool PrivacyList::moveItemDown(int index)
{
    if (index < 0 || index >= items_.count() - 1)
        return false;
    swapWithNext(index);
    return true;
}

void PrivacyList::replaceItem(int index, const PrivacyListItem &item)
{
    if (index < 0 || index >= items_.count())
        return;
    const unsigned int order = items_.at(index).order();
    items_[index] = item;
    items_[index].setOrder(order);
}

void PrivacyList::removeItem(int index)
{
    if (index >= 0 && index < items_.count())
        items_.removeAt(index);
}

void PrivacyList::renumber()
{
    for (int i = 0; i < items_.count(); ++i)
        items_[i].setOrder(100 + 10 * unsigned(i));
}

bool PrivacyList::onlyBlockItems() const
{
    bool allowAllSeen = false;
    for (const PrivacyListItem &item : items_) {
        if (item.isAllowAll())
            allowAllSeen = true;
        else if (!item.isBlockItem() || allowAllSeen)
            return false;
    }
    return true;
}

void PrivacyList::fromXml(const QDomElement &element)
{
    if (element.isNull() || element.tagName() != QLatin1String("list")) {
        qWarning("privacy: Invalid root tag for privacy list.");
        return;
    }
    name_ = element.attribute(QStringLiteral("name"));
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // A foreign child is logged by the rule reader and left out: a rule nothing was
        // read into would let everything through.
        if (child.tagName() != QLatin1String("item")) {
            PrivacyListItem().fromXml(child);
            continue;
        }
        items_.append(PrivacyListItem(child));
    }
    sortByOrder();
}

QDomElement PrivacyList::toXml(QDomDocument &doc) const
{
    QDomElement list = doc.createElement(QStringLiteral("list"));
    list.setAttribute(QStringLiteral("name"), name_);
    for (const PrivacyListItem &item : items_)
        list.appendChild(item.toXml(doc));
    return list;
}
