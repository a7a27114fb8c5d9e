/*
 * Shows the keys gpg lists and hands out the id of the one chosen. The constructor queues the
 * wanted listings, listNext() works through that queue answer by answer, and addKeys() parses the
 * collected text once the queue is empty. Rows live in a source model, while the view sees them
 * through a filtering and sorting proxy, so an index must be mapped before it crosses from one to
 * the other. Until the listings have ended, loading_ keeps do_accept() from returning a key.
 */
#include "keychooserdlg.h"

#include "pgphelpers.h"

#include "interfaces/gnupghost.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

namespace SigilboxNamespace {

// Tests both columns itself, so the text typed may match either the short key id or the user id;
// one hit is enough.
bool KeyChooserFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QRegularExpression pattern = filterRegularExpression();
    for (int column : { 0, 1 }) {
        const QModelIndex index = sourceModel()->index(sourceRow, column, sourceParent);
        if (pattern.match(index.data().toString()).hasMatch())
            return true;
    }
    return false;
}

// Ids of different length are compared by their ends, ignoring case: "89abcdef" and
// "0123456789ABCDEF" are the same key, "01234567" and "0123456789ABCDEF" are not.
bool KeyChooserDlg::sameKey(const QString &a, const QString &b)
{
    // Every string ends with the empty one, so without this check an unset initial id would match
    // each key.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString longer = (a.size() >= b.size() ? a : b).toUpper();
    const QString shorter = (a.size() >= b.size() ? b : a).toUpper();
    return longer.endsWith(shorter);
}

// Starts the listing as its last step, because listNext() may finish at once and then needs the
// button, model and proxy. With a null host that happens inside the constructor, before a caller
// can connect to keysListed(), so isLoading() is what to check.
KeyChooserDlg::KeyChooserDlg(GnuPgAccessingHost *gnuPg, int type, const QString &initialKeyId, QWidget *parent)
    : QDialog(parent)
    , gnuPg_(gnuPg)
    , initialKeyId_(initialKeyId)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PGPKey"));
    resize(522, 318);
    setModal(true);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    grid->addItem(new QSpacerItem(219, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    auto *label = new QLabel(tr("Filter:"), this);
    label->setObjectName(QStringLiteral("label"));
    grid->addWidget(label, 0, 1);
    filter = new QLineEdit(this);
    filter->setObjectName(QStringLiteral("le_filter"));
    grid->addWidget(filter, 0, 2);
    keys = new QTreeView(this);
    keys->setObjectName(QStringLiteral("lv_keys"));
    keys->setEditTriggers(QAbstractItemView::NoEditTriggers);
    keys->setIndentation(0);
    keys->setRootIsDecorated(false);
    keys->setUniformRowHeights(true);
    keys->setItemsExpandable(false);
    // Sorting by a header reorders the proxy only. The source rows stay in listing order, which
    // addKeys() needs to find the newest key in the last row.
    keys->setSortingEnabled(true);
    keys->setAllColumnsShowFocus(true);
    keys->header()->setCascadingSectionResizes(true);
    grid->addWidget(keys, 1, 0, 1, 3);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttons, 2, 0, 1, 3);
    QPushButton *diagnostics = buttons->addButton(tr("&Diagnostics"), QDialogButtonBox::ActionRole);
    // Nothing to choose until gpg has listed the keys.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);

    model = new QStandardItemModel(this);
    model->setHorizontalHeaderLabels({ tr("Key ID"), tr("User ID") });
    proxy = new KeyChooserFilter(this);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy->setSourceModel(model);
    keys->setModel(proxy);
    keys->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(keys, &QTreeView::doubleClicked, this, &KeyChooserDlg::doubleClicked);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &KeyChooserDlg::do_accept);
    connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(diagnostics, &QPushButton::clicked, this, &KeyChooserDlg::showInfo);
    connect(filter, &QLineEdit::textChanged, this, &KeyChooserDlg::filterTextChanged);
    filter->installEventFilter(this);

    // All passes both tests and queues true, then false; Public queues only false.
    if (type == Secret || type == All)
        listings_.append(true);
    if (type == Public || type == All)
        listings_.append(false);
    listNext();
}

// Each call starts one listing and its answer calls back here; the call that finds the queue empty
// fills the list. Whether a listing succeeded is not looked at: any output it gave is used.
void KeyChooserDlg::listNext()
{
    if (listings_.isEmpty() || !gnuPg_) {
        addKeys(listed_);
        listed_.clear();
        // Cleared before the signal, since keysListed() is the notifier of the loading property
        // and its receivers read the new value.
        loading_ = false;
        buttons->button(QDialogButtonBox::Ok)->setEnabled(model->rowCount() > 0);
        emit keysListed();
        return;
    }
    // One listing after the other keeps the secret keys before the public ones.
    gnuPg_->listKeys(this, listings_.takeFirst(), [this](const GnuPgAnswer &answer) {
        listed_ += answer.output;
        listNext();
    });
}

