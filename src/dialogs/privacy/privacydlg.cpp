/*
 * Lets the user choose the active and default privacy lists and edit, create, rename or delete
 * lists through the account's manager. Work is asynchronous: a slot locks the window, sends a
 * request and returns, and the manager's answer arrives in another slot that unlocks it. The
 * constructor asks for the names, updateLists fills the boxes and asks for one list, and
 * refreshList shows its rules. The remembered indexes hold the last settled choices, so a failed
 * request can be undone on screen. Rule edits stay in the model until applyList sends them.
 */
#include "privacydlg.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "privacylistmodel.h"
#include "privacymanager.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <optional>

namespace {

// Returns the pointer with its own type, so a widget can be made, named and stored in one
// expression.
template<class Widget> Widget *withName(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QComboBox *contentsSizedCombo(const char *name, QWidget *parent)
{
    auto *combo = withName(new QComboBox(parent), name);
    // The boxes are filled long after they are built, so their width has to follow the items that
    // arrive.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

} // namespace

class PrivacyDlg::Private {
public:
    // Keeps the list as it was before the rename. The model already carries the new name by then,
    // so this copy is what knows the old one, both for deleting it and for going back.
    struct Rename {
        PrivacyList oldList;
        QString newName;
    };

    // Turns null when the manager is destroyed with its account, which is why the slots test it
    // before sending anything.
    QPointer<PrivacyManager> manager;
    PrivacyListModel *model = nullptr;
    // What restoreIndexes goes back to. In the first two boxes 0 is the "<None>" entry; for the
    // list box -1 means no list.
    int previousDefault = 0;
    int previousActive = 0;
    int previousList = -1;
    // True for a list made here and not yet applied. A change of selection clears it again through
    // list_changed.
    bool newList = false;
    bool viewAttached = false;
    // Until the list names arrive the window shows nothing the user could act on: answers
    // to changes sent before it opened come first, and the names already hold them.
    bool namesKnown = false;
    // Set while the new name is being stored; the answer either finishes the rename or takes it
    // back.
    std::optional<Rename> pendingRename;
    QString pendingDelete;

    QGroupBox *gb_settings = nullptr;
    QComboBox *cb_active = nullptr;
    QComboBox *cb_default = nullptr;
    QGroupBox *gb_listSettings = nullptr;
    QComboBox *cb_lists = nullptr;
    QPushButton *pb_newList = nullptr;
    QPushButton *pb_renameList = nullptr;
    QPushButton *pb_deleteList = nullptr;
    QCheckBox *ck_autoActivate = nullptr;
    QGroupBox *gb_rules = nullptr;
    QListView *lv_rules = nullptr;
    QPushButton *pb_add = nullptr;
    QPushButton *pb_remove = nullptr;
    QPushButton *pb_up = nullptr;
    QPushButton *pb_down = nullptr;
    QPushButton *pb_edit = nullptr;
    QPushButton *pb_apply = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    // Builds the widgets by hand. Each has a Qt parent that deletes it, so the pointers kept here
    // need no cleanup.
    void build(QDialog *dialog)
    {
        dialog->setObjectName(QStringLiteral("Privacy"));
        dialog->resize(800, 600);
        auto *layout = new QVBoxLayout(dialog);

        gb_settings = withName(new QGroupBox(PrivacyDlg::tr("Settings"), dialog), "gb_settings");
        auto *settings = new QGridLayout(gb_settings);
        settings->addWidget(
            withName(new QLabel(PrivacyDlg::tr("Active List (current session):"), gb_settings), "label"), 0, 0);
        cb_active = contentsSizedCombo("cb_active", gb_settings);
        settings->addWidget(cb_active, 0, 1);
        settings->addWidget(
            withName(new QLabel(PrivacyDlg::tr("Default List (all sessions):"), gb_settings), "label_2"), 1, 0);
        cb_default = contentsSizedCombo("cb_default", gb_settings);
        settings->addWidget(cb_default, 1, 1);
        // The empty third column takes the spare width and keeps the boxes at the size of their
        // contents.
        settings->setColumnStretch(2, 1);
        layout->addWidget(gb_settings);

        gb_listSettings = withName(new QGroupBox(PrivacyDlg::tr("List Editor"), dialog), "gb_listSettings");
        auto *editor = new QVBoxLayout(gb_listSettings);
        auto *listRow = new QHBoxLayout;
        listRow->addWidget(withName(new QLabel(PrivacyDlg::tr("List:"), gb_listSettings), "label_3"));
        cb_lists = contentsSizedCombo("cb_lists", gb_listSettings);
        listRow->addWidget(cb_lists);
        listRow->addStretch();
        pb_newList = withName(new QPushButton(PrivacyDlg::tr("New List"), gb_listSettings), "pb_newList");
        pb_renameList = withName(new QPushButton(PrivacyDlg::tr("Rename List"), gb_listSettings), "pb_renameList");
        pb_deleteList = withName(new QPushButton(PrivacyDlg::tr("Delete List"), gb_listSettings), "pb_deleteList");
        listRow->addWidget(pb_newList);
        listRow->addWidget(pb_renameList);
        listRow->addWidget(pb_deleteList);
        editor->addLayout(listRow);
        ck_autoActivate
            = withName(new QCheckBox(PrivacyDlg::tr("Automatically activate this list on connect"), gb_listSettings),
                "ck_autoActivate");
        editor->addWidget(ck_autoActivate);

        gb_rules = withName(new QGroupBox(PrivacyDlg::tr("Rules"), gb_listSettings), "gb_rules");
        auto *rules = new QVBoxLayout(gb_rules);
        lv_rules = withName(new QListView(gb_rules), "lv_rules");
        rules->addWidget(lv_rules);
        auto *ruleButtons = new QHBoxLayout;
        pb_add = withName(new QPushButton(PrivacyDlg::tr("Add"), gb_rules), "pb_add");
        pb_remove = withName(new QPushButton(PrivacyDlg::tr("Remove"), gb_rules), "pb_remove");
        pb_up = withName(new QPushButton(PrivacyDlg::tr("Up"), gb_rules), "pb_up");
        pb_down = withName(new QPushButton(PrivacyDlg::tr("Down"), gb_rules), "pb_down");
        pb_edit = withName(new QPushButton(PrivacyDlg::tr("Edit ..."), gb_rules), "pb_edit");
        pb_apply = withName(new QPushButton(PrivacyDlg::tr("Apply"), gb_rules), "pb_apply");
        for (QPushButton *button : { pb_add, pb_remove, pb_up, pb_down, pb_edit })
            ruleButtons->addWidget(button);
        ruleButtons->addStretch();
        ruleButtons->addWidget(pb_apply);
        rules->addLayout(ruleButtons);
        editor->addWidget(gb_rules);
        layout->addWidget(gb_listSettings, 1);

        buttonBox = withName(new QDialogButtonBox(QDialogButtonBox::Close, dialog), "buttonBox");
        layout->addWidget(buttonBox);

        QWidget *order[] = { cb_active, cb_default, cb_lists, pb_newList, pb_renameList, pb_deleteList, ck_autoActivate,
            lv_rules, pb_add, pb_remove, pb_up, pb_down, pb_edit, pb_apply };
        // Chains neighbours pairwise, 14 widgets in 13 calls. They must run front to back, as each
        // call places the second widget behind the first.
        for (size_t i = 1; i < std::size(order); ++i)
            QWidget::setTabOrder(order[i - 1], order[i]);
    }

    // Takes what the boxes show now as settled, so call it once a choice is confirmed or was made
    // here alone.
    void rememberIndexes()
    {
        previousDefault = cb_default->currentIndex();
        previousActive = cb_active->currentIndex();
        previousList = cb_lists->currentIndex();
    }

    // Setting an index from code does not emit activated, so going back sends no new request. It
    // does emit currentIndexChanged when the list index differs, and list_changed then runs.
    void restoreIndexes()
    {
        cb_default->setCurrentIndex(previousDefault);
        cb_active->setCurrentIndex(previousActive);
        cb_lists->setCurrentIndex(previousList);
    }

    static void fillChoice(QComboBox *combo, const QString &current, const QStringList &lists, int *remembered)
    {
        combo->clear();
        combo->addItem(PrivacyDlg::tr("<None>"));
        combo->addItems(lists);
        // "<None>" sits at 0 and shifts the lists by one: with lists a and b, a current b is found
        // at 1 and selected at 2. A name that is not among the lists gives -1 + 1 = 0, which is
        // "<None>" again.
        const int index = current.isEmpty() ? 0 : int(lists.indexOf(current)) + 1;
        combo->setCurrentIndex(index);
        *remembered = index;
    }

    // Asks for a list name until it is new; empty when the user gave up.
    QString askNewName(QWidget *parent, const QString &title, const QString &label, bool emptyEnds)
    {
        // Ends by a cancelled box, by an empty entry if emptyEnds is set, or by a new name.
        // Otherwise it asks again, so an empty entry without emptyEnds just brings the box back.
        for (;;) {
            bool ok = false;
            const QString name = QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), &ok);
            if (!ok || (emptyEnds && name.isEmpty()))
                return QString();
            // The match is exact and minds upper and lower case, so "Work" and "work" count as two
            // names.
            if (cb_lists->findText(name) != -1) {
                QMessageBox box(QMessageBox::Critical, PrivacyDlg::tr("Error"),
                    PrivacyDlg::tr("A list with this name already exists."), QMessageBox::Ok, parent);
                box.exec();
                continue;
            }
            if (!name.isEmpty())
                return name;
        }
    }
};

