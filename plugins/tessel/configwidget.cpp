/*
 * Builds the settings page of the OMEMO plug-in: an account box above tabs for known keys, own
 * devices and the encryption policy. Switching the account hands the new number to each tab and
 * calls its updateData(). The two table tabs share one refresh path, in which updateData() lets
 * doUpdateData() change the model and then restores sorting and column widths. Engine signals
 * reach that path through scheduleUpdate(), which merges bursts and leaves a hidden tab to
 * showEvent(). The policy tab writes its choices to the engine only when applySettings() runs.
 */
#include "configwidget.h"

#include "omemo.h"

#include "interfaces/messaginghosts.h"

#include <QtCore/QHash>
#include <QtGui/QClipboard>
#include <QtGui/QCursor>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kivomemo {

namespace {

// Stored on the column 0 item of each row in both tables, so a row's device id can be read
// whatever text that column shows.
constexpr int DeviceIdRole = Qt::UserRole + 1;

// True only for a click on the accept button. The button is compared, not the result of exec(),
// because with custom buttons exec() returns an opaque value; closing the box or pressing Escape
// ends as a refusal.
bool askOnPageWithMessageBox(
    const QString &title, const QString &text, const QString &acceptText, const QString &rejectText)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton);
    QPushButton *accept = box.addButton(acceptText, QMessageBox::AcceptRole);
    box.addButton(rejectText, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == accept;
}

// Returns the widget so that it can be named within an initialiser list or a nested call.
// currentAccountChanged() can find the account box by such a name.
template<typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QStandardItem *deviceIdItem(const QString &text, uint32_t deviceId)
{
    auto *item = new QStandardItem(text);
    item->setData(deviceId, DeviceIdRole);
    return item;
}

} // namespace

ConfigWidgetTab::ConfigWidgetTab(int account, OMEMO *engine, QWidget *parent)
    : QWidget(parent)
    , account(account)
    , omemo(engine)
{
}

// Does nothing for a tab without account data: OmemoConfiguration inherits it, so switching the
// account leaves its unsaved choices as they are.
void ConfigWidgetTab::updateData() { }

