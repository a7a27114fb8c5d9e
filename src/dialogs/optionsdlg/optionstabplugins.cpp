/*
 * Lists the known plug-ins in a tree, lets the user switch them on or off, and opens an
 * information or settings dialog from a row's buttons. The short name kept in column 0 of a row is
 * the key by which the slots ask the plug-in manager and name the option. A tick goes to
 * itemChanged(), which writes the auto-load option, asks the manager for the result and has
 * showRowState() draw it. When a dialog finishes, its size is stored and it is deleted.
 */
#include "optionstabplugins.h"

#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "optionsdlghost.h"
#include "pluginmanager.h"
#include "pluginsoptionsdlg.h"
#include "textformat.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSize>
#include <QtGui/QFontInfo>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString autoLoadPrefix = QStringLiteral("plugins.auto-load.");
const QString infoSizeOption = QStringLiteral("options.ui.save.plugin-info-dialog-size");
const QString settingsSizeOption = QStringLiteral("options.ui.save.plugin-settings-dialog-size");

QSize savedSize(const QString &option)
{
    const QSize size = KivOptions::instance()->getOption(option, QSize(600, 400)).toSize();
    // A stored value that is not a size converts to an invalid QSize of -1 by -1, which is
    // replaced by 600 by 400.
    return size.isValid() ? size : QSize(600, 400);
}

// The page's form: one tree, a row per plug-in.
class OptPluginsUI : public QWidget {
public:
    OptPluginsUI()
    {
        setObjectName(QStringLiteral("OptPlugins"));
        resize(411, 400);
        auto *vboxLayout = new QVBoxLayout(this);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        auto *mainLayout = new QVBoxLayout;
        mainLayout->setObjectName(QStringLiteral("mainLayout"));
        mainLayout->setSpacing(6);
        vboxLayout->addLayout(mainLayout);

        tw_Plugins = new QTreeWidget(this);
        tw_Plugins->setObjectName(QStringLiteral("tw_Plugins"));
        // Columns 0 to 4 hold name with check box, description, version, information button and
        // settings button; listPlugins() uses these numbers.
        tw_Plugins->setColumnCount(5);
        tw_Plugins->setHeaderLabels({ QCoreApplication::translate("OptPlugins", "Plugin Name"),
            QCoreApplication::translate("OptPlugins", "Description"),
            QCoreApplication::translate("OptPlugins", "Version"), QStringLiteral("A"), QStringLiteral("S") });
        tw_Plugins->headerItem()->setToolTip(0, QCoreApplication::translate("OptPlugins", "Available plugins"));
        tw_Plugins->setHeaderHidden(true);
        tw_Plugins->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tw_Plugins->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tw_Plugins->setDropIndicatorShown(false);
        tw_Plugins->setAlternatingRowColors(true);
        tw_Plugins->setRootIsDecorated(false);
        tw_Plugins->setItemsExpandable(false);
        tw_Plugins->setExpandsOnDoubleClick(false);
        tw_Plugins->header()->setMinimumSectionSize(21);
        tw_Plugins->header()->setDefaultSectionSize(100);
        // The spare width is to go to the description, not to the last column.
        tw_Plugins->header()->setStretchLastSection(false);
        mainLayout->addWidget(tw_Plugins);
    }

    QTreeWidget *tw_Plugins;
};

// The row's icon while the plug-in is off: the greyed pixmap of its icon.
QIcon disabledIcon(const QIcon &icon)
{
    if (icon.isNull())
        return icon;
    const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    const QSize size = sizes.isEmpty() ? QSize() : sizes.constFirst();
    // The greyed picture becomes the normal image of a new icon, because the row itself stays
    // enabled so that it can be ticked again.
    return QIcon(icon.pixmap(size, QIcon::Disabled, QIcon::Off));
}

QToolButton *rowButton(const QString &name, const QString &iconName, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(IconsetFactory::icon(iconName).icon());
    button->setFixedSize(21, 21);
    button->setToolTip(tip);
    return button;
}

} // namespace

OptionsTabPlugins::OptionsTabPlugins(QObject *parent)
    : OptionsTab(
        parent, "plugins", QByteArray(), tr("Plugins"), tr("Options for Kivora plugins"), QStringLiteral("kiv/plugins"))
{
}

OptionsTabPlugins::~OptionsTabPlugins()
{
    // The dialog is a child of the form, not of this object, so it would not go away with this
    // object by itself.
    delete infoDialog_;
}