// A null manager is allowed: the window then opens with both groups disabled and stays so, since
// no names can arrive.
PrivacyDlg::PrivacyDlg(const QString &accountName, PrivacyManager *manager, QWidget *parent)
    : QDialog(parent)
    , d(new Private)
{
    d->manager = manager;
    d->model = new PrivacyListModel(PrivacyList(), this);
    d->build(this);
    setAttribute(Qt::WA_DeleteOnClose);

    setWindowTitle(tr("%1: Privacy Lists").arg(accountName));
    setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/eye")).icon());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    if (manager) {
        // The window may outlive its account: then nothing here can reach the server.
        connect(manager, &QObject::destroyed, this, [this] {
            d->gb_settings->setEnabled(false);
            d->gb_listSettings->setEnabled(false);
        });
        connect(manager, &PrivacyManager::listsReceived, this, &PrivacyDlg::updateLists);
        connect(manager, &PrivacyManager::listReceived, this, &PrivacyDlg::refreshList);
        connect(manager, &PrivacyManager::listError, this, &PrivacyDlg::list_failed);
    }
    // These three react to activated, which comes from the user's choice alone. With
    // currentIndexChanged, refilling the boxes in updateLists would send changes back to the
    // server.
    connect(d->cb_active, &QComboBox::activated, this, &PrivacyDlg::active_selected);
    connect(d->cb_default, &QComboBox::activated, this, &PrivacyDlg::default_selected);
    connect(d->cb_lists, &QComboBox::activated, this, &PrivacyDlg::list_selected);
    // The list box needs this signal as well, because the buttons must follow its index when code
    // changes it too.
    connect(d->cb_lists, &QComboBox::currentIndexChanged, this, &PrivacyDlg::list_changed);
    if (manager) {
        connect(manager, &PrivacyManager::changeActiveList_success, this, &PrivacyDlg::changeActiveList_succeeded);
        connect(manager, &PrivacyManager::changeActiveList_error, this, &PrivacyDlg::change_failed);
        connect(manager, &PrivacyManager::changeDefaultList_success, this, &PrivacyDlg::changeDefaultList_succeeded);
        connect(manager, &PrivacyManager::changeDefaultList_error, this, &PrivacyDlg::change_failed);
        connect(manager, &PrivacyManager::changeList_success, this, &PrivacyDlg::changeList_succeeded);
        connect(manager, &PrivacyManager::changeList_error, this, &PrivacyDlg::changeList_failed);
    }
    connect(d->pb_newList, &QPushButton::clicked, this, &PrivacyDlg::newList);
    connect(d->pb_deleteList, &QPushButton::clicked, this, &PrivacyDlg::removeList);
    connect(d->pb_renameList, &QPushButton::clicked, this, &PrivacyDlg::renameList);
    connect(d->pb_add, &QPushButton::clicked, this, &PrivacyDlg::addRule);
    connect(d->pb_edit, &QPushButton::clicked, this, &PrivacyDlg::editCurrentRule);
    connect(d->pb_remove, &QPushButton::clicked, this, &PrivacyDlg::removeCurrentRule);
    connect(d->pb_up, &QPushButton::clicked, this, &PrivacyDlg::moveCurrentRuleUp);
    connect(d->pb_down, &QPushButton::clicked, this, &PrivacyDlg::moveCurrentRuleDown);
    connect(d->pb_apply, &QPushButton::clicked, this, &PrivacyDlg::applyList);
    connect(d->buttonBox, &QDialogButtonBox::rejected, this, &PrivacyDlg::close);

    // The buttons are disabled one by one besides their group, so enabling the group later does
    // not wake them while there is no list. New List is left out: it has to work when no list
    // exists.
    for (QWidget *widget : std::initializer_list<QWidget *> { d->gb_settings, d->gb_listSettings, d->pb_deleteList,
             d->pb_up, d->pb_down, d->pb_edit, d->pb_remove, d->pb_add, d->pb_apply })
        widget->setEnabled(false);
    d->ck_autoActivate->hide();

    // Asked after all connections are made, so that no answer can come before its slot is ready.
    if (d->manager)
        d->manager->requestListNames();
}

