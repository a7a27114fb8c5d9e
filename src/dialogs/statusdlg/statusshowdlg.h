#pragma once

#include <QtWidgets/QDialog>

class UserListItem;

// A contact's whole status as its tooltip tells it, in a window of its own that stays
// while the tooltip would not.
class StatusShowDlg : public QDialog {
    Q_OBJECT

public:
    explicit StatusShowDlg(const UserListItem &item, QWidget *parent = nullptr);
};
