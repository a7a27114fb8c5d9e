/*
 * Builds the general status page and manages the list of status presets. The presets live in a map
 * keyed by name, while the list rows hold the same names and their order, so both must change
 * together. Selecting a row shows its preset, and edits stay a draft in the fields until accepted,
 * with the rest of the page disabled meanwhile. restoreOptions loads map, list and check boxes
 * from the options, and applyOptions writes them back; neither does anything before widget() has
 * built the form.
 */
#include "optionstabstatusgeneral.h"

#include "chatedit.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "optionseditorhelpers.h"
#include "priorityvalidator.h"
#include "statuscombobox.h"
#include "statusgridreflow.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString presetsOption = QStringLiteral("options.status.presets");
// Holds "submenu", "yes" or "no", the values that restoreOptions attaches to the combo box
// entries.
const QString menusOption = QStringLiteral("options.status.presets-in-status-menus");

// Ties a check box, by its object name, to the option it shows.
struct BoolOption {
    const char *control;
    const char *key;
};

// Drives the loops in restoreOptions and applyOptions, so a new plain check box needs a line here
// and no other code there. The control must be the exact object name used in the form, because the
// loops use the result of findChild directly.
const BoolOption boolOptions[] = {
    { "ck_askOnline", "options.status.ask-for-message-on-online" },
    { "ck_askChat", "options.status.ask-for-message-on-chat" },
    { "ck_askAway", "options.status.ask-for-message-on-away" },
    { "ck_askXa", "options.status.ask-for-message-on-xa" },
    { "ck_askDnd", "options.status.ask-for-message-on-dnd" },
    { "ck_askOffline", "options.status.ask-for-message-on-offline" },
    { "ck_onlyOnOff", "options.status.show-only-online-offline" },
    { "ck_showChoose", "options.status.show-choose" },
    { "ck_showReconnect", "options.status.show-reconnect" },
    { "ck_showEditPresets", "options.status.show-edit-presets" },
};

} // namespace

// The form of the page, built in code with the object names the tests look for.
class OptStatusGeneralUI : public QWidget {
    // The form's texts are translated under OptStatusGeneral, those set in widget() under the
    // tab's own class. Moving a tr() call from one to the other separates it from its translation.
    Q_DECLARE_TR_FUNCTIONS(OptStatusGeneral)

public:
    explicit OptStatusGeneralUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptStatusGeneral"));
        auto *layout = new QVBoxLayout(this);

        gbPrompts = new QGroupBox(tr("Prompt for status message when choosing"), this);
        gbPrompts->setObjectName(QStringLiteral("gbPrompts"));
        auto *promptRow = new QHBoxLayout(gbPrompts);
        promptGrid = new QGridLayout;
        promptGrid->setHorizontalSpacing(30);
        // The name given here is the one boolOptions refers to, so the two must be changed
        // together.
        auto check = [](QWidget *parent, const char *name, const QString &text) {
            return OptionsEditorHelpers::namedCheckBox(QString::fromLatin1(name), text, parent);
        };
        ck_askOnline = check(gbPrompts, "ck_askOnline", tr("Online"));
        ck_askChat = check(gbPrompts, "ck_askChat", tr("Free for Chat"));
        ck_askAway = check(gbPrompts, "ck_askAway", tr("Away"));
        ck_askXa = check(gbPrompts, "ck_askXa", tr("Not Available"));
        ck_askDnd = check(gbPrompts, "ck_askDnd", tr("Do not Disturb"));
        ck_askOffline = check(gbPrompts, "ck_askOffline", tr("Offline"));
        const QList<QCheckBox *> prompts { ck_askOnline, ck_askChat, ck_askAway, ck_askXa, ck_askDnd, ck_askOffline };
        // Three boxes to a row: index 4, Do not Disturb, lands in row 1, column 1.
        for (int i = 0; i < prompts.size(); ++i)
            promptGrid->addWidget(prompts[i], i / 3, i % 3);
        promptRow->addLayout(promptGrid);
        promptRow->addStretch();
        layout->addWidget(gbPrompts);

