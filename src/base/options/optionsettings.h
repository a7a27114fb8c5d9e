#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

class OptionsTree;

// A typed view of a few options: the subclasses have one getter per key, so their users
// never look an option up by its string. changed() follows the tree: it comes for each
// change of one of the keys the view reads.
class OptionSettings : public QObject {
    Q_OBJECT

public:
    OptionSettings(OptionsTree *options, const QStringList &keys, QObject *parent = nullptr);

    OptionsTree *options() const;

signals:
    void changed(const QString &key);

protected:
    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;

private:
    QPointer<OptionsTree> options_;
    QSet<QString> keys_;
};
