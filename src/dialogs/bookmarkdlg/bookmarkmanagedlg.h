#pragma once

#include "bookmarkeditorwindow.h"
#include "conferencebookmark.h"

#include <QtCore/QModelIndex>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QDialog>

class KivAccount;
class QItemSelection;

// Edits one account's conference bookmarks as a whole: a copy of the list taken when it
// opens, written back when the user confirms, with import and export to a file.
class BookmarkManageDlg : public QDialog, public BookmarkEditorWindow {
    Q_OBJECT
    Q_INTERFACES(BookmarkEditorWindow)

public:
    explicit BookmarkManageDlg(KivAccount *account);
    ~BookmarkManageDlg() override;

    QWidget *widget() override { return this; }

    // The bookmark of a row, and the first selected row (invalid without one).
    ConferenceBookmark bookmarkFor(const QModelIndex &index) const;
    QModelIndex selectedIndex() const;
    // The room of the "room" and "host" fields.
    XMPP::Jid roomJid() const;

public slots:
    void addBookmark();
    void removeBookmark();
    void joinCurrentRoom();
    void updateCurrentItem();
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);
    void importBookmarks();
    void exportBookmarks();
    void accept() override;
    void reject() override;

private:
    void loadBookmarks();

    class Private;
    Private *d;
};
