#pragma once

#include "conferencebookmark.h"

#include <QtWidgets/QMenu>

class QComboBox;
class QLineEdit;

// The small pop-up that edits a room's bookmark in place: its name, nick and auto-join
// mode, with Save and Delete.
class GCBookmarkEditor : public QMenu {
    Q_OBJECT

public:
    GCBookmarkEditor(const ConferenceBookmark &bookmark, QWidget *parent);

signals:
    // The bookmark as edited; what other clients stored with it is kept.
    void saveRequested(const ConferenceBookmark &bookmark);
    void deleteRequested();

private:
    ConferenceBookmark m_bookmark;
    QLineEdit *m_name;
    QLineEdit *m_nick;
    QComboBox *m_autoJoin;
};
