#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class EDB;
class KivContactList;
class QMessageBox;

// The profile's SQLite history, held for the one who made this object: the controller
// makes one and hands it to the windows that read or write history. The database is
// opened on first use (a session without an enabled account keeps none) and kept; one
// that cannot be used is said to the user then, once.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    HistoryStore(KivContactList *contactList, QObject *parent);
    ~HistoryStore() override;

    // The profile's database, opened now when it is not yet.
    EDB *database();
    // Whether the database was opened yet.
    bool isOpen() const;

private:
    KivContactList *contactList_;
    EDB *database_ = nullptr;
    // The warning that the database cannot be used, while it is shown.
    QPointer<QMessageBox> unusableNotice_;
};
