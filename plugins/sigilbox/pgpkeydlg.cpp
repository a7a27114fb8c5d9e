/*
 * Lets the user pick one key from gpg's colon listings. The constructor runs gpg synchronously,
 * parses the records into a two-column model and preselects the row matching the initial id. The
 * view shows that model through a sorting and filtering proxy, so indexes from the view must be
 * mapped back before an item is read. Accepting copies the id stored in the current row's item
 * into the dialog, where chooseKey fetches it after the modal loop ends.
 */
#include "pgpkeydlg.h"

#include "gpgprocess.h"
#include "pgputil.h"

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

namespace {

// Blocks the calling thread, with the timeout applied once to the start and once more to the
// finish. A gpg that doesn't start gives an empty string, which the parser turns into no rows.
QString listing(const QStringList &arguments)
{
    GpgProcess gpg;
    gpg.start(arguments);
    if (!gpg.waitForStarted(GpgProcess::waitTimeout()))
        return QString();
    // With its input closed, gpg reads end of file instead of waiting for data nobody sends.
    gpg.closeWriteChannel();
    // After a kill, the output that had already arrived is still returned, so the list can be
    // shorter than the keyring.
    if (!gpg.waitForFinished(GpgProcess::waitTimeout()))
        gpg.kill();
    return QString::fromUtf8(gpg.readAllStandardOutput());
}

} // namespace

// The stock proxy filters on a single column; here a row stays when either its key id or its user
// id matches. An empty pattern matches everything.
bool KeyViewProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QRegularExpression pattern = filterRegularExpression();
    for (int column : { 0, 1 }) {
        const QModelIndex index = sourceModel()->index(sourceRow, column, sourceParent);
        if (pattern.match(index.data().toString()).hasMatch())
            return true;
    }
    return false;
}

bool PGPKeyDlg::sameKey(const QString &a, const QString &b)
{
    // Every string ends with the empty one, so without this check a missing id would match any
    // key.
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Ids come in different lengths and cases: 0123456789ABCDEF and 89abcdef are the same key, as
    // the upper-cased shorter one ends the longer. With equal lengths this is a plain comparison.
    const QString longer = (a.size() >= b.size() ? a : b).toUpper();
    const QString shorter = (a.size() >= b.size() ? b : a).toUpper();
    return longer.endsWith(shorter);
}

