/*
 * Edits the general program settings: autostart, docklet, updates, keyring, data transfer, proxy
 * and language. widget() builds the form and connects its signals, restoreOptions() fills it and
 * applyOptions() stores it; the last two return at once if there is no form. Values go to several
 * places: most to the options tree, the language to an ini file, autostart to the AutoStart entry
 * and proxy choices to the proxy manager's object. The restoring and autostartChanged flags tell
 * the signal handlers and Apply where a change came from.
 */
#include "optionstabapplication.h"

#include "autostart.h"
#include "kivoptions.h"
#include "optionsdlghost.h"
#include "optionseditorhelpers.h"
#include "programdirs.h"
#include "programinfo.h"
#include "proxychooser.h"
#include "proxymanager.h"
#include "translationmanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

using OptionsEditorHelpers::namedCheckBox;

namespace {

// Read by restoreOptions() and written by applyOptions(); an empty value stands for the "Default"
// entry.
const QString lastLangKey = QStringLiteral("last_lang");

// The language choice is kept in this ini file in the configuration directory and not in the
// options tree.
QString kivrcPath()
{
    return ProgramInfo::baseDir(ProgramInfo::ConfigDir) + QStringLiteral("/kivrc");
}

// Both restoring and applying go through this function, so they address the same autostart entry,
// made from the program name and the path of the running executable.
AutoStart programAutoStart()
{
    return AutoStart(ProgramInfo::programName(), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
}

// An option that yields an invalid QVariant reads as false.
bool boolOption(OptionsTree *tree, const char *key)
{
    return tree->getOption(QString::fromLatin1(key)).toBool();
}

void setBoolOption(OptionsTree *tree, const char *key, bool value)
{
    tree->setOption(QString::fromLatin1(key), value);
}

} // namespace

// The form of the page, built in code with the object names the rest of the program
// and the tests look for.
class OptApplicationUI : public QWidget {
    // The translation context is OptApplication, without the UI ending of the class name;
    // translations are found by it.
    Q_DECLARE_TR_FUNCTIONS(OptApplication)

public:
    explicit OptApplicationUI(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("OptApplicationUI"));
        setWindowTitle(QStringLiteral("OptApplicationUI"));
        resize(336, 447);
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(6);
        layout->setContentsMargins(11, 11, 11, 11);

        ck_auto_load = namedCheckBox(
            QStringLiteral("ck_auto_load"), tr("Automatically launch application when OS starts"), this);
        layout->addWidget(ck_auto_load);
        ck_docklet = namedCheckBox(QStringLiteral("ck_docklet"), tr("Enable docklet"), this);
        // Starts ticked, so restoring a stored "true" changes nothing and emits no signal.
        // restoreOptions() therefore calls doEnableQuitOnClose() itself.
        ck_docklet->setChecked(true);
        layout->addWidget(ck_docklet);

        gb_docklet = new QGroupBox(tr("Docklet"), this);
        gb_docklet->setObjectName(QStringLiteral("gb_docklet"));
        auto *docklet = new QVBoxLayout(gb_docklet);
        docklet->setSpacing(6);
        docklet->setContentsMargins(10, 10, 10, 10);
        ck_dockDCstyle = namedCheckBox(QStringLiteral("ck_dockDCstyle"), tr("Use \"double-click\" style"), gb_docklet);
        ck_dockHideMW = namedCheckBox(QStringLiteral("ck_dockHideMW"), tr("Start minimized"), gb_docklet);
        ck_dockToolMW
            = namedCheckBox(QStringLiteral("ck_dockToolMW"), tr("Make roster window a \"tool window\""), gb_docklet);
        docklet->addWidget(ck_dockDCstyle);
        docklet->addWidget(ck_dockHideMW);
        docklet->addWidget(ck_dockToolMW);
        layout->addWidget(gb_docklet);