        gbStatusMenus = new QGroupBox(tr("Status menus"), this);
        gbStatusMenus->setObjectName(QStringLiteral("gbStatusMenus"));
        auto *menus = new QVBoxLayout(gbStatusMenus);
        auto *presetsRow = new QHBoxLayout;
        auto *presetsLabel = new QLabel(tr("Show presets in menus:"), gbStatusMenus);
        presetsLabel->setObjectName(QStringLiteral("lb_presetsMenus"));
        presetsLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cb_presetsMenus = new QComboBox(gbStatusMenus);
        cb_presetsMenus->setObjectName(QStringLiteral("cb_presetsMenus"));
        // The order matters: restoreOptions attaches the stored values by index, so entry 0
        // becomes "submenu", 1 "yes" and 2 "no". The texts are translated and cannot serve as
        // stored values.
        cb_presetsMenus->addItems({ tr("As submenu"), tr("With standard statuses"), tr("No") });
        cb_presetsMenus->setMinimumWidth(40);
        presetsLabel->setBuddy(cb_presetsMenus);
        presetsRow->addWidget(presetsLabel);
        presetsRow->addWidget(cb_presetsMenus);
        presetsRow->addStretch();
        menus->addLayout(presetsRow);
        ck_onlyOnOff = check(gbStatusMenus, "ck_onlyOnOff", tr("Hide standard statuses (Chat, Away, XA, DND)"));
        ck_onlyOnOff->setToolTip(tr("Hide Free for Chat, Away, Not Available and Do not Disturb"));
        menus->addWidget(ck_onlyOnOff);
        ck_showEditPresets = check(gbStatusMenus, "ck_showEditPresets", tr("Show \"Edit presets...\""));
        menus->addWidget(ck_showEditPresets);
        auto *showRow = new QHBoxLayout;
        showRow->setSpacing(30);
        ck_showChoose = check(gbStatusMenus, "ck_showChoose", tr("Show \"Choose...\""));
        ck_showReconnect = check(gbStatusMenus, "ck_showReconnect", tr("Show \"Reconnect\""));
        showRow->addWidget(ck_showChoose);
        showRow->addWidget(ck_showReconnect);
        showRow->addStretch();
        menus->addLayout(showRow);
        layout->addWidget(gbStatusMenus);

        auto *presetRow = new QHBoxLayout;
        gbPresets = new QGroupBox(tr("Presets"), this);
        gbPresets->setObjectName(QStringLiteral("gbPresets"));
        auto *presetsLayout = new QVBoxLayout(gbPresets);
        lw_presets = new QListWidget(gbPresets);
        lw_presets->setObjectName(QStringLiteral("lw_presets"));
        // Makes the list emit customContextMenuRequested, which showMenuForPreset waits for.
        lw_presets->setContextMenuPolicy(Qt::CustomContextMenu);
        lw_presets->setDragEnabled(true);
        // A drag may only move rows inside this list. A copy would put two rows with one name in
        // front of a single map entry.
        lw_presets->setDragDropMode(QAbstractItemView::InternalMove);
        lw_presets->setDefaultDropAction(Qt::MoveAction);
        presetsLayout->addWidget(lw_presets);
        auto *buttons = new QHBoxLayout;
        auto button = [](QWidget *parent, const char *name, const QString &text) {
            auto *push = new QPushButton(text, parent);
            push->setObjectName(QString::fromLatin1(name));
            return push;
        };
        pb_spNew = button(gbPresets, "pb_spNew", tr("Add"));
        pb_spEdit = button(gbPresets, "pb_spEdit", tr("Edit"));
        pb_spDelete = button(gbPresets, "pb_spDelete", tr("Delete"));
        // No row is current yet; currentItemChanged enables both buttons once there is one.
        pb_spEdit->setEnabled(false);
        pb_spDelete->setEnabled(false);
        buttons->addWidget(pb_spNew);
        buttons->addWidget(pb_spEdit);
        buttons->addWidget(pb_spDelete);
        presetsLayout->addLayout(buttons);
        presetRow->addWidget(gbPresets);