PrivacyDlg::~PrivacyDlg() = default;

// Switches the two groups as a whole. Qt keeps a button's own disabled state under its group, so
// with no list left Delete List stays off while New List comes back.
void PrivacyDlg::setWidgetsEnabled(bool enabled)
{
    // Without the account's manager nothing here can reach the server.
    const bool usable = enabled && d->manager && d->namesKnown;
    d->gb_settings->setEnabled(usable);
    d->gb_listSettings->setEnabled(usable);
}

void PrivacyDlg::setEditRuleEnabled(bool enabled)
{
    for (QPushButton *button : { d->pb_up, d->pb_down, d->pb_edit, d->pb_remove })
        button->setEnabled(enabled);
}

// Runs at opening and after each later request for the names. The list being edited stays selected
// if it still exists; otherwise the active one is taken, then the default one, then the first,
// which the box selects by itself. With lists a, b and c, b on screen and c active, b stays.
void PrivacyDlg::updateLists(const QString &defaultList, const QString &activeList, const QStringList &lists)
{
    d->namesKnown = true;
    Private::fillChoice(d->cb_active, activeList, lists, &d->previousActive);
    Private::fillChoice(d->cb_default, defaultList, lists, &d->previousDefault);

    // Must be read before the box is cleared, which empties the current text.
    const QString noted = d->cb_lists->currentText();
    d->cb_lists->clear();
    d->cb_lists->addItems(lists);
    if (lists.isEmpty()) {
        // With no list there is nothing to request and no refreshList to wait for, so the window
        // is unlocked here. In the other branch that is left to refreshList.
        d->model->setList(PrivacyList());
        setWidgetsEnabled(true);
    } else {
        if (!noted.isEmpty() && lists.contains(noted))
            d->cb_lists->setCurrentIndex(int(lists.indexOf(noted)));
        else if (!activeList.isEmpty())
            d->cb_lists->setCurrentIndex(int(lists.indexOf(activeList)));
        else if (!defaultList.isEmpty())
            d->cb_lists->setCurrentIndex(int(lists.indexOf(defaultList)));
        if (d->manager)
            d->manager->requestList(d->cb_lists->currentText());
    }

    // The names arrive more than once. A second connection would open the rule's dialog twice for
    // one double click.
    if (!d->viewAttached) {
        d->viewAttached = true;
        d->lv_rules->setModel(d->model);
        d->lv_rules->setModelColumn(0);
        connect(d->lv_rules, &QListView::doubleClicked, this, &PrivacyDlg::editCurrentRule);
    }
}

