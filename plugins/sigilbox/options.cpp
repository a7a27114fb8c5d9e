/*
 * Runs the settings page for OpenPGP: the keyring, the keys assigned to contacts and accounts, the
 * plugin options and gpg-agent's cache time. Work for gpg goes to the GnuPG host with a callback,
 * so results arrive later; callbacks that change the keyring refresh the key model and emit
 * keyringChanged. The assignment tables are filled at once from the account host, and a key
 * listing parsed by KeyDirectory then supplies user ids and fingerprints. The agent's cache time
 * lives in its configuration file and is written back only when agentTimeEdited is set.
 */
#include "options.h"

#include "addkeydlg.h"
#include "keychooserdlg.h"
#include "model.h"
#include "pgphelpers.h"

#include "interfaces/gnupghost.h"
#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

namespace SigilboxNamespace {

namespace {

// Both names are matched as whole first words of a line and written back as they stand.
// agentCacheTime also uses the length of this one to cut the value out of its line.
const QString defaultTtl = QStringLiteral("default-cache-ttl");
const QString maxTtl = QStringLiteral("max-cache-ttl");
// GnuPG's own default, shown while there is no gpg-agent.conf.
constexpr int gnupgDefaultTtl = 600;

// Returns the pointer it was given, with its own type, so a widget can be made, named and stored
// in one expression without a cast.
template<typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Setup shared by the two assignment tables. Rows are selected whole because deleteAssigned and
// copyFingerprints ask for selectedRows, which reports only fully selected rows. The custom menu
// policy is what makes the view emit customContextMenuRequested, to which the constructor
// connects.
QTableView *assignmentTable(QWidget *parent, const char *name)
{
    auto *table = named(new QTableView(parent), name);
    table->setShowGrid(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSortingEnabled(true);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    return table;
}

// The key id column of each assignment table; user id and fingerprint follow it.
int keyIdColumn(bool own)
{
    // Own keys have only Account before the id, known keys have Account and User. The numbers must
    // follow the column order that fillAssignments builds.
    return own ? 1 : 2;
}

// Brings an id to the form that KeyDirectory::index stores, so " 0xabcd1234 " is looked up as
// "ABCD1234".
QString normalizedKeyId(const QString &keyId)
{
    QString id = keyId.trimmed().toUpper();
    // Tested after upper-casing, so one comparison covers both "0x" and "0X".
    if (id.startsWith(QLatin1String("0X")))
        id = id.mid(2);
    return id;
}

} // namespace

// Reads gpg's colon-separated listing. A "pub" line opens an entry and the lines after it belong
// to that entry until the next "pub". Earlier contents are dropped first, so an empty listing
// leaves an empty directory.
void KeyDirectory::parse(const QString &listing)
{
    entries_.clear();
    byId_.clear();
    // An index rather than a pointer, since appending to entries_ may move them. It stays -1 until
    // the first "pub", and lines before that are skipped.
    int current = -1;
    bool primaryFingerprint = false;
    for (const QString &line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(':'));
        const QString type = fields.value(0);
        if (type == QLatin1String("pub")) {
            entries_.append(Entry());
            current = int(entries_.size()) - 1;
            primaryFingerprint = true;
        } else if (current < 0) {
            continue;
        } else if (type == QLatin1String("sub")) {
            // Fingerprints from here on belong to subkeys. They are still indexed to the same
            // entry, so an id that names a subkey finds its key, but they do not become the
            // fingerprint shown.
            primaryFingerprint = false;
        } else if (type == QLatin1String("fpr")) {
            // Counted from 0, field 9 holds the fingerprint on an "fpr" line and the user id on a
            // "uid" line. value() gives an empty string when the line is shorter, and index()
            // stores nothing for that.
            const QString fingerprint = fields.value(9).trimmed().toUpper();
            if (primaryFingerprint && entries_[current].fingerprint.isEmpty())
                entries_[current].fingerprint = formatFingerprint(fingerprint);
            index(fingerprint, current);
        } else if (type == QLatin1String("uid") && entries_[current].userId.isEmpty()) {
            // The first user id that is not empty stays; later ones of the same key are passed
            // over.
            entries_[current].userId = fields.value(9);
        }
    }
}

// Files an entry under the last 40, 16 and 8 digits of a fingerprint. One of 40 digits ending in
// 0123456789ABCDEF is found by the whole, by 0123456789ABCDEF and by 89ABCDEF. Ids of other
// lengths find nothing.
void KeyDirectory::index(const QString &fingerprint, int entry)
{
    // The first key listed keeps an id that two keys share, as gpg's own look-up does.
    for (const int digits : { 40, 16, 8 }) {
        if (fingerprint.size() >= digits && !byId_.contains(fingerprint.right(digits)))
            byId_.insert(fingerprint.right(digits), entry);
    }
}

// An unknown id gives a default Entry, whose empty texts can go straight into table cells. The
// stored index fits entries_ because parse() rebuilds both together.
KeyDirectory::Entry KeyDirectory::find(const QString &keyId) const
{
    const int entry = byId_.value(normalizedKeyId(keyId), -1);
    return entry < 0 ? Entry() : entries_.at(entry);
}

// Builds the widgets in code, then the models, menus and connections. The tables start empty: the
// keyring is listed a little later, and the assignments wait for attachAccountInfoHost.
Options::Options(GnuPgAccessingHost *gnuPg, QWidget *parent)
    : QWidget(parent)
    , gnuPg(gnuPg)
{
    setObjectName(QStringLiteral("Options"));
    setWindowTitle(tr("Form"));
    // Closing the page deletes it, so work that has to outlast it cannot use it as context;
    // updateGpgAgentConfig therefore holds it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(737, 565);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    tabWidget = named(new QTabWidget(this), "tabWidget");
    outer->addWidget(tabWidget);

    auto *keysTab = named(new QWidget, "keysManagerTab");
    auto *keysLayout = new QHBoxLayout(keysTab);
    allKeysTable = named(new QTreeView(keysTab), "allKeysTable");
    allKeysTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Several keys can be selected at once; removing and exporting work on the whole selection.
    allKeysTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    allKeysTable->setAnimated(true);
    allKeysTable->setExpandsOnDoubleClick(false);
    keysLayout->addWidget(allKeysTable);
    auto *keyButtons = new QVBoxLayout;
    btnAdd = named(new QPushButton(tr("Add"), keysTab), "btnAdd");
    btnRemove = named(new QPushButton(tr("Remove"), keysTab), "btnRemove");
    btnImport = named(new QPushButton(tr("Import"), keysTab), "btnImport");
    btnExport = named(new QPushButton(tr("Export"), keysTab), "btnExport");
    btnInfo = named(new QPushButton(tr("&Diagnostics"), keysTab), "btnInfo");
    // btnInfo is left out here and added after the expanding spacer, which keeps it at the bottom,
    // apart from the buttons that act on keys.
    for (QPushButton *b : { btnAdd, btnRemove, btnImport, btnExport })
        keyButtons->addWidget(b);
    keyButtons->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    keyButtons->addWidget(btnInfo);
    keysLayout->addLayout(keyButtons);
    tabWidget->addTab(keysTab, tr("Keys Manager"));

    auto *knownTab = named(new QWidget, "knownKeysTab");
    auto *knownLayout = new QVBoxLayout(knownTab);
    knownKeysTable = assignmentTable(knownTab, "knownKeysTable");
    knownLayout->addWidget(knownKeysTable);
    auto *knownRow = new QHBoxLayout;
    deleteKnownKeyButton = named(new QPushButton(tr("Delete"), knownTab), "deleteKnownKey");
    knownRow->addWidget(deleteKnownKeyButton);
    knownRow->addWidget(named(new QLabel(knownTab), "spacerLabel_2"), 1);
    knownRow->addWidget(named(new QLabel(knownTab), "spacerLabel_3"), 1);
    knownLayout->addLayout(knownRow);
    tabWidget->addTab(knownTab, tr("Known Keys"));

    auto *ownTab = named(new QWidget, "ownKeysTab");
    auto *ownLayout = new QVBoxLayout(ownTab);
    auto *accountRow = new QHBoxLayout;
    accounts = named(new QComboBox(ownTab), "accounts");
    chooseKeyButton = named(new QPushButton(tr("Select &Key..."), ownTab), "chooseKey");
    accountRow->addWidget(accounts, 1);
    accountRow->addWidget(chooseKeyButton);
    ownLayout->addLayout(accountRow);
    ownKeysTable = assignmentTable(ownTab, "ownKeysTable");
    ownLayout->addWidget(ownKeysTable);
    auto *ownRow = new QHBoxLayout;
    deleteOwnKeyButton = named(new QPushButton(tr("Delete"), ownTab), "deleteOwnKey");
    ownRow->addWidget(deleteOwnKeyButton);
    ownRow->addWidget(named(new QLabel(ownTab), "spacerLabel"), 1);
    ownRow->addWidget(named(new QLabel(ownTab), "spacerLabel_1"), 1);
    ownLayout->addLayout(ownRow);
    tabWidget->addTab(ownTab, tr("Own Keys"));

    auto *configTab = named(new QWidget, "configurationTab");
    auto *configLayout = new QVBoxLayout(configTab);
    auto *policy = named(new QGroupBox(tr("OpenPGP encryption policy"), configTab), "encryptionPolicy");
    auto *policyLayout = new QVBoxLayout(policy);
    alwaysEnabled = named(new QRadioButton(tr("Always enabled"), policy), "alwaysEnabled");
    enabledByDefault = named(new QRadioButton(tr("Enabled by default"), policy), "enabledByDefault");
    disabledByDefault = named(new QRadioButton(tr("Disabled by default"), policy), "disabledByDefault");
    // The three buttons share one parent, so Qt unchecks the others when one is checked.
    // saveOptions relies on that when it stores the choice as two flags.
    for (QRadioButton *r : { alwaysEnabled, enabledByDefault, disabledByDefault })
        policyLayout->addWidget(r);
    configLayout->addWidget(policy);
    auto *agent = named(new QGroupBox(tr("gpg-agent configuration"), configTab), "gpgAgentConfiguration");
    auto *agentLayout = new QVBoxLayout(agent);
    auto *attention = named(
        new QLabel(tr("<b>Attention!</b> This option affects all programs which use gpg-agent in your system!"), agent),
        "label_3");
    attention->setWordWrap(true);
    agentLayout->addWidget(attention);
    auto *frame = named(new QFrame(agent), "frame");
    frame->setFrameShape(QFrame::NoFrame);
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(named(new QLabel(tr("Ask password confirmation each"), frame), "label"));
    pwdExpirationTime = named(new QSpinBox(frame), "pwdExpirationTime");
    // The lower bound of 60 goes with the check in loadGpgAgentConfigData, which ignores smaller
    // values from the file instead of letting the spin box raise them to 60.
    pwdExpirationTime->setRange(60, 2147483647);
    pwdExpirationTime->setSingleStep(60);
    // Set before valueChanged is connected, so the default does not count as an edit.
    pwdExpirationTime->setValue(gnupgDefaultTtl);
    frameLayout->addWidget(pwdExpirationTime);
    frameLayout->addWidget(named(new QLabel(tr("seconds"), frame), "label_2"));
    frameLayout->addStretch();
    agentLayout->addWidget(frame);
    auto *openConfig = named(new QPushButton(tr("Open configuration file"), agent), "openGpgAgentConfig");
    agentLayout->addWidget(openConfig, 0, Qt::AlignLeft);
    configLayout->addWidget(agent);
    autoAssign = named(
        new QCheckBox(
            tr("Automatically assign known keys to contacts with signed presences and no assigned keys"), configTab),
        "autoAssign");
    showPgpInfoInTooltips = named(
        new QCheckBox(tr("Show PGP info in tooltips for contacts in roster"), configTab), "showPgpInfoInTooltips");
    autoImportPgpKeyFromMessage
        = named(new QCheckBox(tr("Automatically import PGP key from the message body"), configTab),
            "autoImportPgpKeyFromMessage");
    autoImportFromRoster = named(
        new QCheckBox(tr("Import keys from roster contacts without asking"), configTab), "autoImportFromRoster");
    hideMessagesWithPgpKeys
        = named(new QCheckBox(tr("Do not show messages with PGP keys"), configTab), "hideMessagesWithPgpKeys");
    doNotSignPresence = named(new QCheckBox(tr("Do not sign own presence status"), configTab), "doNotSignPresence");
    for (QCheckBox *c : { autoAssign, showPgpInfoInTooltips, autoImportPgpKeyFromMessage, autoImportFromRoster,
             hideMessagesWithPgpKeys, doNotSignPresence })
        configLayout->addWidget(c);
    configLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    tabWidget->addTab(configTab, tr("Configuration"));

    model = new Model(gnuPg, this);
    allKeysTable->setModel(model);
    connect(model, &Model::keysListUpdated, this, &Options::allKeysTableModelUpdated);
    // Starts the first listing from the event loop half a second later. With the page as context,
    // the call is dropped if the page is gone by then.
    QTimer::singleShot(500, this, &Options::updateAllKeys);

    auto *importMenu = new QMenu(this);
    importMenu->addAction(tr("from file"), this, &Options::importKeyFromFile);
    importMenu->addAction(tr("from clipboard"), this, &Options::importKeyFromClipboard);
    btnImport->setMenu(importMenu);
    auto *exportMenu = new QMenu(this);
    exportMenu->addAction(tr("to file"), this, &Options::exportKeyToFile);
    exportMenu->addAction(tr("to clipboard"), this, &Options::exportKeyToClipboard);
    btnExport->setMenu(exportMenu);

    knownKeysModel = new QStandardItemModel(this);
    ownKeysModel = new QStandardItemModel(this);
    knownKeysTable->setModel(knownKeysModel);
    ownKeysTable->setModel(ownKeysModel);
    connect(deleteKnownKeyButton, &QPushButton::clicked, this, &Options::deleteKnownKey);
    connect(deleteOwnKeyButton, &QPushButton::clicked, this, &Options::deleteOwnKey);
    connect(chooseKeyButton, &QPushButton::clicked, this, &Options::chooseKey);
    connect(knownKeysTable, &QWidget::customContextMenuRequested, this, &Options::contextMenuKnownKeys);
    connect(ownKeysTable, &QWidget::customContextMenuRequested, this, &Options::contextMenuOwnKeys);
    connect(openConfig, &QPushButton::clicked, this, &Options::openGpgAgentConfig);
    // valueChanged also fires when code sets the value, which is why loadGpgAgentConfigData clears
    // the flag again after its own setValue.
    connect(pwdExpirationTime, &QSpinBox::valueChanged, this, [this]() { agentTimeEdited = true; });

    connect(btnAdd, &QPushButton::clicked, this, &Options::addKey);
    connect(btnRemove, &QPushButton::clicked, this, &Options::deleteKey);
    connect(btnInfo, &QPushButton::clicked, this, &Options::showInfo);
    tabWidget->setCurrentWidget(knownTab);
}

Options::~Options() = default;

// The host is stored first because each of the three updates returns at once without it. Attaching
// a host thus fills the account selector and both assignment tables.
void Options::attachAccountInfoHost(AccountInfoAccessingHost *host)
{
    accountInfo = host;
    updateAccountsList();
    updateKnownKeys();
    updateOwnKeys();
}

// Without an option host the check boxes and radio buttons keep their state, but the agent's time
// is still loaded, since it comes from a file and not from the options.
void Options::restoreOptions()
{
    if (!optionHost) {
        loadGpgAgentConfigData();
        return;
    }
    // Two flags hold three choices, and "always" wins: true with either value selects "Always
    // enabled", false and true "Enabled by default", false and false "Disabled by default".
    const bool always = optionHost->readGlobalOption(QStringLiteral("options.pgp.always-enabled")).toBool();
    const bool byDefault = optionHost->readGlobalOption(QStringLiteral("options.pgp.enabled-by-default")).toBool();
    (always ? alwaysEnabled : byDefault ? enabledByDefault : disabledByDefault)->setChecked(true);
    autoAssign->setChecked(optionHost->readGlobalOption(QStringLiteral("options.pgp.auto-assign")).toBool());
    showPgpInfoInTooltips->setChecked(
        optionHost->readGlobalOption(QStringLiteral("options.ui.contactlist.tooltip.pgp")).toBool());
    autoImportPgpKeyFromMessage->setChecked(optionHost->readPluginOption(QStringLiteral("auto-import"), true).toBool());
    autoImportFromRoster->setChecked(
        optionHost->readPluginOption(QStringLiteral("auto-import-roster"), false).toBool());
    hideMessagesWithPgpKeys->setChecked(
        optionHost->readPluginOption(QStringLiteral("hide-key-message"), true).toBool());
    // The stored option says "sign" while the box says "do not sign", so the value is inverted
    // here and again in saveOptions.
    doNotSignPresence->setChecked(!optionHost->readPluginOption(QStringLiteral("sign-presence"), true).toBool());
    loadGpgAgentConfigData();
}

// The agent's time comes before the host check, so it is saved even without an option host. It is
// written only after an edit, because the file is shared by every program that uses gpg-agent.
void Options::saveOptions()
{
    if (agentTimeEdited)
        updateGpgAgentConfig(pwdExpirationTime->value());
    if (!optionHost)
        return;
    // "Disabled by default" needs no option of its own: it is stored as both flags being false.
    optionHost->writeGlobalOption(QStringLiteral("options.pgp.always-enabled"), alwaysEnabled->isChecked());
    optionHost->writeGlobalOption(QStringLiteral("options.pgp.enabled-by-default"), enabledByDefault->isChecked());
    optionHost->writeGlobalOption(QStringLiteral("options.pgp.auto-assign"), autoAssign->isChecked());
    optionHost->writeGlobalOption(
        QStringLiteral("options.ui.contactlist.tooltip.pgp"), showPgpInfoInTooltips->isChecked());
    optionHost->writePluginOption(QStringLiteral("auto-import"), autoImportPgpKeyFromMessage->isChecked());
    optionHost->writePluginOption(QStringLiteral("auto-import-roster"), autoImportFromRoster->isChecked());
    optionHost->writePluginOption(QStringLiteral("hide-key-message"), hideMessagesWithPgpKeys->isChecked());
    optionHost->writePluginOption(QStringLiteral("sign-presence"), !doNotSignPresence->isChecked());
}

// Starts gpg with the page as context and hands its success flag and output to done. Without a
// GnuPG host nothing runs and done is not called, so callers cannot count on it for cleaning up.
void Options::runGpg(const QStringList &arguments, const QByteArray &input, std::function<void(bool, QString)> done)
{
    if (!gnuPg)
        return;
    // The callback keeps its own copy of done, because the answer may come after this function has
    // returned.
    gnuPg->runGnuPg(
        this, arguments, input, [done](const GnuPgAnswer &answer) { done(answer.succeeded, answer.output); });
}

// Turns the tree's selection into one record for each key. The view reports an index for every
// selected cell, so only column 0 counts, and a child row stands for its parent. A key selected
// together with two of its child rows comes out once.
QList<Options::Selected> Options::selectedKeys() const
{
    QList<Selected> keys;
    QStringList seen;
    const QModelIndexList indexes
        = allKeysTable->selectionModel() ? allKeysTable->selectionModel()->selectedIndexes() : QModelIndexList();
    for (QModelIndex index : indexes) {
        if (index.column() != 0)
            continue;
        if (index.parent().isValid())
            index = index.parent();
        // The fingerprint tells keys apart, since two keys may share a name and an email. A row
        // without one is left out because the gpg commands name keys by it.
        const QString fingerprint = index.siblingAtColumn(Model::Fingerprint).data().toString();
        if (fingerprint.isEmpty() || seen.contains(fingerprint))
            continue;
        seen.append(fingerprint);
        keys.append({ index.siblingAtColumn(Model::Name).data().toString(),
            index.siblingAtColumn(Model::Email).data().toString(), fingerprint });
    }
    return keys;
}

QStringList Options::selectedFingerprints() const
{
    QStringList out;
    for (const Selected &key : selectedKeys())
        out.append(key.fingerprint);
    return out;
}

void Options::updateAllKeys()
{
    model->updateAllKeys();
}

// Runs after each listing, because the widths depend on the contents that have just arrived.
void Options::allKeysTableModelUpdated()
{
    for (int column = 0; column < model->columnCount(); ++column)
        allKeysTable->resizeColumnToContents(column);
}

// Generates a key pair from the dialog's parameter text, which gpg reads from its standard input.
// A progress dialog stays up meanwhile; gpg's answer and the Cancel button both end in the same
// finish step.
void Options::addKey()
{
    AddKeyDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const QString text = dlg.parameterText();
    auto *progress = new QProgressDialog(QString(), tr("Cancel"), 0, 0, this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setWindowTitle(tr("Key pair generating"));
    auto *label = new QLabel(tr("<b>Please wait!</b><br/>We need to generate a lot of random bytes. It is a good idea "
                                "to perform some other action (type on the keyboard, move the mouse, utilize the "
                                "disks) during the prime generation; this gives the random number generator a "
                                "better chance to gain enough entropy."),
        progress);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    progress->setLabel(label);
    auto *bar = new QProgressBar(progress);
    // A range of 0 to 0 shows a busy bar without a percentage, as the progress of the generation
    // is not known here.
    bar->setRange(0, 0);
    bar->setAlignment(Qt::AlignCenter);
    progress->setBar(bar);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // Automatic closing and resetting are off, so that finish decides when the dialog goes.
    progress->setAutoClose(false);
    progress->setAutoReset(false);

    if (!gnuPg)
        return;
    // Cancelling ends the run: its context goes, and gpg with it.
    auto *run = new QObject(this);
    // Both callbacks hold a copy of finish, so the flag is shared through a pointer; a plain bool
    // captured by value would be a separate one in each copy.
    auto ended = std::make_shared<bool>(false);
    const auto finish = [this, progress, ended] {
        if (*ended)
            return;
        *ended = true;
        // Closing a QProgressDialog emits canceled, which can lead back into finish. The flag is
        // already set by now, so that second call returns at once and the list is refreshed a
        // single time.
        progress->close();
        model->updateAllKeys();
        emit keyringChanged();
    };
    // The run object is the context of this connection too, so once it is deleted a late cancel no
    // longer reaches the handler.
    connect(progress, &QProgressDialog::canceled, run, [run, finish] {
        run->deleteLater();
        finish();
    });
    progress->show();
    gnuPg->runGnuPg(run, { QStringLiteral("--batch"), QStringLiteral("--gen-key") }, text.toUtf8(),
        [run, finish](const GnuPgAnswer &) {
            run->deleteLater();
            finish();
        });
}

// Removes the selected keys, secret parts included, in a single gpg run after one question for all
// of them. The question's default answer is No.
void Options::deleteKey()
{
    const QList<Selected> keys = selectedKeys();
    if (keys.isEmpty())
        return;
    if (QMessageBox::question(this, tr("Delete"), tr("Do you want to delete the selected keys?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // In batch mode gpg cannot ask anything, so the question above is the only one, and it wants
    // the keys to delete named by fingerprint. The "--" ends the options.
    QStringList arguments { QStringLiteral("--yes"), QStringLiteral("--batch"),
        QStringLiteral("--delete-secret-and-public-key"), QStringLiteral("--") };
    for (const Selected &key : keys)
        arguments.append(QStringLiteral("0x") + key.fingerprint);
    // The result is not looked at: with several keys gpg may have removed some before failing on
    // another, so the list is read again either way.
    runGpg(arguments, QByteArray(), [this](bool, const QString &) {
        model->updateAllKeys();
        emit keyringChanged();
    });
}

void Options::importKeyFromFile()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString(), QString(), tr("ASCII (*.asc)") + QStringLiteral(";;") + tr("All files (*)"));
    if (files.isEmpty())
        return;
    // All chosen files go to one gpg run. After "--" they are taken as file names, even if one
    // begins with a dash.
    runGpg(QStringList { QStringLiteral("--batch"), QStringLiteral("--import"), QStringLiteral("--") } + files,
        QByteArray(), [this](bool, const QString &) {
            model->updateAllKeys();
            emit keyringChanged();
        });
}

void Options::importKeyFromClipboard()
{
    // Trimming lets a block with blank lines or spaces around it pass the tests below. Clipboard
    // text that has anything else before or after the block is ignored without a message, and so
    // is a secret key block.
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (!text.startsWith(QLatin1String("-----BEGIN PGP PUBLIC KEY BLOCK-----"))
        || !text.endsWith(QLatin1String("-----END PGP PUBLIC KEY BLOCK-----")))
        return;
    runGpg({ QStringLiteral("--batch"), QStringLiteral("--import") }, text.toUtf8(), [this](bool, const QString &) {
        model->updateAllKeys();
        emit keyringChanged();
    });
}

// Exports the keys one after another, each gpg answer starting the next run. With keys A and B the
// calls carry ([A, B], ""), then ([B], a), then ([], ab), where a and b are the outputs. Only the
// last call touches the clipboard. The arguments are passed by value because they have to live on
// between the runs.
void Options::exportNext(QList<Selected> keys, QString collected)
{
    if (keys.isEmpty()) {
        QGuiApplication::clipboard()->setText(collected.trimmed());
        emit keyringChanged();
        return;
    }
    const Selected key = keys.takeFirst();
    runGpg({ QStringLiteral("--armor"), QStringLiteral("--export"), QStringLiteral("--"),
               QStringLiteral("0x") + key.fingerprint },
        QByteArray(), [this, keys, collected](bool, const QString &out) { exportNext(keys, collected + out); });
}

void Options::exportKeyToClipboard()
{
    const QList<Selected> keys = selectedKeys();
    // Calling exportNext with no keys would replace the clipboard's contents with an empty text.
    if (!keys.isEmpty())
        exportNext(keys, QString());
}

// Each selected key gets a file and a save dialog of its own. Cancelling a save dialog ends the
// whole export, while refusing to overwrite skips just that key.
void Options::exportKeyToFile()
{
    const QList<Selected> keys = selectedKeys();
    for (const Selected &key : keys) {
        // The dialog's own overwrite check is off because the name may still change: "alice"
        // becomes "alice.asc" below, and that is the file whose existence counts.
        QString file = QFileDialog::getSaveFileName(this, QString(),
            key.name + QLatin1Char(' ') + key.email + QStringLiteral(".asc"), tr("ASCII (*.asc)"), nullptr,
            QFileDialog::DontConfirmOverwrite);
        if (file.isEmpty())
            break;
        if (!file.endsWith(QLatin1String(".asc")))
            file += QStringLiteral(".asc");
        // gpg refuses to overwrite without "--yes", and says so only on its error output.
        QStringList arguments { QStringLiteral("--batch") };
        if (QFileInfo::exists(file)) {
            if (QMessageBox::question(this, tr("Export"),
                    tr("The file %1 already exists.\nDo you want to overwrite it?").arg(file),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes)
                continue;
            arguments.append(QStringLiteral("--yes"));
        }
        arguments += { QStringLiteral("--output"), file, QStringLiteral("--armor"), QStringLiteral("--export"),
            QStringLiteral("--"), QStringLiteral("0x") + key.fingerprint };
        // The loop goes on to the next key without waiting for gpg, so each callback carries its
        // own copy of the file name for the warning.
        runGpg(arguments, QByteArray(), [this, file](bool ok, const QString &) {
            if (!ok) {
                QMessageBox::warning(
                    this, tr("Export"), tr("The key could not be written to %1.").arg(file), QMessageBox::Ok);
            }
            emit keyringChanged();
        });
    }
}

void Options::showInfo()
{
    if (!gnuPg)
        return;
    gnuPg->describeGnuPg(this, [this](bool, const QString &message) {
        auto *dlg = new GnuPgTextDlg(message, false, this);
        dlg->setWindowFlag(Qt::Window);
        dlg->setWindowTitle(tr("GnuPG info"));
        dlg->resize(560, 240);
        dlg->show();
    });
}

// Counts by asking for indexes from 0 until the host answers "-1". Accounts are therefore expected
// to be numbered without gaps.
int Options::accountCount() const
{
    if (!accountInfo)
        return 0;
    int count = 0;
    while (accountInfo->accountKey(count) != QLatin1String("-1"))
        ++count;
    return count;
}

// Refills the selector and keeps the user's choice by name. If that name is gone, the first
// account is selected; with no accounts the index stays at -1, which chooseKey checks for.
void Options::updateAccountsList()
{
    if (!accountInfo)
        return;
    const QString remembered = accounts->count() > 0 ? accounts->currentText() : QString();
    accounts->clear();
    const int count = accountCount();
    // The account's index travels as the item's data, and chooseKey reads it back with
    // currentData().
    for (int i = 0; i < count; ++i)
        accounts->addItem(QIcon(), accountInfo->accountName(i), i);
    const int index = remembered.isEmpty() ? 0 : accounts->findText(remembered);
    accounts->setCurrentIndex(index < 0 ? 0 : index);
}

// Rebuilds one assignment table from the account host, then asks for a key listing. Rows already
// get the details known from the previous listing, so they do not go blank while gpg works.
void Options::fillAssignments(QTableView *table, QStandardItemModel *target, bool own)
{
    if (!accountInfo)
        return;
    // Read before the model is cleared, since clearing takes the columns away. The order is
    // applied again once the new rows are in.
    const int sortColumn = table->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = table->horizontalHeader()->sortIndicatorOrder();
    target->clear();
    if (own)
        target->setHorizontalHeaderLabels({ tr("Account"), tr("Key ID"), tr("User ID"), tr("Fingerprint") });
    else
        target->setHorizontalHeaderLabels(
            { tr("Account"), tr("User"), tr("Key ID"), tr("User ID"), tr("Fingerprint") });
    const int count = accountCount();
    for (int i = 0; i < count; ++i) {
        auto account = [this, i]() {
            auto *item = new QStandardItem(accountInfo->accountName(i));
            // deleteAssigned reads the account's index from this role. A row number would not do,
            // as sorting moves the rows, and two accounts may have the same name.
            item->setData(i, Qt::UserRole + 1);
            return item;
        };
        // What gpg says of the key comes when its listing is in, without waiting for it here.
        auto keyCells = [this](const QString &keyId) {
            const KeyDirectory::Entry known = keyDirectory.find(keyId);
            return QList<QStandardItem *> { new QStandardItem(keyId), new QStandardItem(known.userId),
                new QStandardItem(known.fingerprint) };
        };
        if (own) {
            // An account without a key gets no row, so the table can be shorter than the account
            // list.
            const QString keyId = accountInfo->accountPgpKey(i);
            if (!keyId.isEmpty())
                target->appendRow(QList<QStandardItem *> { account() } + keyCells(keyId));
            continue;
        }
        const QMap<QString, QString> known = accountInfo->knownContactKeys(i);
        for (auto it = known.cbegin(); it != known.cend(); ++it)
            target->appendRow(QList<QStandardItem *> { account(), new QStandardItem(it.key()) } + keyCells(it.value()));
    }
    if (sortColumn >= 0 && sortColumn < target->columnCount())
        table->sortByColumn(sortColumn, order);
    table->resizeColumnsToContents();
    // With no assigned keys there is nothing to look up, and gpg is not started.
    if (target->rowCount() > 0)
        listAssignedKeys();
}

// Starts one key listing for both tables. A request made while one is running is dropped, because
// the answer goes to both tables as they stand when it arrives. Filling them one after the other
// thus needs a single gpg run.
void Options::listAssignedKeys()
{
    if (listing)
        return;
    if (!gnuPg)
        return;
    // A child of the page, so the run's context goes when the page does. It is also the mark that
    // a listing is under way.
    auto *run = new QObject(this);
    listing = run;
    gnuPg->listKeys(run, false, [this, run](const GnuPgAnswer &answer) {
        // Deleted later rather than at once, because this callback is still running in its
        // context. The mark is cleared before the tables are filled, so a new listing can start
        // from then on.
        run->deleteLater();
        listing = nullptr;
        // A listing that failed says nothing of the keys: the cells stay empty, as for unknown keys.
        assignedKeysAnswered(answer.succeeded ? answer.output : QString());
    });
}

// Replaces the whole directory instead of adding to it, so keys that have left the keyring lose
// their user id and fingerprint in the tables too.
void Options::assignedKeysAnswered(const QString &listing)
{
    KeyDirectory answer;
    answer.parse(listing);
    keyDirectory = answer;
    showKeyDetails(knownKeysTable, knownKeysModel, false);
    showKeyDetails(ownKeysTable, ownKeysModel, true);
}

// Writes the details into the rows already there instead of rebuilding them, so the selection and
// the account data in the first column are kept.
void Options::showKeyDetails(QTableView *table, QStandardItemModel *target, bool own)
{
    const int idColumn = keyIdColumn(own);
    // A model that has not been filled yet has no columns. The known keys need five and the own
    // keys four, the last two being user id and fingerprint.
    if (target->columnCount() <= idColumn + 2)
        return;
    for (int row = 0; row < target->rowCount(); ++row) {
        const KeyDirectory::Entry known = keyDirectory.find(target->item(row, idColumn)->text());
        target->item(row, idColumn + 1)->setText(known.userId);
        target->item(row, idColumn + 2)->setText(known.fingerprint);
    }
    // Sorted by a column that has just been filled, the rows take their places again.
    const int sortColumn = table->horizontalHeader()->sortIndicatorSection();
    // Only the two columns after the id have changed, so a table sorted by Account, User or Key ID
    // is still in order. Sorting waits until the loop is over, since it moves the rows the loop
    // counts through.
    if (sortColumn > idColumn && sortColumn < target->columnCount())
        table->sortByColumn(sortColumn, table->horizontalHeader()->sortIndicatorOrder());
    table->resizeColumnsToContents();
}

void Options::updateKnownKeys()
{
    fillAssignments(knownKeysTable, knownKeysModel, false);
}

void Options::updateOwnKeys()
{
    fillAssignments(ownKeysTable, ownKeysModel, true);
}

// Takes away assignments, not keys: the keyring is left alone. Each selected row is confirmed
// separately, and answering No goes on to the next row.
void Options::deleteAssigned(QTableView *table, int fingerprintColumn, bool own)
{
    if (!accountInfo || !accountControl || !table->selectionModel())
        return;
    bool changed = false;
    // Asks for column 0 because the Account cell carries the account's index as well as the name
    // shown in the question.
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    auto *source = static_cast<QStandardItemModel *>(table->model());
    for (const QModelIndex &index : rows) {
        const QVariant account = index.data(Qt::UserRole + 1);
        if (!account.isValid())
            continue;
        // Own keys belong to the account itself and have no User column; for known keys column 1
        // holds the contact, and a row without one is skipped.
        const QString jid = own ? QString() : source->index(index.row(), 1).data().toString();
        if (!own && jid.isEmpty())
            continue;
        QString text = tr("Are you sure you want to delete the following key?") + QStringLiteral("\n\n")
            + tr("Account: ") + index.data().toString() + QLatin1Char('\n');
        if (!own)
            text += tr("User: ") + jid + QLatin1Char('\n');
        text += tr("Fingerprint: ") + source->index(index.row(), fingerprintColumn).data().toString();
        QMessageBox box(QMessageBox::Question, tr("Confirm action"), text, QMessageBox::Yes | QMessageBox::No, this);
        // Names and user addresses are shown as they are; automatic detection could take a "<" in
        // them for markup.
        box.setTextFormat(Qt::PlainText);
        if (box.exec() != QMessageBox::Yes)
            continue;
        changed = true;
        // The same call that chooseKey makes with a chosen id, here with an empty one.
        if (own)
            accountControl->assignContactKey(account.toInt(), QString());
        else
            accountControl->forgetContactKey(account.toInt(), jid);
    }
    // The table is refilled once, after the loop, because clearing the model earlier would
    // invalidate the indexes still waiting in rows.
    if (changed)
        own ? updateOwnKeys() : updateKnownKeys();
}

void Options::deleteKnownKey()
{
    // Column 4 is the fingerprint among the known keys. The own keys lack the User column, so
    // theirs is column 3; the copy actions use the same two numbers.
    deleteAssigned(knownKeysTable, 4, false);
}

void Options::deleteOwnKey()
{
    deleteAssigned(ownKeysTable, 3, true);
}

void Options::chooseKey()
{
    if (!accountInfo || !accountControl || accounts->currentIndex() < 0)
        return;
    const int account = accounts->currentData().toInt();
    // The selector may be older than the host's account list, so the stored index is checked again
    // before it is used.
    if (accountInfo->accountKey(account) == QLatin1String("-1"))
        return;
    // The qualified name is needed because inside the class the member chooseKey hides the
    // namespace's function.
    const QString keyId = SigilboxNamespace::chooseKey(
        gnuPg, KeyChooserDlg::Secret, accountInfo->accountPgpKey(account), tr("Choose Secret Key"));
    // An empty result leaves the present assignment as it was; removing one goes through
    // deleteOwnKey.
    if (keyId.isEmpty())
        return;
    accountControl->assignContactKey(account, keyId);
    updateOwnKeys();
}

// Puts the given column of the selected rows on the clipboard, one line for each row. Without a
// selection the clipboard keeps its contents.
void Options::copyFingerprints(QTableView *table, int column)
{
    if (!table->selectionModel() || !table->selectionModel()->hasSelection())
        return;
    QStringList texts;
    for (const QModelIndex &index : table->selectionModel()->selectedRows(column))
        texts.append(index.data().toString());
    QGuiApplication::clipboard()->setText(texts.join(QLatin1Char('\n')));
}

void Options::copyKnownFingerprint()
{
    copyFingerprints(knownKeysTable, 4);
}

void Options::copyOwnFingerprint()
{
    copyFingerprints(ownKeysTable, 3);
}

void Options::contextMenuFor(QTableView *table, const QPoint &pos, bool own)
{
    // No menu opens over the empty area below the rows, since its actions work on rows.
    if (!table->indexAt(pos).isValid())
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this function; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QIcon::fromTheme(QStringLiteral("edit-delete")), tr("Delete"), this,
        own ? &Options::deleteOwnKey : &Options::deleteKnownKey);
    menu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy fingerprint"), this,
        own ? &Options::copyOwnFingerprint : &Options::copyKnownFingerprint);
    menu->popup(QCursor::pos());
}

void Options::contextMenuKnownKeys(const QPoint &pos)
{
    contextMenuFor(knownKeysTable, pos, false);
}

void Options::contextMenuOwnKeys(const QPoint &pos)
{
    contextMenuFor(ownKeysTable, pos, true);
}

void Options::openGpgAgentConfig()
{
    if (gnuPg)
        gnuPg->gnuPgAgentConfigPath(
            this, [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

// Gives the index of the first line that sets the option, or -1. Indented entries count: "
// default-cache-ttl 900" matches, "default-cache-ttl-ssh 900" does not.
int Options::agentEntryIndex(const QStringList &lines, const QString &option)
{
    for (int i = 0; i < lines.size(); ++i) {
        // The first word is the option; "#" comments and longer names are other lines.
        const QString first = lines.at(i).trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
        if (first == option)
            return i;
    }
    return -1;
}

// Returns the seconds, or -1 when the entry is missing or its value is not a whole number. From
// "default-cache-ttl 900" the 17 characters of the name are cut and " 900" is trimmed to 900. Any
// further text on the line makes the conversion fail.
int Options::agentCacheTime(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int index = agentEntryIndex(lines, defaultTtl);
    if (index < 0)
        return -1;
    bool ok = false;
    const int value = lines.at(index).trimmed().mid(defaultTtl.size()).trimmed().toInt(&ok);
    return ok ? value : -1;
}

// Returns the file's text with the cache time set, leaving other lines untouched. An existing
// max-cache-ttl gets the same time, because the agent does not keep a passphrase longer than that.
// An empty text with 900 seconds becomes "max-cache-ttl 900" and "default-cache-ttl 900" on two
// lines.
QString Options::rewriteAgentConfig(const QString &text, int seconds)
{
    // Empty parts are kept here, unlike in agentCacheTime, so that blank lines and the final line
    // break come back when the lines are joined.
    QStringList lines = text.split(QLatin1Char('\n'));
    bool hadDefault = false;
    bool hadMax = false;
    for (QString &line : lines) {
        const QStringList single { line };
        // Each line is tested as a list of one, so index 0 means that this line is the entry.
        if (agentEntryIndex(single, defaultTtl) == 0) {
            line = defaultTtl + QLatin1Char(' ') + QString::number(seconds);
            hadDefault = true;
        } else if (agentEntryIndex(single, maxTtl) == 0) {
            line = maxTtl + QLatin1Char(' ') + QString::number(seconds);
            hadMax = true;
        }
    }
    if (hadDefault)
        return lines.join(QLatin1Char('\n'));
    // Without an entry of its own the file keeps every line and gets both entries at its end.
    QString out = lines.join(QLatin1Char('\n'));
    // Without this break the first new entry would be joined to an unfinished last line.
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    if (!hadMax)
        out += maxTtl + QLatin1Char(' ') + QString::number(seconds) + QLatin1Char('\n');
    out += defaultTtl + QLatin1Char(' ') + QString::number(seconds) + QLatin1Char('\n');
    return out;
}

void Options::loadGpgAgentConfigData()
{
    // Cleared before the request, so that a set flag in the callback means an edit made while the
    // path was on its way.
    agentTimeEdited = false;
    if (!gnuPg)
        return;
    // The file's place may take gpgconf a while to tell; the page does not wait for it.
    gnuPg->gnuPgAgentConfigPath(this, [this](const QString &path) {
        // What the user set meanwhile stays.
        if (agentTimeEdited)
            return;
        const int value = agentCacheTime(readGpgAgentConfig(path));
        // Turns away both -1, for a missing or unreadable entry, and times below the spin box's
        // minimum; the value shown then stays.
        if (value >= 60)
            pwdExpirationTime->setValue(value);
        // The setValue above has raised the flag through valueChanged. Left set, it would make the
        // next save write the file without an edit by the user.
        agentTimeEdited = false;
        emit agentConfigRead();
    });
}

// Finds the file, rewrites it and then has the agent reload it, each step starting in the callback
// of the one before. A failed write ends the chain before the reload.
void Options::updateGpgAgentConfig(int seconds)
{
    if (!gnuPg)
        return;
    agentTimeEdited = false;
    // Saving often closes the page: the change and the reload run on, and their warnings
    // need no page.
    const QPointer<Options> page(this);
    // A local copy, because the callbacks may run after the page has been deleted and its members
    // with it.
    GnuPgAccessingHost *host = gnuPg;
    host->gnuPgAgentConfigPath(QCoreApplication::instance(), [page, host, seconds](const QString &path) {
        // The file is read again right before writing, so lines changed since the page loaded are
        // kept.
        if (!saveGpgAgentConfig(path, rewriteAgentConfig(readGpgAgentConfig(path), seconds))) {
            auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"),
                tr("Attempt to save gpg-agent config is failed! Check that you have write permission for file:\n%1")
                    .arg(path),
                QMessageBox::Ok);
            // The box has no parent, as the page may be gone, so it has to delete itself when
            // closed.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::ApplicationModal);
            box->show();
            if (page) {
                // Marks the time as unsaved again, so that the next save makes another attempt.
                page->agentTimeEdited = true;
                emit page->agentReloaded(false);
            }
            return;
        }
        // Comes after the file is written, since the agent takes its settings from the file when
        // it reloads.
        host->reloadGnuPgAgent(QCoreApplication::instance(), [page](bool reloaded) {
            if (!reloaded) {
                auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"),
                    tr("Attempt to reload gpg-agent config is failed. You need to restart your system to see "
                       "changes in gpg-agent settings."),
                    QMessageBox::Ok);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->show();
            }
            if (page)
                emit page->agentReloaded(reloaded);
        });
    });
}

} // namespace SigilboxNamespace
