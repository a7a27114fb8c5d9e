#pragma once

#include "varianttree.h"

#include <QtCore/QObject>
#include <QtCore/QVariant>

#include <optional>

class QDomElement;

// The object through which code reads, writes and watches settings: a variant tree with
// change signals, map-style options and atomic loading and saving of option files.
class OptionsTree : public QObject {
    Q_OBJECT

public:
    explicit OptionsTree(QObject *parent = nullptr);
    ~OptionsTree() override;

    QVariant getOption(const QString &name, const QVariant &defaultValue = QVariant()) const;
    void setOption(const QString &name, const QVariant &value);
    bool removeOption(const QString &name, bool internalNodes = false);
    QStringList childOptionNames(
        const QString &parent = QString(), bool direct = false, bool internalNodes = false) const;
    bool isInternalNode(const QString &name) const;
    QString getComment(const QString &name) const;

    static bool isValidName(const QString &name);
    static bool exists(const QString &fileName);

    QVariantList mapKeyList(const QString &map, bool sortedKeys = false) const;
    std::optional<QString> mapLookup(const QString &map, const QVariant &key) const;
    QString mapPut(const QString &map, const QVariant &key);

    bool loadOptions(const QString &fileName, const QString &configName, const QString &configNS = QString(),
        const QString &configVersion = QString(), bool streamReader = false);
    bool loadOptionsElement(const QDomElement &element, const QString &configName, const QString &configNS = QString(),
        const QString &configVersion = QString());
    bool saveOptions(const QString &fileName, const QString &configName, const QString &configNS,
        const QString &configVersion, bool streamWriter = false) const;

signals:
    void optionChanged(const QString &option);
    void optionAboutToBeInserted(const QString &option);
    void optionInserted(const QString &option);
    void optionAboutToBeRemoved(const QString &option);
    void optionRemoved(const QString &option);

private:
    friend class OptionsTreeReader;
    friend class OptionsTreeWriter;

    VariantTree tree_;
};