// Takes rules for the selected list alone; an answer for another list, perhaps asked for before
// the selection moved, would put foreign rules under this name. Once the rules are in, the
// selection counts as settled.
void PrivacyDlg::refreshList(const PrivacyList &list)
{
    if (!d->namesKnown || list.name() != d->cb_lists->currentText())
        return;
    d->rememberIndexes();
    d->model->setList(list);
    setWidgetsEnabled(true);
}

void PrivacyDlg::active_selected(int index)
{
    if (index == d->previousActive || !d->manager)
        return;
    setWidgetsEnabled(false);
    // "<None>" is told by its index, since its text is translated and could also be a list's name;
    // it is sent as an empty name. The box already shows the new choice, and change_failed takes
    // it back if the server refuses.
    d->manager->changeActiveList(index == 0 ? QString() : d->cb_active->itemText(index));
}

void PrivacyDlg::default_selected(int index)
{
    if (index == d->previousDefault || !d->manager)
        return;
    setWidgetsEnabled(false);
    d->manager->changeDefaultList(index == 0 ? QString() : d->cb_default->itemText(index));
}

// Moves the editor to another list. The model still holds the list being left, because its
// contents change when the answer arrives.
void PrivacyDlg::list_selected(int i)
{
    if (i == d->previousList || !d->manager)
        return;
    // A list without rules is not on the server, so its entry goes when the user leaves it. The
    // indexes are remembered anew since the rest move up.
    if (d->model->list().isEmpty() && d->previousList >= 0 && d->previousList < d->cb_lists->count()) {
        d->cb_lists->removeItem(d->previousList);
        d->rememberIndexes();
    }
    setWidgetsEnabled(false);
    // Goes by the text and not by i, which may be stale: with an empty a at 0 and b chosen at 1,
    // removing a leaves b at 0.
    d->manager->requestList(d->cb_lists->currentText());
}

