#pragma once

#include <QtGui/QStandardItemModel>

class GnuPgAccessingHost;

namespace SigilboxNamespace {

// The GnuPG keyring as a tree: one row per key, its user ids and subkeys beneath.
class Model : public QStandardItemModel {
    Q_OBJECT

public:
    enum Column { Type, Name, Email, Created, Expiration, Length, Comment, Algorithm, ShortId, Fingerprint };

    explicit Model(GnuPgAccessingHost *gnuPg, QObject *parent = nullptr);

    void parseListing(const QString &listing);
    static QList<QStandardItem *> makeKeyRow(const QString &line);
    static QString timestampToDateText(const QString &text);

signals:
    void keysListUpdated();

public slots:
    // The secret keys, then the public ones; keysListUpdated follows the second listing.
    void updateAllKeys();

private:
    GnuPgAccessingHost *gnuPg_;
};

} // namespace SigilboxNamespace