QWidget *OptionsTabPlugins::widget()
{
    if (widget_)
        return nullptr;
    auto *form = new OptPluginsUI;
    widget_ = form;
    // The rows are filled before the signal is connected; otherwise setting the first check marks
    // would run itemChanged(), which asks for approval and writes options.
    listPlugins();
    connect(form->tw_Plugins, &QTreeWidget::itemChanged, this, &OptionsTabPlugins::itemChanged);
    return widget_;
}

QTreeWidget *OptionsTabPlugins::tree() const
{
    return widget_ ? static_cast<OptPluginsUI *>(widget_.data())->tw_Plugins : nullptr;
}

// Turns a vendor string into HTML. An entry whose last word holds an address becomes a mailto link
// under the preceding words; with plain set, or without such an address, the entry is just
// escaped. For two entries of which the first has an address, the result is a link, a comma and
// escaped text.
QString OptionsTabPlugins::formatAuthors(const QString &vendor, bool plain)
{
    const auto isMarked = [](const QString &text) {
        return text.contains(QLatin1Char('@')) && text.contains(QLatin1Char('<')) && text.contains(QLatin1Char('>'));
    };
    if (!isMarked(vendor))
        return TextFormat::escapeHtml(vendor);
    QStringList parts = vendor.split(QStringLiteral(", "));
    for (QString &part : parts) {
        QStringList words = part.split(QLatin1Char(' '));
        // More than one word is required so that a name remains as the link text after the address
        // is taken off.
        const bool person = isMarked(part) && words.size() > 1 && words.constLast().contains(QLatin1Char('@'));
        if (!person || plain) {
            // Only the links made here are markup; the vendor's own text never is.
            part = TextFormat::escapeHtml(part);
            continue;
        }
        QString address = words.takeLast();
        address.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
        // The two-argument arg() fills both places in one pass, so a percent sign and digit in a
        // name is not taken for a placeholder.
        part = QStringLiteral("<a href=\"mailto:%2\">%1</a>")
                   .arg(TextFormat::escapeHtml(words.join(QLatin1Char(' '))), TextFormat::escapeHtml(address));
    }
    return parts.join(QStringLiteral(", "));
}

PluginManager *OptionsTabPlugins::plugins() const
{
    return host() ? host()->pluginManager() : nullptr;
}

void OptionsTabPlugins::listPlugins()
{
    QTreeWidget *list = tree();
    if (!list)
        return;
    list->clear();
    PluginManager *plugins = this->plugins();
    if (!plugins)
        return;
    const QStringList names = plugins->knownPlugins();
    for (const QString &shortName : names) {
        const QIcon icon = plugins->pluginIcon(shortName);
        const bool enabled = plugins->isPluginEnabled(shortName);
        const QString name = plugins->displayNameOf(shortName);
        const QString description = plugins->pluginDescription(shortName);
        const QString version = plugins->pluginVersion(shortName);
        // The seven values go in by one arg() call, so a "%1" inside a description stays text. The
        // authors are plain here, as a link in a tool tip cannot be clicked.
        const QString toolTip
            = QStringLiteral("<b>%1 %2</b><br/>%3<br/><br/><b>%4:</b><br/>%5<br/><br/><b>%6:</b><br/>%7")
                  .arg(TextFormat::escapeHtml(name), TextFormat::escapeHtml(version),
                      // The manager's description is already escaped rich text.
                      description, tr("Authors"), formatAuthors(plugins->pluginVendor(shortName), true),
                      tr("Plugin Path"), TextFormat::escapeHtml(plugins->pluginFilePath(shortName)));

        auto *item = new QTreeWidgetItem(list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, enabled ? Qt::Checked : Qt::Unchecked);
        item->setIcon(0, icon);
        // "Foo Plugin" is listed as "Foo"; the tool tip keeps the full name.
        item->setText(0, QString(name).remove(QStringLiteral(" Plugin")));
        item->setToolTip(0, toolTip);
        // The slots find the plug-in by this, not by the shown text.
        item->setData(0, Qt::UserRole, shortName);
        item->setText(1, TextFormat::richToPlain(description, false));
        item->setText(2, version);
        item->setTextAlignment(2, Qt::AlignHCenter | Qt::AlignVCenter);

        QToolButton *info = rowButton(
            QStringLiteral("ab_") + shortName, QStringLiteral("kiv/info"), tr("Show information about plugin"), list);
        // The lambda finds its row by pointer, not by index, so the sorting below does not mix
        // rows up. The button must not outlive the row.
        connect(info, &QToolButton::clicked, this, [this, item] { showPluginInfo(item); });
        list->setItemWidget(item, 3, info);
        QToolButton *settings = rowButton(
            QStringLiteral("sb_") + shortName, QStringLiteral("kiv/options"), tr("Open plugin settings dialog"), list);
        settings->setEnabled(enabled);
        connect(settings, &QToolButton::clicked, this, [this, item] { settingsClicked(item); });
        list->setItemWidget(item, 4, settings);
    }
    if (list->topLevelItemCount() == 0)
        return;
    list->sortItems(0, Qt::AscendingOrder);
    list->resizeColumnToContents(0);
    list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 1; column <= 4; ++column)
        list->resizeColumnToContents(column);
}

