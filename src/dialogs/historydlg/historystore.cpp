#include "historystore.h"

#include "edbsqlite.h"
#include "historyaccounts.h"
#include "historyimport.h"
#include "kivcontactlist.h"
#include "windowhelpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

// Said without waiting for an answer: start-up and whatever asked for the store go on.
QMessageBox *reportUnusableStore(const EDBSqLite *store)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    QString reason = store->openError();
    if (reason.isEmpty())
        reason = QCoreApplication::translate("HistoryStore", "The database could not be opened.");
    auto box = new QMessageBox(QMessageBox::Warning,
        appCaption(QCoreApplication::translate("HistoryStore", "Message history")),
        QCoreApplication::translate(
            "HistoryStore", "Message history is not being kept: the history database %1 cannot be used.")
            .arg(QDir::toNativeSeparators(store->databaseFileName())),
        QMessageBox::Ok);
    box->setObjectName(QStringLiteral("historyStoreFailed"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

} // namespace

HistoryStore::HistoryStore(KivContactList *contactList, QObject *parent)
    : QObject(parent)
    , contactList_(contactList)
{
}

HistoryStore::~HistoryStore()
{
    // A notice still open when the program ends goes with the store it speaks of.
    delete unusableNotice_.data();
}

EDB *HistoryStore::database()
{
    if (database_)
        return database_;
    auto store = new EDBSqLite(HistoryAccounts::lookup(contactList_));
    store->setParent(this);
    database_ = store;
    // A store that did not open still answers, with empty results; the user hears of it
    // once, as the store is kept and never made again.
    if (!store->init(HistoryImport::runner(contactList_)))
        unusableNotice_ = reportUnusableStore(store);
    return store;
}

bool HistoryStore::isOpen() const
{
    return database_;
}
