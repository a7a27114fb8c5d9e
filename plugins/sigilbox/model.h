#pragma once

#include <QtGui/QStandardItemModel>

namespace SigilboxNamespace {

// The GnuPG keyring as a tree: one row per key, its user ids and subkeys beneath.
class Model : public QStandardItemModel {
    Q_OBJECT

public:
    enum Column { Type, Name, Email, Created, Expiration, Length, Comment, Algorithm, ShortId, Fingerprint };

    explicit Model(QObject *parent = nullptr);

    void parseListing(const QString &listing);
    static QList<QStandardItem *> makeKeyRow(const QString &line);
    static QString timestampToDateText(const QString &text);

signals:
    void keysListUpdated();

public slots:
    void updateAllKeys();
    void transactionFinished();
};

} // namespace SigilboxNamespace
