#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

class OptionsTree;

// An ordered list of (key, data) pairs kept in an option-tree map; lookups take the
// first pair with an equal key.
class KeyDataList : public QList<QPair<QString, QString>> {
public:
    // Replaces the data of the key's pair, or appends a pair for a new key.
    void set(const QString &key, const QString &data);
    QString data(const QString &key) const;
    // The data of the key's pair; empty for a key that is not in the list.
    QString get(const QString &key) const { return data(key); }
    // The first pair with exactly this key, or end().
    const_iterator find(const QString &key) const;
    // The pair at position n, or end() when there is none.
    const_iterator findByIndex(int n) const;
    QStringList keys() const;

    void fromOptions(const OptionsTree *options, const QString &mapName);
    void toOptions(OptionsTree *options, const QString &mapName) const;
};