        gbSelectedPreset = new QGroupBox(tr("Selected preset"), this);
        gbSelectedPreset->setObjectName(QStringLiteral("gbSelectedPreset"));
        // Being enabled is also the sign that an edit is in progress: setEditMode switches it and
        // applyOptions reads it.
        gbSelectedPreset->setEnabled(false);
        auto *selected = new QVBoxLayout(gbSelectedPreset);
        auto *nameRow = new QHBoxLayout;
        auto *nameLabel = new QLabel(tr("Name:"), gbSelectedPreset);
        nameLabel->setObjectName(QStringLiteral("lb_spName"));
        le_spName = new QLineEdit(gbSelectedPreset);
        le_spName->setObjectName(QStringLiteral("le_spName"));
        nameLabel->setBuddy(le_spName);
        nameRow->addWidget(nameLabel);
        nameRow->addWidget(le_spName);
        selected->addLayout(nameRow);
        auto *statusRow = new QHBoxLayout;
        auto *statusLabel = new QLabel(tr("Status:"), gbSelectedPreset);
        statusLabel->setObjectName(QStringLiteral("lb_spStatus"));
        cb_sp_status = new StatusComboBox(gbSelectedPreset, XMPP::Status::Offline);
        cb_sp_status->setObjectName(QStringLiteral("cb_sp_status"));
        statusLabel->setBuddy(cb_sp_status);
        auto *priorityLabel = new QLabel(tr("Priority:"), gbSelectedPreset);
        priorityLabel->setObjectName(QStringLiteral("lb_spPriority"));
        le_sp_priority = new QLineEdit(gbSelectedPreset);
        le_sp_priority->setObjectName(QStringLiteral("le_sp_priority"));
        le_sp_priority->setFixedWidth(50);
        priorityLabel->setBuddy(le_sp_priority);
        statusRow->addWidget(statusLabel);
        statusRow->addWidget(cb_sp_status);
        statusRow->addStretch();
        statusRow->addWidget(priorityLabel);
        statusRow->addWidget(le_sp_priority);
        selected->addLayout(statusRow);
        te_sp = new ChatEdit(gbSelectedPreset);
        te_sp->setObjectName(QStringLiteral("te_sp"));
        te_sp->setAcceptRichText(false);
        te_sp->setTabChangesFocus(true);
        te_sp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        selected->addWidget(te_sp);
        // Ok and Cancel here settle the draft of one preset, not the whole dialog. As children of
        // the group they can be pressed only during an edit.
        bb_selPreset = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, gbSelectedPreset);
        bb_selPreset->setObjectName(QStringLiteral("bb_selPreset"));
        bb_selPreset->setCenterButtons(false);
        selected->addWidget(bb_selPreset);
        presetRow->addWidget(gbSelectedPreset);
        // The stretch factor gives spare height to the preset list and editor, not to the groups
        // above.
        layout->addLayout(presetRow, 1);
    }

    // Owned by their Qt parents like the rest of the form; the pointers are for access only.
    QGroupBox *gbPrompts;
    QGridLayout *promptGrid;
    QCheckBox *ck_askOnline;
    QCheckBox *ck_askChat;
    QCheckBox *ck_askAway;
    QCheckBox *ck_askXa;
    QCheckBox *ck_askDnd;
    QCheckBox *ck_askOffline;
    QGroupBox *gbStatusMenus;
    QComboBox *cb_presetsMenus;
    QCheckBox *ck_onlyOnOff;
    QCheckBox *ck_showEditPresets;
    QCheckBox *ck_showChoose;
    QCheckBox *ck_showReconnect;
    QGroupBox *gbPresets;
    QListWidget *lw_presets;
    QPushButton *pb_spNew;
    QPushButton *pb_spEdit;
    QPushButton *pb_spDelete;
    QGroupBox *gbSelectedPreset;
    QLineEdit *le_spName;
    StatusComboBox *cb_sp_status;
    QLineEdit *le_sp_priority;
    ChatEdit *te_sp;
    QDialogButtonBox *bb_selPreset;
};