ConfigWidgetTabWithTable::ConfigWidgetTabWithTable(int account, OMEMO *engine, QWidget *parent)
    : ConfigWidgetTab(account, engine, parent)
    , table(new QTableView(this))
    , tableModel(new QStandardItemModel(this))
    , m_ask(askOnPageWithMessageBox)
{
    table->setShowGrid(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // selectedRows() counts only rows selected in full, which this behaviour makes true of a click
    // on any cell.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setModel(tableModel);
    table->setSortingEnabled(true);
    table->sortByColumn(0, Qt::AscendingOrder);
}

void ConfigWidgetTabWithTable::setJid(const QString &jid)
{
    this->jid = jid;
    updateData();
}

void ConfigWidgetTabWithTable::updateData()
{
    // Cleared first, so a refresh already queued by scheduleUpdate() finds nothing left to do.
    m_stale = false;
    // Read before doUpdateData(), because clearing the model or changing its columns can move the
    // header's sort indicator.
    const int sortColumn = table->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder sortOrder = table->horizontalHeader()->sortIndicatorOrder();
    const int rowsBefore = tableModel->rowCount();
    const Refresh refresh = doUpdateData();
    // A refresh that changed nothing leaves the rows, their order and the widths alone.
    if (!refresh.changed)
        return;
    QHeaderView *header = table->horizontalHeader();
    const int columns = tableModel->columnCount();
    // The short path needs three things: rows were only appended, they start right after the old
    // ones, and m_contentWidths holds one width per column from an earlier pass. With 200 rows
    // before and 3 new ones, rows 200 to 202 are measured. Changed or removed rows give a
    // firstAppended of -1 and lead to the full pass, where a column can also shrink.
    if (refresh.firstAppended >= 0 && refresh.firstAppended == rowsBefore && m_contentWidths.size() == columns) {
        // Measuring every row is most of a refresh of a long list: only the new rows are
        // measured, and a column widens when one of them needs it.
        const int grid = table->showGrid() ? 1 : 0;
        // This must come before the sort below, which scatters the new rows among the old ones.
        for (int row = refresh.firstAppended; row < tableModel->rowCount(); ++row) {
            for (int column = 0; column < columns; ++column) {
                // sizeHintForIndex() leaves out the grid line, which resizeColumnsToContents()
                // counts in; adding it keeps both passes at the same width.
                const int width = table->sizeHintForIndex(tableModel->index(row, column)).width() + grid;
                m_contentWidths[column] = qMax(m_contentWidths[column], width);
            }
        }
        table->sortByColumn(sortColumn, sortOrder);
        // sectionSizeHint() is the room the heading needs, so no heading is cut off by narrow
        // contents.
        for (int column = 0; column < columns; ++column)
            header->resizeSection(column, qMax(m_contentWidths[column], header->sectionSizeHint(column)));
        return;
    }
    table->sortByColumn(sortColumn, sortOrder);
    table->resizeColumnsToContents();
    m_contentWidths.clear();
    for (int column = 0; column < columns; ++column)
        m_contentWidths.append(header->sectionSize(column));
}

// Marks the table stale and queues at most one refresh: three device list signals before the event
// loop turns lead to a single updateData(). A hidden tab only keeps the mark, and showEvent() does
// the work later.
void ConfigWidgetTabWithTable::scheduleUpdate()
{
    m_stale = true;
    if (m_updateQueued || !isVisible())
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(this, &ConfigWidgetTabWithTable::runScheduledUpdate, Qt::QueuedConnection);
}

void ConfigWidgetTabWithTable::runScheduledUpdate()
{
    // Reset before the refresh, so a change reported from then on can queue another. If the tab
    // was hidden in the meantime, m_stale stays set for showEvent().
    m_updateQueued = false;
    if (m_stale && isVisible())
        updateData();
}

void ConfigWidgetTabWithTable::showEvent(QShowEvent *event)
{
    ConfigWidgetTab::showEvent(event);
    if (m_stale)
        updateData();
}

bool ConfigWidgetTabWithTable::ask(
    const QString &title, const QString &text, const QString &acceptText, const QString &rejectText) const
{
    // Copied before the call: a message box runs its own event loop, and a setAsk() during it
    // would replace m_ask while the question is still open.
    const Signal::Ask question = m_ask;
    return question(title, text, acceptText, rejectText);
}

// Row numbers hold only until the next refresh or sort, so callers turn them into device ids or
// texts before the table can change.
QList<int> ConfigWidgetTabWithTable::selectedRows() const
{
    QList<int> rows;
    if (!table->selectionModel())
        return rows;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        rows.append(index.row());
    return rows;
}

QString ConfigWidgetTabWithTable::selectedTexts(int column) const
{
    QString text;
    for (int row : selectedRows()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        if (const QStandardItem *item = tableModel->item(row, column))
            text += item->text();
    }
    return text;
}

KnownFingerprints::KnownFingerprints(int account, OMEMO *engine, QWidget *parent)
    : ConfigWidgetTabWithTable(account, engine, parent)
{
    table->setObjectName(QStringLiteral("knownKeysTable"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table);
    auto *buttons = new QHBoxLayout;
    auto *trust = named(new QPushButton(tr("Trust"), this), "trustButton");
    auto *revoke = named(new QPushButton(tr("Do not trust"), this), "revokeButton");
    auto *remove = named(new QPushButton(tr("Delete"), this), "removeKnownKeyButton");
    buttons->addWidget(trust);
    buttons->addWidget(revoke);
    buttons->addWidget(new QLabel(this));
    buttons->addWidget(remove);
    layout->addLayout(buttons);

    connect(table, &QWidget::customContextMenuRequested, this, &KnownFingerprints::contextMenuKnownKeys);
    connect(trust, &QPushButton::clicked, this, &KnownFingerprints::trustKnownKey);
    connect(revoke, &QPushButton::clicked, this, &KnownFingerprints::revokeKnownKey);
    connect(remove, &QPushButton::clicked, this, &KnownFingerprints::removeKnownKey);
    // Compares with the member, not the constructor's parameter: the member follows an account
    // switch, while the parameter would stay at the first account.
    connect(engine, &OMEMO::deviceListUpdated, this, [this](int changed) {
        if (changed == this->account)
            scheduleUpdate();
    });
    tableModel->setColumnCount(4);
    tableModel->setHorizontalHeaderLabels({ tr("User"), tr("Device ID"), tr("Trust"), tr("Fingerprint") });
    // The columns came after the sort was chosen, and moved its indicator along.
    table->sortByColumn(0, Qt::AscendingOrder);
    updateData();
}

void KnownFingerprints::hideEvent(QHideEvent *event)
{
    ConfigWidgetTabWithTable::hideEvent(event);
    // Keys arrive with bundles and messages too, which report nothing: a hidden tab is
    // brought up to date when it is shown again.
    markStale();
}

// Matches the stored fingerprints to the rows in three steps: index the rows, update or append per
// record, remove the rows no record claimed. The result tells updateData() how much to redo:
// nothing, the appended rows only, or everything.
ConfigWidgetTabWithTable::Refresh KnownFingerprints::doUpdateData()
{
    // The rows stay; only those whose key or trust changed are touched, so a refresh of a
    // long list costs the read of the store.
    QHash<QPair<QString, uint32_t>, int> rowOf;
    const int rowCount = tableModel->rowCount();
    rowOf.reserve(rowCount);
    for (int row = 0; row < rowCount; ++row) {
        const QStandardItem *item = tableModel->item(row, 0);
        // The contact and the id form the key together, because two contacts may use the same
        // device id.
        rowOf.insert({ item->text(), item->data(DeviceIdRole).toUInt() }, row);
    }
    QVector<bool> kept(rowCount, false);
    bool changed = false;
    int firstAppended = -1;
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const Fingerprint &record : omemo->getKnownFingerprints(account)) {
        // An empty jid means no filter. With one set, rows of other contacts stay unmarked in kept
        // and are removed below.
        if (!jid.isEmpty() && record.contact != jid)
            continue;
        QString trustText;
        QColor colour;
        if (record.trust == Trusted) {
            trustText = tr("trusted");
            colour = Qt::darkGreen;
        } else if (record.trust == Untrusted) {
            trustText = tr("untrusted");
            colour = Qt::darkRed;
        } else {
            trustText = tr("not decided");
            colour = Qt::darkYellow;
        }
        const auto found = rowOf.constFind({ record.contact, record.deviceId });
        if (found != rowOf.cend()) {
            const int row = found.value();
            kept[row] = true;
            QStandardItem *trust = tableModel->item(row, 2);
            QStandardItem *fingerprint = tableModel->item(row, 3);
            // Text and colour come from the same branch above, so a differing text is enough to
            // tell that the colour must change too.
            if (trust->text() != trustText) {
                trust->setText(trustText);
                fingerprint->setData(QBrush(colour), Qt::ForegroundRole);
                changed = true;
            }
            if (fingerprint->text() != record.fingerprint) {
                fingerprint->setText(record.fingerprint);
                changed = true;
            }
            continue;
        }
        auto *fingerprint = new QStandardItem(record.fingerprint);
        fingerprint->setData(QBrush(colour), Qt::ForegroundRole);
        fingerprint->setFont(fixed);
        // Remembers where the new rows begin; rowCount() still equals the old count here, as
        // nothing has been removed yet.
        if (firstAppended < 0)
            firstAppended = tableModel->rowCount();
        tableModel->appendRow({ deviceIdItem(record.contact, record.deviceId),
            new QStandardItem(QString::number(record.deviceId)), new QStandardItem(trustText), fingerprint });
    }
    // Gone rows leave in runs from the bottom, so the new rows appended above stay put.
    for (int row = rowCount - 1; row >= 0;) {
        if (kept[row]) {
            --row;
            continue;
        }
        // Widens the run upwards over neighbouring unkept rows, so one call removes them all. With
        // rows 0 and 3 kept out of five, row 4 goes first, then rows 1 and 2 through removeRows(1,
        // 2).
        int first = row;
        while (first > 0 && !kept[first - 1])
            --first;
        tableModel->removeRows(first, row - first + 1);
        changed = true;
        row = first - 1;
    }
    // A changed or removed row can alter order and widths anywhere, so -1 asks for the full pass
    // even if rows were appended as well.
    if (changed)
        return { true, -1 };
    return { firstAppended >= 0, firstAppended };
}

void KnownFingerprints::changeTrust(bool trusted)
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // Should the engine report a list change during the loop, scheduleUpdate() only queues the
    // refresh, so the row numbers stay valid to the end. The direct updateData() below then leaves
    // the queued one with nothing to do.
    for (int row : rows) {
        const QStandardItem *item = tableModel->item(row, 0);
        const uint32_t deviceId = item->data(DeviceIdRole).toUInt();
        if (trusted)
            omemo->confirmDeviceTrust(account, item->text(), deviceId);
        else
            omemo->revokeDeviceTrust(account, item->text(), deviceId);
    }
    const int rowCount = tableModel->rowCount();
    // As before the refresh kept its rows: a lone row is chosen again, several are not.
    table->clearSelection();
    updateData();
    if (rows.size() == 1 && tableModel->rowCount() == rowCount)
        table->selectRow(rows.first());
}