        ck_autoUpdate = namedCheckBox(QStringLiteral("ck_autoUpdate"), tr("Check for updates on startup"), this);
        ck_autoUpdate->setChecked(true);
        layout->addWidget(ck_autoUpdate);
        ck_quitOnClose
            = namedCheckBox(QStringLiteral("ck_quitOnClose"), tr("Quit when closing the roster window"), this);
        layout->addWidget(ck_quitOnClose);
        ck_useKeychain = namedCheckBox(QStringLiteral("ck_useKeychain"), tr("Use system keyring manager"), this);
        ck_useKeychain->setToolTip(
            tr("Keep accounts' passwords in more secure system keyring manager instead of profile settings."));
        layout->addWidget(ck_useKeychain);
        lb_keychainWarning = new QLabel(this);
        lb_keychainWarning->setObjectName(QStringLiteral("lb_keychainWarning"));
        lb_keychainWarning->setWordWrap(true);
        lb_keychainWarning->hide();
        layout->addWidget(lb_keychainWarning);

        auto *portRow = new QHBoxLayout;
        portRow->setSpacing(6);
        textLabel1 = label(QStringLiteral("textLabel1"), tr("Data transfer base port:"));
        le_dtPort = new QLineEdit(this);
        le_dtPort->setObjectName(QStringLiteral("le_dtPort"));
        le_dtPort->setFixedWidth(56);
        le_dtPort->setMaxLength(5);
        // The mask admits digits only, but five of them reach 99999, so the upper limit still has
        // to be checked by acceptedPort().
        le_dtPort->setInputMask(QStringLiteral("99999"));
        // The member has a trailing underscore because label() is the helper method below; the
        // widget's object name is still "label". The text is a starting hint that updatePortHint()
        // replaces when the port changes.
        this->label_ = label(QStringLiteral("label"), tr("(1 TCP, 4 UDP)"));
        portRow->addWidget(textLabel1);
        portRow->addWidget(le_dtPort);
        portRow->addWidget(this->label_);
        portRow->addStretch();
        layout->addLayout(portRow);

        auto *externalRow = new QHBoxLayout;
        externalRow->setSpacing(6);
        externalRow->setContentsMargins(0, 0, 0, 0);
        textLabel2 = label(QStringLiteral("textLabel2"), tr("Data transfer external address:"));
        le_dtExternal = new QLineEdit(this);
        le_dtExternal->setObjectName(QStringLiteral("le_dtExternal"));
        externalRow->addWidget(textLabel2);
        externalRow->addWidget(le_dtExternal);
        layout->addLayout(externalRow);

        gb_proxy = new QGroupBox(tr("Proxy Settings"), this);
        gb_proxy->setObjectName(QStringLiteral("gb_proxy"));
        // Left empty here. widget() puts the proxy controls into this layout, or hides the whole
        // group when there are none.
        auto *proxy = new QHBoxLayout(gb_proxy);
        proxy->setSpacing(6);
        proxy->setContentsMargins(11, 11, 11, 11);
        layout->addWidget(gb_proxy);

        auto *langRow = new QHBoxLayout;
        langRow->setSpacing(6);
        label_2 = label(QStringLiteral("label_2"), tr("Language"));
        cb_lang = new QComboBox(this);
        cb_lang->setObjectName(QStringLiteral("cb_lang"));
        langRow->addWidget(label_2);
        langRow->addWidget(cb_lang);
        langRow->addStretch();
        layout->addLayout(langRow);
        layout->addStretch();

        setTabOrder(ck_docklet, ck_dockDCstyle);
        setTabOrder(ck_dockDCstyle, ck_dockHideMW);
        setTabOrder(ck_dockHideMW, ck_dockToolMW);
        setTabOrder(ck_dockToolMW, le_dtPort);
        setTabOrder(le_dtPort, le_dtExternal);
    }

    QCheckBox *ck_auto_load;
    QCheckBox *ck_docklet;
    QGroupBox *gb_docklet;
    QCheckBox *ck_dockDCstyle;
    QCheckBox *ck_dockHideMW;
    QCheckBox *ck_dockToolMW;
    QCheckBox *ck_autoUpdate;
    QCheckBox *ck_quitOnClose;
    QCheckBox *ck_useKeychain;
    QLabel *lb_keychainWarning;
    QLabel *textLabel1;
    QLineEdit *le_dtPort;
    QLabel *label_;
    QLabel *textLabel2;
    QLineEdit *le_dtExternal;
    QGroupBox *gb_proxy;
    QLabel *label_2;
    QComboBox *cb_lang;

private:
    // Creates a label owned by the form, with its object name set; the caller still has to add it
    // to a layout.
    QLabel *label(const QString &name, const QString &text)
    {
        auto *shown = new QLabel(text, this);
        shown->setObjectName(name);
        return shown;
    }
};

