/*
 * Edits a copy of the proxy profiles, with the list on the left and the fields of the current row
 * on the right. The rows are the working store: the text is the profile name and the other values
 * sit under item roles. currentItemChanged() loads a row into the fields, and updateCurrentItem()
 * writes the fields back at each user edit, so switching rows needs no extra saving. Save turns
 * the rows into a list and emits applyList(); Cancel drops them with the dialog.
 */
#include "proxydlg.h"

#include "windowhelpers.h"

#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {
// Counting starts one above Qt::UserRole, clear of the roles Qt itself uses. The UserRole in this
// list holds the user name and equals Qt::UserRole + 5, so the Qt:: prefix makes a difference
// here.
enum Role {
    HostRole = Qt::UserRole + 1,
    PortRole,
    UrlRole,
    UseAuthRole,
    UserRole,
    PassRole,
    IdRole,
    TypeRole,
};
} // namespace

// A child of the dialog, which therefore deletes it. As a Q_OBJECT class defined in a .cpp file,
// it needs the proxydlg.moc include at the end.
class ProxyDlg::Private : public QObject {
    Q_OBJECT

public:
    Private(ProxyDlg *dialog, const ProxyItemList &items)
        : QObject(dialog)
        , q(dialog)
        , list(items)
    {
    }

    // Creates widgets and layouts only; the constructor adds the type entries, tool tips and
    // connections before it calls loadProxies().
    void build()
    {
        q->setObjectName(QStringLiteral("Proxy"));
        q->resize(800, 480);
        auto *top = new QVBoxLayout(q);
        auto *columns = new QHBoxLayout;
        top->addLayout(columns);

        auto *left = new QVBoxLayout;
        lbx_proxy = new QListWidget(q);
        lbx_proxy->setObjectName(QStringLiteral("lbx_proxy"));
        left->addWidget(lbx_proxy);
        auto *leftButtons = new QHBoxLayout;
        pb_new = new QPushButton(ProxyDlg::tr("&New"), q);
        pb_new->setObjectName(QStringLiteral("pb_new"));
        pb_remove = new QPushButton(ProxyDlg::tr("Rem&ove"), q);
        pb_remove->setObjectName(QStringLiteral("pb_remove"));
        leftButtons->addWidget(pb_new);
        leftButtons->addWidget(pb_remove);
        left->addLayout(leftButtons);
        columns->addLayout(left);

        auto *right = new QVBoxLayout;
        auto *typeRow = new QHBoxLayout;
        typeRow->addWidget(new QLabel(ProxyDlg::tr("Type:"), q));
        cb_type = new QComboBox(q);
        cb_type->setObjectName(QStringLiteral("cb_type"));
        cb_type->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        typeRow->addWidget(cb_type);
        right->addLayout(typeRow);
        auto *box = new QGroupBox(q);
        auto *grid = new QGridLayout(box);
        le_host = lineEdit(QStringLiteral("le_host"), box);
        le_port = lineEdit(QStringLiteral("le_port"), box);
        le_port->setMaximumWidth(64);
        le_url = lineEdit(QStringLiteral("le_url"), box);
        grid->addWidget(new QLabel(ProxyDlg::tr("Host:"), box), 0, 0);
        grid->addWidget(le_host, 0, 1);
        grid->addWidget(new QLabel(ProxyDlg::tr("Port:"), box), 0, 2);
        grid->addWidget(le_port, 0, 3);
        grid->addWidget(new QLabel(ProxyDlg::tr("Polling URL:"), box), 1, 0);
        grid->addWidget(le_url, 1, 1, 1, 3);
        gr_auth = new QGroupBox(ProxyDlg::tr("Use authentication"), box);
        gr_auth->setObjectName(QStringLiteral("gr_auth"));
        // A checkable group box disables its children while unchecked, so the login fields open
        // only with authentication on.
        gr_auth->setCheckable(true);
        auto *authGrid = new QGridLayout(gr_auth);
        le_user = lineEdit(QStringLiteral("le_user"), gr_auth);
        le_pass = lineEdit(QStringLiteral("le_pass"), gr_auth);
        le_pass->setEchoMode(QLineEdit::Password);
        authGrid->addWidget(new QLabel(ProxyDlg::tr("Username:"), gr_auth), 0, 0);
        authGrid->addWidget(le_user, 0, 1);
        authGrid->addWidget(new QLabel(ProxyDlg::tr("Password:"), gr_auth), 1, 0);
        authGrid->addWidget(le_pass, 1, 1);
        grid->addWidget(gr_auth, 2, 0, 1, 4);
        right->addWidget(box);
        right->addStretch();
        columns->addLayout(right);

        auto *line = new QFrame(q);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        top->addWidget(line);
        buttonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, q);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        top->addWidget(buttonBox);

