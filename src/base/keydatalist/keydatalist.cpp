/*
 * Keeps key and data pairs in list order, searching them linearly, and copies them to and from a
 * map in the options tree. toOptions() writes the pairs in order and fromOptions() sorts the
 * entries by number to restore it.
 */
#include "keydatalist.h"

#include "optionstree.h"

#include <algorithm>

void KeyDataList::set(const QString &key, const QString &data)
{
    for (auto &pair : *this) {
        if (pair.first == key) {
            pair.second = data;
            return;
        }
    }
    append(qMakePair(key, data));
}

QString KeyDataList::data(const QString &key) const
{
    for (const auto &pair : *this) {
        if (pair.first == key)
            return pair.second;
    }
    // A missing key and a key with empty data both come back empty; find() tells them apart.
    return QString();
}

KeyDataList::const_iterator KeyDataList::find(const QString &key) const
{
    return std::find_if(cbegin(), cend(), [&key](const QPair<QString, QString> &pair) { return pair.first == key; });
}

KeyDataList::const_iterator KeyDataList::findByIndex(int n) const
{
    return n >= 0 && n < size() ? cbegin() + n : cend();
}

QStringList KeyDataList::keys() const
{
    QStringList result;
    result.reserve(size());
    for (const auto &pair : *this)
        result.append(pair.first);
    return result;
}

// Does not clear the list first: keys already present keep their position and get the stored data,
// new ones are appended.
void KeyDataList::fromOptions(const OptionsTree *options, const QString &mapName)
{
    QStringList children = options->childOptionNames(mapName, true, true);
    // The tree keeps no order: entries m0, m1, ... m10 are read back in their saved order.
    const auto position = [](const QString &child) {
        // Skips the last dot and the letter after it: "list.m10" gives 10. Compared as text, m10
        // would sort before m2.
        return QStringView(child).mid(child.lastIndexOf(QLatin1Char('.')) + 2).toInt();
    };
    std::sort(children.begin(), children.end(),
        [&position](const QString &a, const QString &b) { return position(a) < position(b); });
    for (const QString &child : std::as_const(children)) {
        set(options->getOption(child + QStringLiteral(".key")).toString(),
            options->getOption(child + QStringLiteral(".data")).toString());
    }
}

void KeyDataList::toOptions(OptionsTree *options, const QString &mapName) const
{
    // Clears the old map first, so pairs since removed from the list do not come back on the next
    // load.
    options->removeOption(mapName, true);
    for (const auto &pair : *this) {
        const QString entry = options->mapPut(mapName, pair.first);
        options->setOption(entry + QStringLiteral(".data"), pair.second);
    }
}