OptionsTabApplication::OptionsTabApplication(QObject *parent)
    : OptionsTab(parent, "application", QByteArray(), tr("Application"), tr("General application options"),
        QStringLiteral("kiv/logo_32"))
{
}

OptionsTabApplication::~OptionsTabApplication() = default;

// Only stores the flag. widget() reads it while building the form, so it has to be set before then
// to affect the update check box.
void OptionsTabApplication::setUpdaterAvailable(bool available)
{
    updaterAvailable = available;
}

// Describes the ports that a base port leads to, or returns an empty string for empty or unusable
// text. UDP takes four ports from the base up: "8010" gives "(TCP: 8010, UDP: 8010-8013)".
QString OptionsTabApplication::portHint(const QString &text)
{
    if (text.isEmpty())
        return QString();
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    // The limit leaves room for the UDP range: 65532 + 3 is 65535, the highest port number, while
    // 65533 would run past it.
    if (!ok || port < 0 || port > 65532)
        return QString();
    if (port == 0)
        return tr("(TCP: Disabled, UDP: Auto)");
    // The first arg() replaces both places marked %1, so two arguments fill three places.
    return tr("(TCP: %1, UDP: %1-%2)").arg(port).arg(port + 3);
}

// Turns the field's text into the number to store, or -1 if it is unusable. Empty text counts as
// 0, the value portHint() describes as TCP disabled and UDP automatic. The range must match the
// one in portHint(), since updatePortHint() combines the two answers.
int OptionsTabApplication::acceptedPort(const QString &text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok && port >= 0 && port <= 65532 ? port : -1;
}

// Builds the form once and returns null while it exists. The form has no parent at this point. Its
// controls get their stored values later, in restoreOptions().
QWidget *OptionsTabApplication::widget()
{
    if (w)
        return nullptr;
    w = new OptApplicationUI(nullptr);
    w->ck_docklet->setToolTip(tr("Makes Kivora use a docklet icon, also known as system tray icon."));
    w->ck_dockDCstyle->setToolTip(
        tr("Normally, single-clicking on the Kivora docklet icon brings the main window to the "
           "foreground.  Check this option if you would rather use a double-click."));
    w->ck_dockHideMW->setToolTip(tr("Starts Kivora with only the docklet icon visible."));
    w->ck_dockToolMW->setToolTip(
        tr("Prevents Kivora from taking up a slot on the taskbar and makes the main window use "
           "a small titlebar."));
    // The box is hidden, not removed, so restoring and applying can still use it and carry the
    // stored value through unchanged.
    w->ck_autoUpdate->setVisible(updaterAvailable);

    // The proxies exist once a profile's program is built; a window without one has no
    // proxy choice to offer.
    ProxyManager *proxies = host() ? host()->proxyManager() : nullptr;
    if (ProxyForObject *objects = proxies ? proxies->proxyForObject() : nullptr) {
        // The combo box is created with the chooser as an argument, so the chooser has to exist
        // first even though it is placed second.
        ProxyChooser *chooser = proxies->createProxyChooser(w);
        w->gb_proxy->layout()->addWidget(objects->createComboBox(chooser, w));
        w->gb_proxy->layout()->addWidget(chooser);
    } else {
        w->gb_proxy->hide();
    }

    connect(w->le_dtPort, &QLineEdit::textChanged, this, &OptionsTabApplication::updatePortHint);
    // Qt 6.4 has no checkStateChanged yet.
    connect(w->ck_docklet, &QCheckBox::stateChanged, this, &OptionsTabApplication::doEnableQuitOnClose);
    // Records that the box was toggled, so Apply touches the autostart entry only in that case.
    // restoreOptions() blocks this signal while it sets the box.
    connect(w->ck_auto_load, &QCheckBox::toggled, this, [this] { autostartChanged = true; });
    connect(w->ck_useKeychain, &QCheckBox::toggled, this, &OptionsTabApplication::updateKeychainWarning);
    return w;
}