void KnownFingerprints::trustKnownKey()
{
    changeTrust(true);
}

void KnownFingerprints::revokeKnownKey()
{
    changeTrust(false);
}

void KnownFingerprints::removeKnownKey()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // The ids are read first: each removal asks, and the table must not change meanwhile.
    QList<QPair<QString, uint32_t>> devices;
    for (int row : rows) {
        const QStandardItem *item = tableModel->item(row, 0);
        devices.append({ item->text(), item->data(DeviceIdRole).toUInt() });
    }
    bool removed = false;
    // removeDevice() stands left of the ||, so it is called for each device; the other way round,
    // the first success would skip the rest. One success is enough to refresh the table.
    for (const auto &device : std::as_const(devices))
        removed = omemo->removeDevice(account, device.first, device.second) || removed;
    if (removed)
        updateData();
}

void KnownFingerprints::contextMenuKnownKeys(QPoint pos)
{
    if (!table->indexAt(pos).isValid())
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu cannot live on the stack; it deletes itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy fingerprint"), this,
        &KnownFingerprints::copyKnownFingerprint);
    menu->popup(QCursor::pos());
}

void KnownFingerprints::copyKnownFingerprint()
{
    // Without a selection the clipboard keeps its contents instead of being emptied.
    if (selectedRows().isEmpty())
        return;
    QGuiApplication::clipboard()->setText(selectedTexts(3), QClipboard::Clipboard);
}