OptionsTabStatusGeneral::OptionsTabStatusGeneral(QObject *parent)
    : OptionsTab(parent, "status_general", QByteArray(), tr("General"), tr("General status preferences"))
{
    setStretchable(true);
}

OptionsTabStatusGeneral::~OptionsTabStatusGeneral() = default;

// Builds and wires the page once; while w is set, a further call returns null. The page has no
// parent yet, so the receiver has to give it one. The values come later, from restoreOptions.
QWidget *OptionsTabStatusGeneral::widget()
{
    if (w)
        return nullptr;
    w = new OptStatusGeneralUI(nullptr);
    w->te_sp->removeRecordButton();

    // Fires for changes made by code too, such as taking out or adding a row, so the fields and
    // buttons follow the list without extra calls.
    connect(w->lw_presets, &QListWidget::currentItemChanged, this, &OptionsTabStatusGeneral::currentItemChanged);
    connect(w->lw_presets, &QListWidget::doubleClicked, this, &OptionsTabStatusGeneral::presetDoubleClicked);
    connect(w->pb_spNew, &QPushButton::clicked, this, &OptionsTabStatusGeneral::newStatusPreset);
    connect(w->pb_spEdit, &QPushButton::clicked, this, &OptionsTabStatusGeneral::editStatusPreset);
    connect(w->pb_spDelete, &QPushButton::clicked, this, &OptionsTabStatusGeneral::deleteStatusPreset);
    // qOverload picks the int form of the signal, which Qt 5 also offers with a string.
    connect(w->cb_presetsMenus, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &OptionsTabStatusGeneral::statusMenusIndexChanged);
    connect(w->bb_selPreset, &QDialogButtonBox::accepted, this, &OptionsTabStatusGeneral::statusPresetAccepted);
    connect(w->bb_selPreset, &QDialogButtonBox::rejected, this, &OptionsTabStatusGeneral::statusPresetRejected);
    // The list reorders itself on a drag; the new order is a change to store.
    connect(w->lw_presets->model(), &QAbstractItemModel::rowsMoved, this, &OptionsTab::dataChanged);

    w->le_sp_priority->setValidator(new PriorityValidator(w->le_sp_priority));
    // The editor's fields are a draft: only an accepted preset is a change, so a cancelled
    // edit leaves the window as it was.
    for (QWidget *field : { static_cast<QWidget *>(w->le_spName), static_cast<QWidget *>(w->le_sp_priority),
             static_cast<QWidget *>(w->te_sp), static_cast<QWidget *>(w->cb_sp_status) })
        field->setProperty("isOption", false);

    // The menu is a child of the page and goes with it. Its actions carry no preset; they act on
    // the current row, which showMenuForPreset sets first.
    presetMenu = new QMenu(w);
    connect(presetMenu->addAction(tr("Edit")), &QAction::triggered, this, &OptionsTabStatusGeneral::editStatusPreset);
    connect(
        presetMenu->addAction(tr("Delete")), &QAction::triggered, this, &OptionsTabStatusGeneral::deleteStatusPreset);
    connect(w->lw_presets, &QWidget::customContextMenuRequested, this, &OptionsTabStatusGeneral::showMenuForPreset);

    KivOptions *options = this->options();
    const bool chat = options->getOption(QStringLiteral("options.ui.menu.status.chat")).toBool();
    const bool xa = options->getOption(QStringLiteral("options.ui.menu.status.xa")).toBool();
    // A hidden box is still listed in boolOptions, so its option is loaded and saved like the
    // others.
    w->ck_askChat->setVisible(chat);
    w->ck_askXa->setVisible(xa);
    if (!chat || !xa) {
        // The check boxes carry their own text, so the label half of each pair is null.
        const QList<std::pair<QWidget *, QWidget *>> cells { { nullptr, w->ck_askOnline }, { nullptr, w->ck_askChat },
            { nullptr, w->ck_askAway }, { nullptr, w->ck_askXa }, { nullptr, w->ck_askDnd },
            { nullptr, w->ck_askOffline } };
        // With both boxes hidden four remain and two columns make even rows; with one hidden, five
        // are left and three columns are kept.
        reflowGridLayout(w->promptGrid, cells, !chat && !xa ? 2 : 3);
    }

    w->pb_spNew->setToolTip(tr("Press this button to create a new status message preset."));
    w->pb_spDelete->setToolTip(tr("Press this button to delete a status message preset."));
    w->te_sp->setToolTip(tr("You may edit the message here for the currently selected status message preset in the "
                            "list to the above."));
    w->cb_sp_status->setToolTip(tr("Use this to choose the status that will be assigned to this preset"));
    w->le_sp_priority->setToolTip(tr("Fill in the priority that will be assigned to this preset. If no priority is "
                                     "given, the default account priority will be used."));
    w->ck_askOnline->setToolTip(
        tr("XMPP allows you to put extended status messages on all status types.  Normally, Kivora does not prompt you "
           "for an extended message when you set your status to \"online\".  Check this option if you want to have "
           "this prompt."));
    return w;
}