        setTabOrderChain({ cb_type, le_host, le_port, le_url, gr_auth, le_user, le_pass, buttonBox, lbx_proxy });
    }

    QLineEdit *lineEdit(const QString &name, QWidget *parent)
    {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(name);
        return edit;
    }

    // Makes one row per profile and selects the first whose id matches, else row 0: with profiles
    // a and b, id "b" selects the second row and an unknown id the first. The type entries and the
    // currentItemChanged connection must be in place, because selecting the row is what fills the
    // fields.
    void loadProxies(const QString &id)
    {
        lbx_proxy->clear();
        QListWidgetItem *select = nullptr;
        for (const ProxyItem &item : list) {
            auto *row = new QListWidgetItem(item.name);
            row->setData(HostRole, item.settings.host);
            row->setData(PortRole, item.settings.port);
            row->setData(UrlRole, item.settings.url);
            row->setData(UseAuthRole, item.settings.useAuth);
            row->setData(UserRole, item.settings.user);
            row->setData(PassRole, item.settings.pass);
            row->setData(IdRole, item.id);
            row->setData(TypeRole, item.type);
            addItem(row);
            if (!select && item.id == id)
                select = row;
        }
        if (!select)
            select = lbx_proxy->item(0);
        if (select) {
            lbx_proxy->setCurrentItem(select);
            lbx_proxy->scrollToItem(select);
        } else {
            // An empty list has no row to select, so the fields and the Remove button are disabled
            // by a direct call.
            currentItemChanged(nullptr, nullptr);
        }
    }

    void saveProxies()
    {
        list.clear();
        for (int i = 0; i < lbx_proxy->count(); ++i) {
            const QListWidgetItem *row = lbx_proxy->item(i);
            ProxyItem item;
            item.name = row->text();
            // A row made by addProxy() is never given an IdRole, so its id goes out empty.
            item.id = row->data(IdRole).toString();
            item.type = row->data(TypeRole).toString();
            item.settings.host = row->data(HostRole).toString();
            // The port is stored as a number by loadProxies() but as text by updateCurrentItem();
            // going through a string reads both. "8080" gives 8080, and text that is not a number,
            // such as an empty field, gives 0.
            item.settings.port = row->data(PortRole).toString().toInt();
            item.settings.user = row->data(UserRole).toString();
            item.settings.pass = row->data(PassRole).toString();
            item.settings.useAuth = row->data(UseAuthRole).toBool();
            item.settings.url = row->data(UrlRole).toString();
            list += item;
        }
    }

public slots:
    void accept()
    {
        saveProxies();
        // Sent while the dialog is still open. The row number is -1 when the list is empty.
        emit q->applyList(list, lbx_proxy->currentRow());
        q->accept();
    }

    void currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
    {
        pb_remove->setEnabled(current);
        const QList<QWidget *> fields { cb_type, le_host, le_port, le_user, le_pass, le_url, gr_auth };
        for (QWidget *w : fields) {
            // Without blocking, setting gr_auth below would run updateCurrentItem() in the middle
            // of loading.
            w->blockSignals(true);
            w->setEnabled(current);
            if (auto *edit = qobject_cast<QLineEdit *>(w); edit && !current)
                edit->clear();
        }
        if (current) {
            const int type = cb_type->findData(current->data(TypeRole).toString());
            // A missing or unknown type selects entry 0, "http", and the updateCurrentItem() call
            // below stores that in the row. A new profile gets its type this way.
            cb_type->setCurrentIndex(type < 0 ? 0 : type);
            le_host->setText(current->data(HostRole).toString());
            le_port->setText(current->data(PortRole).toString());
            le_user->setText(current->data(UserRole).toString());
            le_pass->setText(current->data(PassRole).toString());
            le_url->setText(current->data(UrlRole).toString());
            // The loop has enabled le_user and le_pass directly, even for an unchecked box.
            // setChecked() does nothing if the state stays the same, so going through true makes a
            // following false a real change that disables both again. With signals on, this line
            // would also store true in the row before the next one reads it.
            gr_auth->setChecked(true);
            gr_auth->setChecked(current->data(UseAuthRole).toBool());
        }
        for (QWidget *w : fields)
            w->blockSignals(false);
        updateCurrentItem();
    }

    // Writes every field, not just the edited one, so it can serve all the edit signals alike.
    // Without a current row there is nothing to write to.
    void updateCurrentItem()
    {
        QListWidgetItem *row = lbx_proxy->currentItem();
        if (!row)
            return;
        const QString type = cb_type->currentData().toString();
        row->setData(TypeRole, type);
        row->setData(HostRole, le_host->text());
        row->setData(PortRole, le_port->text());
        row->setData(UserRole, le_user->text());
        row->setData(PassRole, le_pass->text());
        row->setData(UrlRole, le_url->text());
        row->setData(UseAuthRole, gr_auth->isChecked());
        // The polling URL is open for "poll" only; this also corrects currentItemChanged(), which
        // enables the field for any row.
        le_url->setEnabled(type == QLatin1String("poll"));
    }

    void closeEditor(QWidget *, QAbstractItemDelegate::EndEditHint hint)
    {
        // Enter ends the name editor with this hint and moves on to the type; Escape ends it with
        // another and leaves the focus alone.
        if (hint == QAbstractItemDelegate::SubmitModelCache)
            cb_type->setFocus();
    }

    void addItem(QListWidgetItem *row)
    {
        // List items are not editable by default, and editItem() as well as renaming in place need
        // the flag.
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        lbx_proxy->addItem(row);
    }

    void addProxy()
    {
        auto *row = new QListWidgetItem(tr("Unnamed"));
        addItem(row);
        // Selecting the row loads its missing values as empty fields and authentication off,
        // before the name editor opens on it.
        lbx_proxy->setCurrentItem(row);
        lbx_proxy->editItem(row);
    }

    // takeItem() hands the row over to the caller, hence the delete. With no current row it
    // returns null, which delete ignores.
    void removeProxy() { delete lbx_proxy->takeItem(lbx_proxy->currentRow()); }