ManageDevices::ManageDevices(int account, OMEMO *engine, QWidget *parent)
    : ConfigWidgetTabWithTable(account, engine, parent)
    , m_fingerprintLabel(named(new QLabel(this), "ownFingerprintLabel"))
    , m_deviceIdLabel(named(new QLabel(this), "ownDeviceIdLabel"))
    , m_deleteDeviceButton(named(new QPushButton(tr("Delete"), this), "deleteDeviceButton"))
{
    table->setObjectName(QStringLiteral("ownDevicesTable"));
    auto *layout = new QVBoxLayout(this);

    auto *current = new QGroupBox(tr("Current device"), this);
    current->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *currentLayout = new QVBoxLayout(current);
    auto *fingerprintRow = new QHBoxLayout;
    auto *fingerprintCaption = new QLabel(tr("Fingerprint: "), current);
    fingerprintCaption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_fingerprintLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fingerprintLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fingerprintLabel->setWordWrap(true);
    // Rich text is forced because updateData() wraps the fingerprint in a code element.
    m_fingerprintLabel->setTextFormat(Qt::RichText);
    fingerprintRow->addWidget(fingerprintCaption);
    fingerprintRow->addWidget(m_fingerprintLabel);
    currentLayout->addLayout(fingerprintRow);
    auto *deviceRow = new QHBoxLayout;
    auto *deleteCurrent
        = named(new QPushButton(tr("Delete all OMEMO data for current device"), current), "deleteCurrentDeviceButton");
    deviceRow->addWidget(m_deviceIdLabel);
    deviceRow->addWidget(new QLabel(current));
    deviceRow->addWidget(deleteCurrent);
    currentLayout->addLayout(deviceRow);
    layout->addWidget(current);

    auto *others = new QGroupBox(tr("Other devices"), this);
    auto *othersLayout = new QVBoxLayout(others);
    othersLayout->addWidget(table);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_deleteDeviceButton);
    buttons->addWidget(new QLabel(others));
    buttons->addWidget(new QLabel(others));
    othersLayout->addLayout(buttons);
    layout->addWidget(others);

    connect(table, &QWidget::customContextMenuRequested, this, &ManageDevices::contextMenuOwnDevices);
    connect(deleteCurrent, &QPushButton::clicked, this, &ManageDevices::deleteCurrentDevice);
    connect(m_deleteDeviceButton, &QPushButton::clicked, this, &ManageDevices::deleteDevice);
    connect(engine, &OMEMO::deviceListUpdated, this, &ManageDevices::deviceListUpdated);
    updateData();
}