// An empty hint has two causes, and acceptedPort() separates them. Empty text is accepted as 0 and
// clears the label, while "70000" gives -1 and shows the message.
void OptionsTabApplication::updatePortHint(const QString &text)
{
    if (!w)
        return;
    const QString hint = portHint(text);
    if (hint.isEmpty() && acceptedPort(text) < 0)
        w->label_->setText(tr("(not a usable port)"));
    else
        w->label_->setText(hint);
}

// isHidden() is true only if the box itself was hidden, as in portable mode. isVisible() would not
// do, because it is also false while the page is off screen.
void OptionsTabApplication::updateKeychainWarning()
{
    if (!w)
        return;
    // Only the user's own unticking warns; a restored "off" was chosen before.
    const bool warn = !restoring && !w->ck_useKeychain->isHidden() && !w->ck_useKeychain->isChecked();
    w->lb_keychainWarning->setText(
        warn ? tr("Passwords will be kept in the profile, in files only you can read.") : QString());
    w->lb_keychainWarning->setVisible(warn);
}

// Despite its name, this enables or disables the three docklet options and leaves ck_quitOnClose
// alone. Their ticks are kept while disabled, so Apply still stores them.
void OptionsTabApplication::doEnableQuitOnClose(int state)
{
    if (!w)
        return;
    const bool enabled = state != Qt::Unchecked;
    w->ck_dockToolMW->setEnabled(enabled);
    w->ck_dockDCstyle->setEnabled(enabled);
    w->ck_dockHideMW->setEnabled(enabled);
}

void OptionsTabApplication::restoreOptions()
{
    if (!w)
        return;
    restoring = true;
    // In portable mode the keyring option is neither read here nor written by applyOptions(), and
    // its box is hidden below.
    const bool portable = ProgramInfo::portableMode();
    w->ck_autoUpdate->setChecked(boolOption(options(), "options.auto-update.check-on-startup"));
    w->ck_quitOnClose->setChecked(boolOption(options(), "options.ui.contactlist.quit-on-close"));
    if (!portable)
        w->ck_useKeychain->setChecked(boolOption(options(), "options.keychain.enabled"));
    w->ck_docklet->setChecked(boolOption(options(), "options.ui.systemtray.enable"));
    w->ck_dockDCstyle->setChecked(boolOption(options(), "options.ui.systemtray.use-double-click"));
    w->ck_dockHideMW->setChecked(boolOption(options(), "options.contactlist.hide-on-start"));
    w->ck_dockToolMW->setChecked(boolOption(options(), "options.contactlist.use-toolwindow"));
    // Called directly because setChecked() emits nothing when the state stays the same.
    doEnableQuitOnClose(w->ck_docklet->checkState());

    // From here on the local pointer hides the method options(), so the calls to options() above
    // have to stay above it.
    OptionsTree *options = this->options();
    // A value that is not a number becomes 0. Changing the text also runs updatePortHint(), which
    // brings the hint next to the field up to date.
    w->le_dtPort->setText(
        QString::number(options->getOption(QStringLiteral("options.p2p.bytestreams.listen-port")).toInt()));
    w->le_dtExternal->setText(
        options->getOption(QStringLiteral("options.p2p.bytestreams.external-address")).toString());

    TranslationManager *translations = TranslationManager::instance();
    const TranslationManager::VarList languages = translations->availableTranslations();
    // The list is rebuilt on each restore, since adding to the old one would repeat the languages.
    // The first item added to an empty box becomes the current one, so "Default" stays selected if
    // no language is matched below.
    w->cb_lang->clear();
    w->cb_lang->addItem(tr("Default"));
    for (const auto &language : languages)
        w->cb_lang->addItem(language.second);
    const QString lastLang = QSettings(kivrcPath(), QSettings::IniFormat).value(lastLangKey).toString();
    const QString current = translations->currentLanguage();
    // An empty stored value means "Default" was chosen, even if a translation is loaded now.
    // Otherwise the loaded language is selected, not the stored one.
    if (lastLang.isEmpty()) {
        w->cb_lang->setCurrentIndex(0);
    } else if (!current.isEmpty()) {
        for (const auto &language : languages) {
            if (language.first == current) {
                w->cb_lang->setCurrentIndex(w->cb_lang->findText(language.second, Qt::MatchExactly));
                break;
            }
        }
    }

    autostartChanged = false;
    {
        // setChecked() would otherwise emit toggled and set autostartChanged again, as if the user
        // had changed the box. The state comes from the autostart entry itself, not from the
        // options tree.
        const QSignalBlocker blocker(w->ck_auto_load);
        w->ck_auto_load->setChecked(programAutoStart().isEnabled());
    }
    w->ck_useKeychain->setVisible(!portable);
    restoring = false;
    updateKeychainWarning();
}

