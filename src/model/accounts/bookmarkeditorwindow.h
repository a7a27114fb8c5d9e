#pragma once

#include <QtCore/QObject>

class QWidget;

// The editor of an account's bookmarks. The dialog, in a library above the accounts,
// implements it (with Q_INTERFACES) and registers with the account under an empty JID, so
// that the account raises the open one instead of opening a second.
class BookmarkEditorWindow {
public:
    virtual ~BookmarkEditorWindow() = default;

    virtual QWidget *widget() = 0;
};

Q_DECLARE_INTERFACE(BookmarkEditorWindow, "im.kivora.BookmarkEditorWindow/1.0")