// Called after construction; with a null host, deleteCurrentDevice() falls back to jid.
void ManageDevices::setAccountInfo(AccountInfoAccessingHost *accountInfo)
{
    m_accountInfo = accountInfo;
}

void ManageDevices::updateData()
{
    // Must precede the base call, since doUpdateData() leaves this id out of the list of other
    // devices.
    currentDeviceId = omemo->getDeviceId(account);
    m_deviceIdLabel->setText(tr("Device ID") + QStringLiteral(": %1").arg(currentDeviceId));
    m_fingerprintLabel->setText(QStringLiteral("<code>%1</code>").arg(omemo->getOwnFingerprint(account)));
    ConfigWidgetTabWithTable::updateData();
}

ConfigWidgetTabWithTable::Refresh ManageDevices::doUpdateData()
{
    // The own devices are few: they are read afresh.
    tableModel->clear();
    // clear() also drops the columns, headings and selection, so columns and headings are set up
    // again each time.
    tableModel->setColumnCount(2);
    tableModel->setHorizontalHeaderLabels({ tr("Device ID"), tr("Fingerprint") });
    const QMap<uint32_t, QString> fingerprints = omemo->getOwnFingerprintsMap(account);
    const QSet<uint32_t> ids = omemo->getOwnDevicesList(account);
    for (uint32_t id : ids) {
        if (id == currentDeviceId)
            continue;
        // An id without a known fingerprint still gets a row, with that cell left empty.
        tableModel->appendRow({ deviceIdItem(QString::number(id), id), new QStandardItem(fingerprints.value(id)) });
    }
    return { true, -1 };
}

// Works in three passes: read ids and fingerprints, ask about each device, then unpublish the
// confirmed ones. The questions run an event loop in which the table may be rebuilt, so row
// numbers and items are not used after the first pass.
void ManageDevices::deleteDevice()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    QList<QPair<QString, QString>> devices;
    for (int row : rows) {
        const QStandardItem *fingerprint = tableModel->item(row, 1);
        devices.append(
            { tableModel->item(row, 0)->data(DeviceIdRole).toString(), fingerprint ? fingerprint->text() : QString() });
    }
    QList<uint32_t> confirmed;
    for (const auto &device : std::as_const(devices)) {
        const QString text = tr("After deleting of device from list of available devices it stops receiving "
                                "offline messages from your contacts until it will become online and your "
                                "contacts mark it as trusted.")
            + QStringLiteral("\n\n") + tr("Device ID") + QStringLiteral(": %1").arg(device.first) + QStringLiteral("\n")
            + tr("Fingerprint") + QStringLiteral(": %1").arg(device.second) + QStringLiteral("\n\n")
            + tr("Delete selected device?");
        if (ask(tr("Confirm action"), text, tr("Delete"), tr("Cancel")))
            confirmed.append(device.first.toUInt());
    }
    for (uint32_t id : std::as_const(confirmed))
        omemo->unpublishDevice(account, id);
}