// Reads gpg's colon-separated records line by line. A record belongs to the key before it, which
// is the last row of the source model, so rows must only be appended while this runs.
void KeyChooserDlg::addKeys(const QString &text)
{
    int preselected = -1;
    bool awaitingFingerprint = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(':'));
        const QString record = fields.value(0);
        if (record == QLatin1String("pub") || record == QLatin1String("sec")) {
            const QString id = fields.value(4);
            // Both items carry the id because the current cell may be in either column. An id
            // 0123456789ABCDEF is kept whole but shown as 89ABCDEF; the empty second text marks a
            // key still without a user id.
            model->appendRow(
                { new KeyChooserItem(id.right(16), id.right(8)), new KeyChooserItem(id.right(16), QString()) });
            if (sameKey(initialKeyId_, id.right(16)))
                preselected = model->rowCount() - 1;
            awaitingFingerprint = true;
        } else if (record == QLatin1String("fpr") && awaitingFingerprint) {
            // The key's own fingerprint becomes what the dialog hands out.
            const QString fingerprint = fields.value(9);
            const int row = model->rowCount() - 1;
            auto *idItem = static_cast<KeyChooserItem *>(model->item(row, 0));
            auto *uidItem = static_cast<KeyChooserItem *>(model->item(row, 1));
            // An item's id is fixed when it is built, so new items replace the old ones. setItem()
            // deletes the item it replaces, hence each text is copied into the new item first.
            model->setItem(row, 0, new KeyChooserItem(fingerprint, idItem->text()));
            model->setItem(row, 1, new KeyChooserItem(fingerprint, uidItem->text()));
            if (sameKey(initialKeyId_, fingerprint))
                preselected = row;
            awaitingFingerprint = false;
        } else if (record == QLatin1String("uid") && model->rowCount() > 0) {
            QStandardItem *uid = model->item(model->rowCount() - 1, 1);
            // The first user id that has text names the key; later ones find the cell filled and
            // are passed over.
            if (uid->text().isEmpty())
                uid->setText(fields.value(9));
        } else if (record == QLatin1String("sub") || record == QLatin1String("ssb")) {
            // Subkeys have fingerprint records too; clearing the flag keeps them from replacing
            // that of the key.
            awaitingFingerprint = false;
        }
    }
    if (model->rowCount() > 0) {
        // Without a match the first key listed is selected. If text typed during the loading
        // already hides that row, the mapped index is invalid and no row becomes current.
        const QModelIndex current = proxy->mapFromSource(model->index(preselected >= 0 ? preselected : 0, 0));
        keys->setCurrentIndex(current);
        keys->scrollTo(current);
    }
}

void KeyChooserDlg::doubleClicked(const QModelIndex &index)
{
    keys->setCurrentIndex(index);
    do_accept();
}

void KeyChooserDlg::do_accept()
{
    if (loading_)
        return;
    const QModelIndex source = proxy->mapToSource(keys->currentIndex());
    // With no current row the index is invalid, the model returns no item and the cast gives null,
    // which leads to the message below.
    if (auto *item = dynamic_cast<KeyChooserItem *>(model->itemFromIndex(source))) {
        keyId_ = item->keyId();
        accept();
        return;
    }
    QMessageBox::critical(this, tr("Error"), tr("Please select a key."), QMessageBox::Ok);
}

void KeyChooserDlg::filterTextChanged()
{
    proxy->setFilterWildcard(filter->text());
}

// Lets the user move through the list while typing in the filter field, which keeps the focus.
bool KeyChooserDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == filter && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QCoreApplication::sendEvent(keys, event);
            // Marks the event as handled, so Home and End do not also move the cursor in the text.
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void KeyChooserDlg::showInfo()
{
    if (!gnuPg_)
        return;
    // The success flag is ignored: the text is shown either way, as a failure is what the user may
    // want to read about.
    gnuPg_->describeGnuPg(this, [this](bool, const QString &text) {
        auto *dlg = new GnuPgTextDlg(text, false, this);
        dlg->setWindowTitle(tr("GnuPG info"));
        dlg->resize(560, 240);
        dlg->show();
    });
}

QString chooseKey(GnuPgAccessingHost *gnuPg, int type, const QString &initialKeyId, const QString &title)
{
    // The dialog can live on the stack because exec() runs an event loop, in which the gpg answers
    // arrive, and keyId() is read before it goes.
    KeyChooserDlg dlg(gnuPg, type, initialKeyId);
    dlg.setWindowTitle(title);
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.keyId();
}

} // namespace SigilboxNamespace