public:
    ProxyDlg *q;
    ProxyItemList list;
    QListWidget *lbx_proxy = nullptr;
    QPushButton *pb_new = nullptr;
    QPushButton *pb_remove = nullptr;
    QComboBox *cb_type = nullptr;
    QLineEdit *le_host = nullptr;
    QLineEdit *le_port = nullptr;
    QLineEdit *le_url = nullptr;
    QLineEdit *le_user = nullptr;
    QLineEdit *le_pass = nullptr;
    QGroupBox *gr_auth = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};

ProxyDlg::ProxyDlg(const ProxyItemList &list, const QString &id, QWidget *parent)
    : QDialog(parent)
{
    // openDialog() creates the window without a parent, so closing is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    d = new Private(this, list);
    d->build();
    setWindowTitle(appCaption(tr("Proxy Profiles")));
    setModal(true);
    // The second argument is the value kept under TypeRole. updateCurrentItem() compares it with
    // "poll", so the two places must agree.
    d->cb_type->addItem(QStringLiteral("HTTP \"Connect\""), QStringLiteral("http"));
    d->cb_type->addItem(QStringLiteral("SOCKS Version 5"), QStringLiteral("socks"));
    d->cb_type->addItem(QStringLiteral("HTTP Polling"), QStringLiteral("poll"));
    const QString consult = QStringLiteral("  ") + tr("Consult your network administrator if necessary.");
    d->le_host->setToolTip(tr("Enter the hostname and port of your proxy server.") + consult);
    d->le_port->setToolTip(d->le_host->toolTip());
    d->le_user->setToolTip(tr("Enter your proxy server login (username) or leave this field blank if the proxy server "
                              "does not require it.")
        + consult);
    d->le_pass->setToolTip(
        tr("Enter your proxy server password or leave this field blank if the proxy server does not require it.")
        + consult);
    d->cb_type->setToolTip(tr("If you require a proxy server to connect, select the type of proxy here.") + consult);

    connect(d->lbx_proxy, &QListWidget::currentItemChanged, d, &Private::currentItemChanged);
    connect(d->pb_new, &QPushButton::clicked, d, &Private::addProxy);
    connect(d->pb_remove, &QPushButton::clicked, d, &Private::removeProxy);
    QPushButton *save = d->buttonBox->button(QDialogButtonBox::Save);
    // Save goes through Private::accept(), so that the list is sent before QDialog::accept()
    // closes the window.
    connect(save, &QPushButton::clicked, d, &Private::accept);
    save->setDefault(true);
    connect(d->buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(d->lbx_proxy->itemDelegate(), &QAbstractItemDelegate::closeEditor, d, &Private::closeEditor);
    // textEdited and activated come from user actions only, whereas toggled also follows
    // setChecked(), which is why loading blocks signals.
    for (QLineEdit *edit : { d->le_host, d->le_port, d->le_url, d->le_user, d->le_pass })
        connect(edit, &QLineEdit::textEdited, d, &Private::updateCurrentItem);
    connect(d->gr_auth, &QGroupBox::toggled, d, &Private::updateCurrentItem);
    connect(d->cb_type, &QComboBox::activated, d, &Private::updateCurrentItem);
    d->loadProxies(id);
}

ProxyDlg::~ProxyDlg() = default;

#include "proxydlg.moc"