// Switches between choosing and editing. While editing is true the list is disabled, so the user
// cannot move to another row and the draft keeps belonging to the current one. The signal carries
// the opposite value: false locks the outer controls, true frees them.
void OptionsTabStatusGeneral::setEditMode(bool editing)
{
    w->gbSelectedPreset->setEnabled(editing);
    w->gbPresets->setEnabled(!editing);
    w->gbStatusMenus->setEnabled(!editing);
    w->gbPrompts->setEnabled(!editing);
    emit enableDlgCommonWidgets(!editing);
}

void OptionsTabStatusGeneral::showCurrentPreset()
{
    QListWidgetItem *item = w->lw_presets->currentItem();
    if (!item)
        return;
    // Works on a copy, so fitting the status to what the menus offer changes the display but not
    // the map. The map takes the adjusted status only if the user accepts an edit.
    StatusPreset preset = presets.value(item->text());
    preset.offeredStatus(options());
    // Showing a preset is not a change of the user's.
    quiet(true);
    w->le_spName->setText(preset.name());
    // Shows a long name from its beginning; setText leaves the cursor at the end.
    w->le_spName->setCursorPosition(0);
    w->te_sp->setPlainText(preset.message());
    // Tests whether a priority exists, not its value: a preset with priority 0 shows "0", one
    // without a priority shows an empty field.
    if (preset.priority())
        w->le_sp_priority->setText(QString::number(*preset.priority()));
    else
        w->le_sp_priority->clear();
    fillStatusCombo(w->cb_sp_status, preset.status());
    quiet(false);
}

// Used in pairs around changes to the fields made by code: quiet(true) before, quiet(false) after.
// A return between the two would leave the bracket open.
void OptionsTabStatusGeneral::quiet(bool on)
{
    // A restore is bracketed already; ending the bracket here would count its changes.
    if (!restoring)
        emit noDirty(on);
}

// Puts the editor into its state for no preset: empty texts and the status Online.
void OptionsTabStatusGeneral::clearFields()
{
    quiet(true);
    w->le_spName->clear();
    w->te_sp->clear();
    w->le_sp_priority->clear();
    fillStatusCombo(w->cb_sp_status, XMPP::Status::Online);
    quiet(false);
}

// Picks a row after one was removed. With rows left, the selection change fills the fields through
// currentItemChanged; after removing one of four, row 2 becomes current. An empty list has no row
// to select, so the fields are cleared directly.
void OptionsTabStatusGeneral::makeLastRowCurrent()
{
    const int count = w->lw_presets->count();
    if (count > 0)
        w->lw_presets->setCurrentRow(count - 1);
    else
        clearFields();
}

void OptionsTabStatusGeneral::currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
    // Edit and Delete need a current row; the pointer is null when there is none.
    w->pb_spEdit->setEnabled(current);
    w->pb_spDelete->setEnabled(current);
    if (current)
        showCurrentPreset();
    else
        clearFields();
}

void OptionsTabStatusGeneral::presetDoubleClicked(const QModelIndex &)
{
    editStatusPreset();
}