void ManageDevices::deleteCurrentDevice()
{
    const QString text
        = tr("Deleting of all OMEMO data for current device will cause to a number of consequences:\n"
             "1) All started OMEMO sessions will be forgotten.\n"
             "2) You will lose access to encrypted history stored for current device on server side.\n"
             "3) New device ID and keys pair will be generated.\n"
             "4) You will need to verify keys for all devices of your contacts again.\n"
             "5) Your contacts will need to verify new device before you start receive messages from them.\n")
        + QStringLiteral("\n") + tr("Delete current device?");
    if (!ask(tr("Confirm action"), text, tr("Delete"), tr("Cancel")))
        return;
    // currentDeviceId still names the device being deleted; updateData() below reads the id from
    // the engine again.
    omemo->deleteCurrentDevice(account, currentDeviceId);
    // The own list is asked of the account's own address; an empty one would name no node.
    const QString own = m_accountInfo ? m_accountInfo->accountJid(account) : jid;
    if (!own.isEmpty())
        omemo->requestDeviceList(account, own);
    updateData();
    emit updateKnownFingerprints();
}

void ManageDevices::deviceListUpdated(int account)
{
    if (account == this->account)
        scheduleUpdate();
}

void ManageDevices::contextMenuOwnDevices(QPoint pos)
{
    if (!table->indexAt(pos).isValid())
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy fingerprint"), this,
        &ManageDevices::copyOwnFingerprint);
    menu->popup(QCursor::pos());
}

void ManageDevices::copyOwnFingerprint()
{
    if (selectedRows().isEmpty())
        return;
    QGuiApplication::clipboard()->setText(selectedTexts(1), QClipboard::Clipboard);
}

OmemoConfiguration::OmemoConfiguration(int account, OMEMO *engine, QWidget *parent)
    : ConfigWidgetTab(account, engine, parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *policy = named(new QGroupBox(tr("OMEMO encryption policy"), this), "policyGroup");
    policy->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *policyLayout = new QVBoxLayout(policy);
    m_alwaysEnabled = named(new QRadioButton(tr("Always enabled"), policy), "alwaysEnabled");
    m_enabledByDefault = named(new QRadioButton(tr("Enabled by default"), policy), "enabledByDefault");
    m_disabledByDefault = named(new QRadioButton(tr("Disabled by default"), policy), "disabledByDefault");
    policyLayout->addWidget(m_alwaysEnabled);
    policyLayout->addWidget(m_enabledByDefault);
    policyLayout->addWidget(m_disabledByDefault);
    layout->addWidget(policy);
    m_trustOwnDevices
        = named(new QCheckBox(tr("Automatically mark new own devices as trusted"), this), "trustNewOwnDevices");
    m_trustContactDevices = named(
        new QCheckBox(tr("Automatically mark new interlocutors devices as trusted"), this), "trustNewContactDevices");
    m_keepGroupChatHistory
        = named(new QCheckBox(tr("Keep a plain-text history of encrypted group chats"), this), "keepGroupChatHistory");
    layout->addWidget(m_trustOwnDevices);
    layout->addWidget(m_trustContactDevices);
    layout->addWidget(m_keepGroupChatHistory);
    auto *filler = new QLabel(this);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(filler);

    // Always enabled is tested first, so it wins if the engine reports both flags; neither flag
    // means disabled by default.
    if (engine->isAlwaysEnabled())
        m_alwaysEnabled->setChecked(true);
    else if (engine->isEnabledByDefault())
        m_enabledByDefault->setChecked(true);
    else
        m_disabledByDefault->setChecked(true);
    m_trustOwnDevices->setChecked(engine->trustNewOwnDevices());
    m_trustContactDevices->setChecked(engine->trustNewContactDevices());
    m_keepGroupChatHistory->setChecked(engine->keepsGroupChatHistory());
}