void PrivacyDlg::list_changed(int index)
{
    for (QPushButton *button :
        { d->pb_deleteList, d->pb_add, d->pb_up, d->pb_down, d->pb_edit, d->pb_remove, d->pb_apply })
        button->setEnabled(index != -1);
    // Any newly selected list counts as stored until newList says otherwise, so that method has to
    // set the mark after selecting.
    d->newList = false;
}

void PrivacyDlg::list_failed()
{
    if (!d->namesKnown)
        return;
    // The former list's rules are still in the model, so moving the index back is enough to match
    // them.
    d->restoreIndexes();
    setWidgetsEnabled(true);
}

// Handles the answer to three kinds of change: the first half of a rename, a deletion and a plain
// apply. The pending marks and the name tell which one it is.
void PrivacyDlg::changeList_succeeded(const QString &name)
{
    if (!d->namesKnown)
        return;
    if (d->pendingRename && name == d->pendingRename->newName) {
        // The new list is stored: only now may the old one go.
        Private::Rename rename = *d->pendingRename;
        // The copy above has to be taken first, because reset destroys the stored rename.
        d->pendingRename.reset();
        const QString oldName = rename.oldList.name();
        const int at = d->cb_lists->findText(oldName);
        if (at != -1)
            d->cb_lists->setItemText(at, name);
        if (d->manager) {
            // These two boxes still show the old name, as the text was replaced in the list box
            // alone. Both roles move to the new name before the old list is deleted, so neither is
            // left pointing at a list that is gone.
            if (d->cb_default->currentText() == oldName)
                d->manager->changeDefaultList(name);
            if (d->cb_active->currentText() == oldName)
                d->manager->changeActiveList(name);
            // Sending a list without rules is how a list is deleted, as in removeList. The names
            // are asked for afterwards so that all three boxes lose the old one.
            rename.oldList.clear();
            d->manager->changeList(rename.oldList);
            d->manager->requestListNames();
        }
        return;
    }
    if (!d->pendingDelete.isEmpty() && name == d->pendingDelete) {
        d->pendingDelete.clear();
        // Empties the model, which leads to the last branch below.
        d->model->setList(PrivacyList(name));
        if (d->manager)
            d->manager->requestListNames();
    }
    if (!name.isEmpty() && d->cb_lists->findText(name) == -1)
        d->cb_lists->addItem(name);
    if (!d->model->list().isEmpty()) {
        setWidgetsEnabled(true);
    } else {
        // Reached after a deletion. With lists a, b and c and c deleted at 2, a is selected,
        // list_selected drops the entry at 2 because the model is empty, and the rules of a are
        // requested.
        d->cb_lists->setCurrentIndex(0);
        list_selected(0);
    }
}