// Starts an edit from the button, the context menu or a double click. The double click can come
// without the Edit button being involved, hence the test for a current row.
void OptionsTabStatusGeneral::editStatusPreset()
{
    if (!w || !w->lw_presets->currentItem())
        return;
    // Fills the fields from the map again, so the draft starts from the preset as last accepted.
    showCurrentPreset();
    setEditMode(true);
}

// Adds a row and a map entry with an empty name, the mark of a preset not yet accepted. Accepting
// gives it its name, and rejecting removes both again. No change is reported until then.
void OptionsTabStatusGeneral::newStatusPreset()
{
    presets.insert(QString(), StatusPreset());
    w->lw_presets->addItem(new QListWidgetItem);
    // Accept and reject work on the current row, so the new one must be current before the edit
    // starts.
    w->lw_presets->setCurrentRow(w->lw_presets->count() - 1);
    showCurrentPreset();
    setEditMode(true);
}

// Turns the draft into a preset. The checks come first and return with edit mode still on, so the
// user can correct the name without losing the other fields.
void OptionsTabStatusGeneral::statusPresetAccepted()
{
    QListWidgetItem *item = w->lw_presets->currentItem();
    if (!item)
        return;
    const QString name = w->le_spName->text();
    if (name.trimmed().isEmpty()) {
        QMessageBox::critical(parentDialog(), tr("Error"), tr("Can't create a blank preset!"), QMessageBox::Ok);
        return;
    }
    // Keeping the old name is allowed, as the map then holds this very preset. With "Lunch" and
    // "Gym" stored, editing "Lunch" under its own name passes, while renaming it to "Gym" is
    // refused.
    if (name != item->text() && presets.contains(name)) {
        QMessageBox::critical(
            parentDialog(), tr("Error"), tr("You already have a preset with that name!"), QMessageBox::Ok);
        return;
    }
    StatusPreset preset(name, w->te_sp->toPlainText(), currentStatusType(w->cb_sp_status));
    preset.setPriorityText(w->le_sp_priority->text());
    preset.offeredStatus(options());
    if (name != item->text()) {
        // The row's text is the only record of the old key, so the entry is removed before the
        // text changes. For a new preset this drops the entry with the empty name.
        presets.remove(item->text());
        item->setText(name);
    }
    item->setIcon(KivIconset::instance()->status(preset.status()).icon());
    presets.insert(name, preset);
    setEditMode(false);
    // Shows the preset again from the map, replacing the draft by what was accepted.
    showCurrentPreset();
    // The first point at which an edit counts as a change; typing in the fields is not reported.
    emit dataChanged();
}

// Drops the draft. An existing preset is shown again from the map, which the edit never touched; a
// new one, known by its empty name, is removed from map and list. Nothing stored has changed, so
// dataChanged is not emitted.
void OptionsTabStatusGeneral::statusPresetRejected()
{
    setEditMode(false);
    QListWidgetItem *item = w->lw_presets->currentItem();
    if (!item)
        return;
    if (!item->text().isEmpty()) {
        showCurrentPreset();
        return;
    }
    presets.remove(QString());
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete w->lw_presets->takeItem(w->lw_presets->row(item));
    makeLastRowCurrent();
}

void OptionsTabStatusGeneral::deleteStatusPreset()
{
    // Covers both a page that was never built and a list without a current row.
    QListWidgetItem *item = w ? w->lw_presets->currentItem() : nullptr;
    if (!item)
        return;
    // From here on the item belongs to this method. Its text is still needed for the map and the
    // test below, so it is deleted last.
    w->lw_presets->takeItem(w->lw_presets->row(item));
    presets.remove(item->text());
    makeLastRowCurrent();
    // A row with an empty name was never accepted, so removing it leaves nothing to save.
    if (!item->text().isEmpty())
        emit dataChanged();
    delete item;
}

// "Edit presets" is of no use when presets are not in the menus, so the box is disabled for the
// value "no" and for index -1, when nothing is chosen. The test uses the attached value because
// the visible text is translated.
void OptionsTabStatusGeneral::statusMenusIndexChanged(int index)
{
    w->ck_showEditPresets->setEnabled(
        index != -1 && w->cb_presetsMenus->itemData(index).toString() != QLatin1String("no"));
}