// The three policies map to two flags: always enabled sets the first, enabled by default the
// second, and disabled by default clears both. No account is passed, so the choices apply to the
// engine as a whole. saveSettings() comes last, when the engine has been given all the new values.
void OmemoConfiguration::applySettings()
{
    omemo->setAlwaysEnabled(m_alwaysEnabled->isChecked());
    omemo->setEnabledByDefault(m_enabledByDefault->isChecked());
    omemo->setTrustNewOwnDevices(m_trustOwnDevices->isChecked());
    omemo->setTrustNewContactDevices(m_trustContactDevices->isChecked());
    omemo->setKeepGroupChatHistory(m_keepGroupChatHistory->isChecked());
    emit omemo->saveSettings();
}

ConfigWidget::ConfigWidget(OMEMO *engine, AccountInfoAccessingHost *accountInfo)
    : m_accountInfo(accountInfo)
    , m_tabWidget(named(new QTabWidget(this), "omemoTabs"))
{
    auto *layout = new QVBoxLayout(this);
    auto *accounts = named(new QComboBox(this), "accountBox");
    // With a null host the loop does not run and the box stays empty. Otherwise it ends only at
    // the key -1, so the host must return that after its last account.
    for (int i = 0; m_accountInfo; ++i) {
        const QString key = m_accountInfo->accountKey(i);
        if (key == QLatin1String("-1"))
            break;
        // A removed account keeps its index with an empty key; it has no keys to show.
        if (key.isEmpty())
            continue;
        // The account index is stored as item data because skipped accounts make it differ from
        // the position: with account 1 removed, the entries at 0 and 1 stand for accounts 0 and 2.
        accounts->addItem(m_accountInfo->accountName(i), i);
    }
    layout->addWidget(accounts);
    const int account = accounts->currentData().toInt();

    auto *knownKeys = new KnownFingerprints(account, engine, this);
    auto *ownKeys = new ManageDevices(account, engine, this);
    ownKeys->setAccountInfo(m_accountInfo);
    auto *configuration = new OmemoConfiguration(account, engine, this);
    m_tabWidget->addTab(knownKeys, tr("Known Keys"));
    m_tabWidget->addTab(ownKeys, tr("Own Keys"));
    m_tabWidget->addTab(configuration, tr("Configuration"));
    layout->addWidget(m_tabWidget);

    // Connected after the box is filled and the tabs exist, as the first addItem() already changes
    // the current index.
    connect(accounts, &QComboBox::currentIndexChanged, this, &ConfigWidget::currentAccountChanged);
    connect(ownKeys, &ManageDevices::updateKnownFingerprints, knownKeys, &KnownFingerprints::updateData);
    connect(this, &ConfigWidget::applySettings, configuration, &OmemoConfiguration::applySettings);
}

void ConfigWidget::setAsk(const Signal::Ask &ask)
{
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        // The cast skips the configuration tab, which asks nothing.
        if (auto *tab = qobject_cast<ConfigWidgetTabWithTable *>(m_tabWidget->widget(i)))
            tab->setAsk(ask);
    }
}

void ConfigWidget::currentAccountChanged(int index)
{
    // sender() is null when this is called directly rather than through a signal; the box is then
    // found by name.
    auto *accounts = qobject_cast<QComboBox *>(sender());
    if (!accounts)
        accounts = findChild<QComboBox *>(QStringLiteral("accountBox"));
    const int account = accounts->itemData(index).toInt();
    for (int i = 0; i < m_tabWidget->count(); ++i) {
        // Holds because the constructor adds nothing but ConfigWidgetTab subclasses; a page of
        // another type would break this unchecked cast.
        auto *tab = static_cast<ConfigWidgetTab *>(m_tabWidget->widget(i));
        tab->setAccount(account);
        tab->updateData();
    }
}

} // namespace kivomemo