void PrivacyDlg::changeList_failed()
{
    // Nothing was asked from here yet.
    if (!d->namesKnown)
        return;
    if (d->pendingRename) {
        // The model took the new name in renameList while the box kept the old one, so the model
        // alone has to go back. A failed deletion needs no such step, as its rules were left in
        // place.
        d->model->list().setName(d->pendingRename->oldList.name());
        d->pendingRename.reset();
    }
    d->pendingDelete.clear();
    // The box runs its own event loop, so the pending marks are cleared before it opens.
    QMessageBox::critical(nullptr, tr("Error"), tr("There was an error changing the list."), QMessageBox::Ok);
    setWidgetsEnabled(true);
}

void PrivacyDlg::change_succeeded()
{
    d->rememberIndexes();
    setWidgetsEnabled(true);
}

// The name can be missing from the box: after a rename it still lists the old name, and the new
// one is added and selected here. A name the box knows was selected by the user already.
void PrivacyDlg::changeActiveList_succeeded(const QString &name)
{
    if (!d->namesKnown)
        return;
    if (!name.isEmpty() && d->cb_active->findText(name) == -1) {
        d->cb_active->addItem(name);
        d->cb_active->setCurrentIndex(d->cb_active->count() - 1);
    }
    d->rememberIndexes();
    setWidgetsEnabled(true);
}

// Works as its twin for the active list does; remembering the indexes covers all three boxes.
void PrivacyDlg::changeDefaultList_succeeded(const QString &name)
{
    if (!d->namesKnown)
        return;
    if (!name.isEmpty() && d->cb_default->findText(name) == -1) {
        d->cb_default->addItem(name);
        d->cb_default->setCurrentIndex(d->cb_default->count() - 1);
    }
    d->rememberIndexes();
    setWidgetsEnabled(true);
}

// Serves both the active and the default list. Restoring all the indexes is enough, since the box
// that did not change is set to the value it already has.
void PrivacyDlg::change_failed()
{
    if (!d->namesKnown)
        return;
    d->restoreIndexes();
    QMessageBox::critical(nullptr, tr("Error"), tr("There was an error processing your request."), QMessageBox::Ok);
    setWidgetsEnabled(true);
}

void PrivacyDlg::close()
{
    // With WA_DeleteOnClose set, done also deletes the dialog, so nothing may use it afterwards.
    done(QDialog::Rejected);
}

void PrivacyDlg::addRule()
{
    d->model->addRuleWithDialog();
}

// Reached from the button and from a double click, which has made the clicked rule the current
// one.
void PrivacyDlg::editCurrentRule()
{
    d->model->editRuleWithDialog(d->lv_rules->currentIndex());
}

void PrivacyDlg::removeCurrentRule()
{
    // The index is invalid when no rule is selected, and its row would then be -1.
    const QModelIndex current = d->lv_rules->currentIndex();
    if (current.isValid())
        d->model->removeRow(current.row());
}

