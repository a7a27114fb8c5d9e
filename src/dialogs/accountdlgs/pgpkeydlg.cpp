/*
 * Shows gpg's keys in a filterable two-column table and returns the id of the row the user
 * accepts. The constructor builds the widgets and queues the gpg listings; listNext() runs them
 * one at a time, gathering lines and the first error, and finishListing() then fills the model,
 * selects the default and enables OK. The view shows the filtering proxy while the keys sit in the
 * source model, so indexes have to be mapped between the two. keyId() stays empty until accept()
 * has stored a choice.
 */
#include "pgpkeydlg.h"

#include "gpgprocess.h"
#include "pgpwindows.h"

#include <QtCore/QCoreApplication>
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

KeyViewItem::KeyViewItem(const QString &keyId, const QString &text)
    : QStandardItem(text)
    , keyId_(keyId)
{
    setEditable(false);
}

KeyViewProxyModel::KeyViewProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Column -1 makes the filter look at all columns, so typed text can match the short key id or
    // the user id.
    setFilterKeyColumn(-1);
}

PGPKeyDlg::PGPKeyDlg(PGPUtil::KeyKind kind, const QString &defaultKeyId, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PGPKey"));
    setModal(true);
    auto *layout = new QGridLayout(this);
    auto *label = new QLabel(tr("Filter:"), this);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("le_filter"));
    label->setBuddy(filter_);
    layout->addWidget(label, 0, 0);
    layout->addWidget(filter_, 0, 1);
    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("lv_keys"));
    view_->setRootIsDecorated(false);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(view_, 1, 0, 1, 2);
    status_ = new QLabel(tr("Loading keys…"), this);
    status_->setObjectName(QStringLiteral("lb_status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_, 2, 0, 1, 2);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->setObjectName(QStringLiteral("buttonBox"));
    // OK stays off until finishListing() has rows to offer.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    QPushButton *diagnostics = buttons_->addButton(tr("&Diagnostics"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons_, 3, 0, 1, 2);
    resize(640, 400);

    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels({ tr("Key ID"), tr("User ID") });
    proxy_ = new KeyViewProxyModel(this);
    proxy_->setSourceModel(model_);
    view_->setModel(proxy_);

    const QStringList listing = { QStringLiteral("--with-colons"), QStringLiteral("--fixed-list-mode") };
    // AllKeys passes both tests and queues two listings. A key found in both gets two rows, since
    // addKeys() does not merge them.
    if (kind == PGPUtil::SecretKeys || kind == PGPUtil::AllKeys)
        listings_.append(
            QStringList { QStringLiteral("--with-fingerprint"), QStringLiteral("--list-secret-keys") } + listing);
    if (kind == PGPUtil::PublicKeys || kind == PGPUtil::AllKeys)
        listings_.append(
            QStringList { QStringLiteral("--with-fingerprint"), QStringLiteral("--list-public-keys") } + listing);
    view_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    defaultKeyId_ = defaultKeyId;
    listNext();

    connect(buttons_, &QDialogButtonBox::accepted, this, &PGPKeyDlg::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(diagnostics, &QPushButton::clicked, this, [] { showGpgInfo(); });
    connect(view_, &QTreeView::doubleClicked, this, &PGPKeyDlg::doubleClicked);
    connect(filter_, &QLineEdit::textChanged, this, &PGPKeyDlg::filterChanged);
    filter_->installEventFilter(this);
    filter_->setFocus();
}

// Takes one listing off the queue and calls itself again from the result callback, until the queue
// is empty and finishListing() runs. A failed listing does not stop the chain: its output is still
// used and the next one still starts.
void PGPKeyDlg::listNext()
{
    if (listings_.isEmpty()) {
        finishListing();
        return;
    }
    // One listing after the other keeps the secret keys before the public ones.
    GpgProcess::runLater(this, listings_.takeFirst(), [this](const GpgRunResult &result) {
        if (!result.output.isEmpty())
            listedLines_ += result.output.split(QLatin1Char('\n'));
        // The first error is kept and later ones are dropped. An empty message gets a general
        // text, because finishListing() takes an empty errorText_ for success.
        if (!result.succeeded && errorText_.isEmpty())
            errorText_ = result.error.isEmpty() ? tr("gpg ended with an error.") : result.error;
        listNext();
    });
}

void PGPKeyDlg::finishListing()
{
    addKeys(listedLines_);
    listedLines_.clear();
    selectDefault(defaultKeyId_);
    loading_ = false;
    // Depends on the rows and not on errors: if the secret listing fails and the public one gives
    // three keys, OK is enabled and the error shows below them.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(model_->rowCount() > 0);
    if (!errorText_.isEmpty())
        status_->setText(tr("The keys could not be listed: %1").arg(errorText_));
    else if (model_->rowCount() == 0)
        status_->setText(tr("No keys found."));
    else
        status_->hide();
    emit keysListed();
}

// Reads gpg's colon-separated records: a pub or sec line starts a row, and uid lines after it name
// that row. Other record types are skipped. value() gives an empty string for an absent field, so
// short or blank lines do no harm.
void PGPKeyDlg::addKeys(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(':'));
        const QString kind = fields.value(0);
        if (kind == QLatin1String("pub") || kind == QLatin1String("sec")) {
            // Field 4 holds the key id. From 0123456789ABCDEF all 16 characters are stored in the
            // cells, while the first column shows only the last eight, 89ABCDEF.
            const QString keyId = fields.value(4).right(16);
            model_->appendRow({ new KeyViewItem(keyId, keyId.right(8)), new KeyViewItem(keyId, QString()) });
        } else if (kind == QLatin1String("uid") && model_->rowCount() > 0) {
            QStandardItem *user = model_->item(model_->rowCount() - 1, 1);
            // The first non-empty user id wins; further ones of the same key are not shown.
            if (user->text().isEmpty())
                user->setText(fields.value(9));
        }
    }
}

