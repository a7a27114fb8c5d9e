#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

class OptionsTree;

// An ordered list of (key, data) pairs kept in an option-tree map; lookups take the
// first pair with an equal key.
class KeyDataList : public QList<QPair<QString, QString>> {
public:
    // Replaces the data of the key's pair, or appends a pair for a new key.
    void set(const QString &key, const QString &data);
    QString data(const QString &key) const;

    void fromOptions(const OptionsTree *options, const QString &mapName);
    void toOptions(OptionsTree *options, const QString &mapName) const;
};
