#pragma once

#include "kivaccount.h"
#include "windowhelpers.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QAbstractItemModel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeView;

// The frame of an account's list of what senders outside the roster wait on: a summary
// line, the list itself and a row of buttons, some acting on the selection and some on
// every entry, ending with Close.
class StrangerListDlg : public QWidget {
    Q_OBJECT

public:
    // The summary lines for no entry, one entry and many (with %1 for the number).
    struct SummaryTexts {
        QString none;
        QString one;
        QString many;
    };

    ~StrangerListDlg() override;

protected:
    // The account's list window of this kind: the open one raised, else a new one shown.
    template<class List> static List *openFor(KivAccount *account)
    {
        if (!account)
            return nullptr;
        auto *window = qobject_cast<List *>(account->findDialog(List::staticMetaObject, XMPP::Jid(), false));
        if (!window) {
            window = new List(account);
            window->show();
        }
        bringWindowToFront(window);
        return window;
    }

    enum ButtonScope { ActsOnSelection, ActsOnAll };

    StrangerListDlg(KivAccount *account, QAbstractItemModel *entries, const SummaryTexts &summaryTexts);

    QTreeView *listView() const { return view; }
    QPushButton *addButton(const QString &text, const char *name, ButtonScope scope);
    void addButtonSpacing();
    // Adds Close, sizes the window and registers it with the account: the last step of
    // a subclass's constructor.
    void finish(int width);
    QList<QVariant> selectedData(int role) const;

    QPointer<KivAccount> account;

private slots:
    void updateState();

private:
    QPointer<QAbstractItemModel> entries;
    SummaryTexts summaryTexts;
    QLabel *summary;
    QTreeView *view;
    QHBoxLayout *buttons;
    QList<QPushButton *> selectionButtons;
    QList<QPushButton *> allButtons;
};