// Stores the whole form, changed or not, except for autostart, an unusable port and, in portable
// mode, the keyring option.
void OptionsTabApplication::applyOptions()
{
    if (!w)
        return;
    const bool portable = ProgramInfo::portableMode();
    setBoolOption(options(), "options.ui.contactlist.quit-on-close", w->ck_quitOnClose->isChecked());
    if (!portable)
        setBoolOption(options(), "options.keychain.enabled", w->ck_useKeychain->isChecked());
    setBoolOption(options(), "options.auto-update.check-on-startup", w->ck_autoUpdate->isChecked());
    setBoolOption(options(), "options.ui.systemtray.enable", w->ck_docklet->isChecked());
    setBoolOption(options(), "options.ui.systemtray.use-double-click", w->ck_dockDCstyle->isChecked());
    setBoolOption(options(), "options.contactlist.hide-on-start", w->ck_dockHideMW->isChecked());
    setBoolOption(options(), "options.contactlist.use-toolwindow", w->ck_dockToolMW->isChecked());

    // As in restoreOptions(), this local pointer hides the method options() for the rest of the
    // function.
    OptionsTree *options = this->options();
    // A port the field cannot hold with its UDP range is not stored; the field shows it.
    const int port = acceptedPort(w->le_dtPort->text());
    // Zero is a valid choice and is stored. Only -1 is skipped, which leaves the earlier port in
    // the options tree.
    if (port >= 0)
        options->setOption(QStringLiteral("options.p2p.bytestreams.listen-port"), port);
    // Spaces around the address are dropped, so a field holding only spaces is stored as empty.
    options->setOption(QStringLiteral("options.p2p.bytestreams.external-address"), w->le_dtExternal->text().trimmed());

    ProxyManager *proxies = host() ? host()->proxyManager() : nullptr;
    if (ProxyForObject *objects = proxies ? proxies->proxyForObject() : nullptr)
        objects->saveChoices();

    TranslationManager *translations = TranslationManager::instance();
    QString chosen;
    // The box holds only display names, so the language code is found by comparing the text. The
    // "Default" entry was added by hand and is not part of this list, so without a match chosen
    // stays empty.
    for (const auto &language : translations->availableTranslations()) {
        if (language.second == w->cb_lang->currentText()) {
            chosen = language.first;
            break;
        }
    }
    // An empty choice loads nothing and shows no message. The message box waits to be closed, so
    // the steps after it run only then.
    if (chosen != translations->currentLanguage() && !chosen.isEmpty()) {
        translations->loadTranslation(chosen);
        QMessageBox::information(nullptr, tr("Information"),
            tr("Some of the options you changed will only have full effect upon restart."), QMessageBox::Ok);
    }
    // Written even when empty, since that is how "Default" is remembered for the next restore. The
    // temporary QSettings object writes the file when it is destroyed at the end of this
    // statement.
    QSettings(kivrcPath(), QSettings::IniFormat).setValue(lastLangKey, chosen);

    // Without a toggle since the last restore, the autostart entry is left as it is, so applying
    // other settings does not rewrite it.
    if (autostartChanged) {
        AutoStart autoStart = programAutoStart();
        if (w->ck_auto_load->isChecked())
            autoStart.enable();
        else
            autoStart.disable();
    }
}