PGPKeyDlg::PGPKeyDlg(int type, const QString &initialKeyId, QWidget *parent)
    : QDialog(parent)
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
    keys->setSortingEnabled(true);
    keys->setAllColumnsShowFocus(true);
    keys->header()->setCascadingSectionResizes(true);
    grid->addWidget(keys, 1, 0, 1, 3);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttons, 2, 0, 1, 3);
    QPushButton *diagnostics = buttons->addButton(tr("&Diagnostics"), QDialogButtonBox::ActionRole);

    model = new QStandardItemModel(this);
    model->setHorizontalHeaderLabels({ tr("Key ID"), tr("User ID") });
    proxy = new KeyViewProxyModel(this);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy->setSourceModel(model);
    keys->setModel(proxy);
    keys->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(keys, &QTreeView::doubleClicked, this, &PGPKeyDlg::doubleClicked);
    // Ok goes through do_accept rather than straight to accept, so the dialog can't be confirmed
    // without a key.
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &PGPKeyDlg::do_accept);
    connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(diagnostics, &QPushButton::clicked, this, &PGPKeyDlg::showInfo);
    connect(filter, &QLineEdit::textChanged, this, &PGPKeyDlg::filterTextChanged);
    filter->installEventFilter(this);

    // For All, the secret listing is parsed before the public one and rows aren't merged: a key in
    // both gets two rows, and the later one wins the preselection.
    QString text;
    if (type == Secret || type == All)
        text += listing(GpgTransaction::listingArguments(true));
    if (type == Public || type == All)
        text += listing(GpgTransaction::listingArguments(false));
    int preselected = -1;
    // Set between a primary key's record and its fingerprint. A subkey has an fpr record of its
    // own, which must not replace the primary key's.
    bool awaitingFingerprint = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(':'));
        const QString record = fields.value(0);
        if (record == QLatin1String("pub") || record == QLatin1String("sec")) {
            const QString id = fields.value(4);
            // Until a fingerprint follows, the row hands out the last 16 digits of the id; the
            // user sees only the last 8. Both columns carry the id, so either item can answer for
            // the row.
            model->appendRow({ new KeyViewItem(id.right(16), id.right(8)), new KeyViewItem(id.right(16), QString()) });
            if (sameKey(initialKeyId, id.right(16)))
                preselected = model->rowCount() - 1;
            awaitingFingerprint = true;
        } else if (record == QLatin1String("fpr") && awaitingFingerprint) {
            // The key's own fingerprint becomes what the dialog hands out.
            const QString fingerprint = fields.value(9);
            // New rows are appended to the source model, which the proxy's sorting doesn't
            // reorder, so the last row is the key being parsed.
            const int row = model->rowCount() - 1;
            auto *idItem = static_cast<KeyViewItem *>(model->item(row, 0));
            auto *uidItem = static_cast<KeyViewItem *>(model->item(row, 1));
            // An item's id can't be changed, so both items are replaced. setItem deletes the old
            // item, hence its text is read while building the new one.
            model->setItem(row, 0, new KeyViewItem(fingerprint, idItem->text()));
            model->setItem(row, 1, new KeyViewItem(fingerprint, uidItem->text()));
            if (sameKey(initialKeyId, fingerprint))
                preselected = row;
            awaitingFingerprint = false;
        } else if (record == QLatin1String("uid") && model->rowCount() > 0) {
            QStandardItem *uid = model->item(model->rowCount() - 1, 1);
            // Only the first non-empty user id of a key is shown; later uid records are skipped.
            if (uid->text().isEmpty())
                uid->setText(fields.value(9));
        } else if (record == QLatin1String("sub") || record == QLatin1String("ssb")) {
            awaitingFingerprint = false;
        }
    }
    if (model->rowCount() > 0) {
        // Without a match the first key listed becomes current, which need not be the top row once
        // the view has sorted.
        const QModelIndex current = proxy->mapFromSource(model->index(preselected >= 0 ? preselected : 0, 0));
        keys->setCurrentIndex(current);
        keys->scrollTo(current);
    }
}

void PGPKeyDlg::doubleClicked(const QModelIndex &index)
{
    // do_accept reads the view's current index, so the clicked row has to be made current first.
    keys->setCurrentIndex(index);
    do_accept();
}

void PGPKeyDlg::do_accept()
{
    const QModelIndex source = proxy->mapToSource(keys->currentIndex());
    // With an empty list, or a filter that hides every row, there is no current index; the cast
    // then gives null and the dialog stays open with a message.
    if (auto *item = dynamic_cast<KeyViewItem *>(model->itemFromIndex(source))) {
        keyId_ = item->keyId();
        accept();
        return;
    }
    QMessageBox::critical(this, tr("Error"), tr("Please select a key."), QMessageBox::Ok);
}

void PGPKeyDlg::filterTextChanged()
{
    proxy->setFilterWildcard(filter->text());
}

bool PGPKeyDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Navigation keys typed in the filter field move the selection in the list, so the user can
    // filter and choose without changing focus. Returning true keeps them from the field, where
    // Home and End therefore don't move the cursor.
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
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PGPKeyDlg::showInfo()
{
    GpgProcess gpg;
    QString message;
    gpg.info(message);
    // The chooser is its parent because a modal dialog blocks input to windows that aren't its
    // children.
    auto *dlg = new ShowTextDlg(message, true, false, this);
    dlg->setWindowTitle(tr("GnuPG info"));
    dlg->resize(560, 240);
    dlg->show();
}

QString chooseKey(int type, const QString &initialKeyId, const QString &title)
{
    // The listings run in this constructor, so the caller waits for gpg before the dialog appears.
    PGPKeyDlg dlg(type, initialKeyId);
    dlg.setWindowTitle(title);
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.keyId();
}

} // namespace SigilboxNamespace