// Draws the outcome of a change on the row: check mark, settings button and icon. The caller must
// have a tree and an item, as neither is tested here.
void OptionsTabPlugins::showRowState(QTreeWidgetItem *item, bool enabled)
{
    QTreeWidget *list = tree();
    const QString shortName = item->data(0, Qt::UserRole).toString();
    // Setting the mark or icon emits a signal that would enter itemChanged() again and write the
    // option anew. The former blocking state is put back at the end instead of plain false, so an
    // outer block stays in force.
    const bool blocked = list->blockSignals(true);
    item->setCheckState(0, enabled ? Qt::Checked : Qt::Unchecked);
    if (QWidget *settings = list->itemWidget(item, 4))
        settings->setEnabled(enabled);
    const QIcon icon = plugins() ? plugins()->pluginIcon(shortName) : QIcon();
    item->setIcon(0, enabled ? icon : disabledIcon(icon));
    list->blockSignals(blocked);
}

// Runs for a change in any column, so it reads the check state of column 0 and ignores the column
// passed.
void OptionsTabPlugins::itemChanged(QTreeWidgetItem *item, int)
{
    QTreeWidget *list = tree();
    if (!list || !item)
        return;
    const bool wanted = item->checkState(0) == Qt::Checked;
    list->setCurrentItem(item);
    const QString shortName = item->data(0, Qt::UserRole).toString();
    PluginManager *plugins = this->plugins();
    if (!plugins)
        return;
    // A file the user never approved runs only after they saw its path and said yes.
    if (wanted && !plugins->confirmEnable(shortName)) {
        showRowState(item, false);
        return;
    }
    options()->setOption(autoLoadPrefix + shortName, wanted);
    // The manager is asked after the option is written, so a tick counts as success just when the
    // plug-in is now enabled.
    if (wanted && !plugins->isPluginEnabled(shortName)) {
        // Off again, so that ticking the row later tries anew.
        options()->setOption(autoLoadPrefix + shortName, false);
        showRowState(item, false);
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Plugins"),
            tr("The plugin \"%1\" could not be loaded.").arg(plugins->displayNameOf(shortName)), QMessageBox::Ok,
            widget_);
        box->setObjectName(QStringLiteral("loadFailed"));
        // The message holds the plug-in's own name, which must not be read as markup.
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, and the box deletes itself when closed.
        box->open();
        return;
    }
    showRowState(item, wanted);
}