void OptionsTabStatusGeneral::showMenuForPreset(const QPoint &position)
{
    QListWidgetItem *item = w->lw_presets->itemAt(position);
    // A click below the last row hits no item, and no menu opens.
    if (!item)
        return;
    // The menu's actions work on the current row, so the clicked one must become current before
    // the menu opens.
    w->lw_presets->setCurrentItem(item);
    // The list reports the position relative to its viewport, so the viewport has to do the
    // conversion to screen coordinates.
    presetMenu->popup(w->lw_presets->viewport()->mapToGlobal(position));
}

// Loads the page from the options and discards the presets held before, along with an open edit.
void OptionsTabStatusGeneral::restoreOptions()
{
    if (!w)
        return;
    KivOptions *options = this->options();
    // While this is set, quiet() emits nothing. It must be reset on the way out, or later field
    // updates would go unbracketed, so no return may be added in between.
    restoring = true;
    w->lw_presets->clear();
    presets.clear();
    // Each preset is kept as stored; only the editor shows a type the menus offer.
    for (const QVariant &key : options->mapKeyList(presetsOption, true)) {
        const QString name = key.toString();
        StatusPreset preset;
        preset.fromOptions(options, name);
        presets.insert(name, preset);
        // A second copy supplies the icon, so the status fitted to the menus does not reach the
        // map and is not written back.
        StatusPreset shown = preset;
        shown.offeredStatus(options);
        w->lw_presets->addItem(new QListWidgetItem(KivIconset::instance()->status(shown.status()).icon(), name));
    }
    // The refilled list has no current row, so the editor is emptied and closed to match.
    clearFields();
    setEditMode(false);

    for (const BoolOption &each : boolOptions)
        w->findChild<QCheckBox *>(QString::fromLatin1(each.control))
            ->setChecked(options->getOption(QString::fromLatin1(each.key)).toBool());
    const QStringList menuValues { QStringLiteral("submenu"), QStringLiteral("yes"), QStringLiteral("no") };
    for (int i = 0; i < menuValues.size(); ++i)
        w->cb_presetsMenus->setItemData(i, menuValues[i]);
    // A stored value that matches no entry gives -1 and falls back to index 0, "submenu".
    const int index = w->cb_presetsMenus->findData(options->getOption(menusOption).toString());
    w->cb_presetsMenus->setCurrentIndex(index < 0 ? 0 : index);
    // Called directly because setCurrentIndex sends no signal when the index stays the same, as
    // with "submenu" on a fresh page.
    statusMenusIndexChanged(w->cb_presetsMenus->currentIndex());
    restoring = false;
}

void OptionsTabStatusGeneral::applyOptions()
{
    if (!w)
        return;
    KivOptions *options = this->options();
    // An open draft is dropped, not saved. For a new preset this also takes its nameless row out
    // of the list before the rows are written.
    if (w->gbSelectedPreset->isEnabled())
        statusPresetRejected();
    // Leaves no row selected after applying; through currentItemChanged this empties the fields
    // and disables Edit and Delete.
    w->lw_presets->setCurrentItem(nullptr);

    // Removes the stored presets before writing. Otherwise a preset that was deleted or renamed
    // would remain in the options under its old name.
    for (const QString &entry : options->childOptionNames(presetsOption, true, true))
        options->removeOption(entry, true);
    // Goes by the rows and not by the map, because only the list knows the order the user dragged
    // the presets into.
    for (int row = 0; row < w->lw_presets->count(); ++row) {
        const QString name = w->lw_presets->item(row)->text();
        auto found = presets.constFind(name);
        if (found != presets.constEnd())
            found->toOptions(options);
    }

    for (const BoolOption &each : boolOptions)
        options->setOption(
            QString::fromLatin1(each.key), w->findChild<QCheckBox *>(QString::fromLatin1(each.control))->isChecked());
    // Saves the attached value, not the visible text: "With standard statuses" is stored as "yes".
    // The values are there only after restoreOptions has run.
    options->setOption(menusOption, w->cb_presetsMenus->currentData().toString());
}