void PGPKeyDlg::selectDefault(const QString &defaultKeyId)
{
    int row = -1;
    // The default may be a short, a long id or a fingerprint: compared over the length
    // they share, so that a long default still finds its row.
    for (int n = 0; n < model_->rowCount() && !defaultKeyId.isEmpty(); ++n) {
        const auto *item = static_cast<KeyViewItem *>(model_->item(n, 0));
        // The loop goes on after a hit, so the last match wins: with a key listed as secret and
        // public, the public row is selected. Without a match the first row is taken.
        if (PGPUtil::keyIdsMatch(item->keyId(), defaultKeyId))
            row = n;
    }
    if (row < 0)
        row = 0;
    if (model_->rowCount() == 0)
        return;
    // The view knows only proxy indexes. If text typed during loading filters the row out, the
    // mapped index is invalid and names no row.
    const QModelIndex index = proxy_->mapFromSource(model_->index(row, 0));
    view_->setCurrentIndex(index);
    view_->scrollTo(index);
}

QString PGPKeyDlg::selectedKeyId() const
{
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return QString();
    const QModelIndex source = proxy_->mapToSource(rows.first());
    // The cast holds because addKeys() puts only KeyViewItem cells into the model.
    const auto *item = static_cast<const KeyViewItem *>(model_->itemFromIndex(source));
    return item ? item->keyId() : QString();
}

// Lets the arrow and paging keys move through the list while the focus stays in the filter line.
// Returning true swallows the original press, so Home and End act on the list and not on the text
// cursor; other keys reach the line as usual.
bool PGPKeyDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown
            || key == Qt::Key_Home || key == Qt::Key_End) {
            QKeyEvent copy(QEvent::KeyPress, key, keyEvent->modifiers(), keyEvent->text());
            QCoreApplication::sendEvent(view_, &copy);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PGPKeyDlg::doubleClicked(const QModelIndex &)
{
    accept();
}

void PGPKeyDlg::filterChanged(const QString &text)
{
    // An asterisk or question mark acts as a wildcard, other text matches anywhere in a cell, and
    // an empty filter shows all rows again.
    proxy_->setFilterWildcard(text);
}

void PGPKeyDlg::accept()
{
    // A filter that hides all rows leaves nothing selected even though OK is enabled. The dialog
    // then stays open and keyId_ is unchanged.
    const QString chosen = selectedKeyId();
    if (chosen.isEmpty()) {
        QMessageBox::critical(this, tr("Error"), tr("Please select a key."));
        return;
    }
    keyId_ = chosen;
    QDialog::accept();
}

QString PGPKeyDlg::pickKey(PGPUtil::KeyKind kind, const QString &defaultKeyId, const QString &title)
{
    PGPKeyDlg dialog(kind, defaultKeyId, nullptr);
    dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.keyId();
}