// Builds the dialog anew for each click and deletes the one before, so a click in a second row
// replaces the first row's dialog.
void OptionsTabPlugins::showPluginInfo(QTreeWidgetItem *item)
{
    PluginManager *plugins = this->plugins();
    if (!widget_ || !item || !plugins)
        return;
    delete infoDialog_;
    const QSize size = savedSize(infoSizeOption);
    const QString shortName = item->data(0, Qt::UserRole).toString();

    auto *dialog = new QDialog(widget_);
    infoDialog_ = dialog;
    dialog->setObjectName(QStringLiteral("PluginInfoDialog"));
    dialog->setMinimumSize(600, 400);
    dialog->setWindowTitle(tr("About plugin"));
    dialog->setWindowIcon(IconsetFactory::icon(QStringLiteral("kiv/logo_128")).icon());
    auto *layout = new QVBoxLayout(dialog);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 9, 0, 9);
    auto *lbl_icon = new QLabel(dialog);
    lbl_icon->setObjectName(QStringLiteral("lbl_icon"));
    auto *lbl_meta = new QLabel(dialog);
    lbl_meta->setObjectName(QStringLiteral("lbl_meta"));
    lbl_meta->setTextFormat(Qt::RichText);
    // The author links made by formatAuthors() are passed to the system's mail program.
    lbl_meta->setOpenExternalLinks(true);
    lbl_meta->setTextInteractionFlags(Qt::TextBrowserInteraction);
    top->addWidget(lbl_icon);
    top->addWidget(lbl_meta);
    top->addStretch();
    layout->addLayout(top);
    auto *tb_info = new QTextBrowser(dialog);
    tb_info->setObjectName(QStringLiteral("tb_info"));
    tb_info->setAcceptRichText(true);
    // Links in the plug-in's own text are shown, never followed from here.
    tb_info->setOpenLinks(false);
    tb_info->setOpenExternalLinks(false);
    tb_info->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(tb_info);
    auto *lbl_file = new QLabel(dialog);
    lbl_file->setObjectName(QStringLiteral("lbl_file"));
    lbl_file->setTextFormat(Qt::RichText);
    lbl_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbl_file->setWordWrap(true);
    layout->addWidget(lbl_file);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    auto *pb_close = new QPushButton(tr("Close"), dialog);
    pb_close->setObjectName(QStringLiteral("pb_close"));
    connect(pb_close, &QPushButton::released, dialog, &QDialog::close);
    bottom->addWidget(pb_close);
    layout->addLayout(bottom);

    tb_info->setHtml(plugins->aboutTextOf(shortName));
    // The icon grows with the font: 16 pixels give 40, and 13 give 32, since 32.5 is cut.
    const int side = int(2.5 * QFontInfo(lbl_icon->font()).pixelSize());
    lbl_icon->setPixmap(plugins->pluginIcon(shortName).pixmap(side, side));
    lbl_meta->setText(QStringLiteral("<b>%1 %2</b><br/><b>%3:</b> %4")
                          .arg(TextFormat::escapeHtml(plugins->displayNameOf(shortName)),
                              TextFormat::escapeHtml(plugins->pluginVersion(shortName)), tr("Authors"),
                              formatAuthors(plugins->pluginVendor(shortName), false)));
    lbl_file->setText(QStringLiteral("<b>%1:</b> %2")
                          .arg(tr("Plugin Path"), TextFormat::escapeHtml(plugins->pluginFilePath(shortName))));

    dialog->resize(size);
    dialog->show();
    connect(dialog, &QDialog::finished, this, &OptionsTabPlugins::savePluginInfoDialogSize);
}

// Opens the settings dialog of a row, reusing one that already exists. The object name is the
// short name, which is how the search below tells the dialogs of different plug-ins apart.
void OptionsTabPlugins::settingsClicked(QTreeWidgetItem *item)
{
    if (!widget_ || !item)
        return;
    const QSize size = savedSize(settingsSizeOption);
    const QString shortName = item->data(0, Qt::UserRole).toString();
    PluginsOptionsDlg *dialog = nullptr;
    const auto windows = widget_->findChildren<PluginsOptionsDlg *>();
    for (PluginsOptionsDlg *window : windows) {
        if (window->objectName() == shortName)
            dialog = window;
    }
    if (!dialog) {
        dialog = new PluginsOptionsDlg(shortName, host(), widget_);
        dialog->setObjectName(shortName);
    }
    dialog->resize(size);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // A reused dialog is already connected; a second connection would run the slot twice for one
    // close.
    connect(dialog, &QDialog::finished, this, &OptionsTabPlugins::savePluginSettingsDialogSize, Qt::UniqueConnection);
}

// Works only as a slot: sender() names the dialog that finished, and a direct call from ordinary
// code finds none and returns.
void OptionsTabPlugins::savePluginInfoDialogSize()
{
    auto *dialog = qobject_cast<QDialog *>(sender());
    if (!dialog)
        return;
    options()->setOption(infoSizeOption, dialog->size());
    // Deleted later, not now, because the dialog is still sending the signal that led here.
    dialog->deleteLater();
}

// Same course as for the information dialog, but with an option of its own, so the two kinds keep
// separate sizes.
void OptionsTabPlugins::savePluginSettingsDialogSize()
{
    auto *dialog = qobject_cast<QDialog *>(sender());
    if (!dialog)
        return;
    options()->setOption(settingsSizeOption, dialog->size());
    dialog->deleteLater();
}