void PrivacyDlg::moveCurrentRuleUp()
{
    // The row is read before the move so that the selection can follow the rule: one moved up from
    // row 2 is selected at row 1. When the model reports no move, the selection stays.
    const int row = d->lv_rules->currentIndex().row();
    if (d->model->moveRuleUp(d->lv_rules->currentIndex()))
        d->lv_rules->setCurrentIndex(d->model->index(row - 1, 0));
}

void PrivacyDlg::moveCurrentRuleDown()
{
    const int row = d->lv_rules->currentIndex().row();
    if (d->model->moveRuleDown(d->lv_rules->currentIndex()))
        d->lv_rules->setCurrentIndex(d->model->index(row + 1, 0));
}

void PrivacyDlg::applyList()
{
    // An empty list is not sent, because the server would take it as a deletion, and that has its
    // own button.
    if (d->model->list().isEmpty() || !d->manager)
        return;
    setWidgetsEnabled(false);
    d->manager->changeList(d->model->list());
    // The boxes for the active and default list do not know a new name yet; fetching the names
    // adds it there.
    if (d->newList)
        d->manager->requestListNames();
}

// Works on the window alone: the server hears of the list when applyList sends it with at least
// one rule.
void PrivacyDlg::newList()
{
    const QString name = d->askNewName(this, tr("New List"), tr("Enter the name of the new list:"), false);
    if (name.isEmpty())
        return;
    // A current list without rules is not stored anywhere, so its entry makes way for the new one.
    if (d->cb_lists->currentIndex() != -1 && d->model->list().isEmpty())
        d->cb_lists->removeItem(d->cb_lists->currentIndex());
    d->cb_lists->addItem(name);
    d->cb_lists->setCurrentIndex(d->cb_lists->count() - 1);
    d->model->setList(PrivacyList(name));
    // Has to follow the selection above, whose list_changed clears the mark.
    d->newList = true;
    d->rememberIndexes();
}

void PrivacyDlg::removeList()
{
    if (!d->manager || d->cb_lists->currentIndex() == -1)
        return;
    // A list never applied lives only here.
    if (d->newList || d->model->list().isEmpty()) {
        d->cb_lists->removeItem(d->cb_lists->currentIndex());
        // The box has moved to a neighbour by now. An empty list under that name stands in the
        // model until the rules arrive.
        d->model->setList(PrivacyList(d->cb_lists->currentText()));
        d->rememberIndexes();
        // When the last list went there is nothing to request, and the window stays open for a new
        // one.
        if (d->cb_lists->currentIndex() != -1) {
            setWidgetsEnabled(false);
            d->manager->requestList(d->cb_lists->currentText());
        }
        return;
    }
    // The rules stay shown until the server has deleted the list.
    d->pendingDelete = d->model->list().name();
    setWidgetsEnabled(false);
    // The empty list under this name asks for the deletion. changeList_succeeded recognises it by
    // pendingDelete, while changeList_failed forgets it and the rules stay.
    d->manager->changeList(PrivacyList(d->pendingDelete));
}

// A stored list is renamed in two steps: it is saved under the new name here, and
// changeList_succeeded then deletes the old one. If the first step fails, the old list has not
// been touched.
void PrivacyDlg::renameList()
{
    if (!d->manager || d->cb_lists->currentIndex() == -1)
        return;
    // An empty entry ends the rename. The list's present name is refused like any other name in
    // the box.
    const QString name = d->askNewName(this, tr("Rename List"), tr("Input new name"), true);
    if (name.isEmpty())
        return;
    // A list that is not on the server yet is renamed here alone.
    if (d->newList || d->model->list().isEmpty()) {
        d->cb_lists->setItemText(d->cb_lists->currentIndex(), name);
        d->model->list().setName(name);
        return;
    }
    // The copy must be made before setName, or the old name would be lost. The box keeps showing
    // the old name until the new list is stored.
    d->pendingRename = Private::Rename { d->model->list(), name };
    d->model->list().setName(name);
    setWidgetsEnabled(false);
    d->manager->changeList(d->model->list());
}
