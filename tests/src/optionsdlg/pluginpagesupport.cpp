/*
 * Starts the program's controller on a fresh profile with one plug-in installed, and works the
 * Plugins page by mouse clicks as a user would. The start has to succeed first, then the page is
 * opened, and only then can the row, its box and its settings button be found. The lookups give
 * null while there is no page. The stop undoes the option changes and takes the controller down.
 */
#include "pluginpagesupport.h"

#include "kivcon.h"
#include "kivoptions.h"
#include "optionsdlg.h"
#include "pluginmanager.h"
#include "pluginsoptionsdlg.h"
#include "plugintestsupport.h"
#include "programinfo.h"
#include "testdatadir.h"
#include "testprofile.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace PluginPageTest {

// A null tree is allowed and gives null, so callers can pass on the result of a failed page
// lookup.
QTreeWidgetItem *findRow(QTreeWidget *tree, const QString &shortName)
{
    for (int row = 0; tree && row < tree->topLevelItemCount(); ++row) {
        if (tree->topLevelItem(row)->data(0, Qt::UserRole).toString() == shortName)
            return tree->topLevelItem(row);
    }
    return nullptr;
}

// The box has no widget of its own, so the style is asked where it draws the indicator within the
// row. The check indicator feature must be set, or the style reserves no space for it. The click
// goes to the viewport, whose coordinates visualItemRect uses.
void clickBox(QTreeWidget *tree, QTreeWidgetItem *item)
{
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.rect = tree->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
}

// Returns a null string on success and otherwise a text saying which step failed.
QString DeliveredPluginProgram::start(const QString &profile, const QString &plugin, const QString &shortName)
{
    m_shortName = shortName;
    testDataDir();
    // Kept so that stop() can put the test's own name back.
    m_testName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(ProgramInfo::programName());
    if (!KivoraTest::freshProfile(profile))
        return QStringLiteral("no fresh profile %1").arg(profile);
    if (PluginTest::installDeliveredPlugin(plugin).isEmpty())
        return QStringLiteral("lib%1.so could not be copied into %2").arg(plugin, PluginTest::pluginFolder());
    m_controller = new KivCon;
    if (!m_controller->init())
        return QStringLiteral("the controller did not start");
    PluginManager *plugins = m_controller->pluginManager();
    // A unique connection adds no second delivery if the same one already exists.
    QObject::connect(KivOptions::instance(), &OptionsTree::optionChanged, plugins, &PluginManager::optionChanged,
        Qt::UniqueConnection);
    plugins->dirsChanged();
    if (!QTest::qWaitFor([&] { return plugins->knownPlugins().contains(shortName); }, 10000))
        return QStringLiteral("the manager did not find %1").arg(shortName);
    // Answers yes to every load question, so no test waits for a user.
    plugins->setLoadQuestion([](const PluginLoadQuestion &) { return true; });
    return QString();
}

void DeliveredPluginProgram::stop(const QStringList &optionsToClear)
{
    if (m_window)
        m_window->close();
    if (!m_controller)
        return;
    // The options are set back while the controller and its plug-in manager still exist; only
    // afterwards is the controller deleted and the option store reset.
    KivOptions *options = KivOptions::instance();
    options->setOption(QStringLiteral("plugins.auto-load.") + m_shortName, false);
    for (const QString &name : optionsToClear)
        options->setOption(QStringLiteral("plugins.options.%1.%2").arg(m_shortName, name), false);
    m_controller->pluginManager()->setLoadQuestion(nullptr);
    delete m_controller;
    m_controller = nullptr;
    KivOptions::reset();
    QCoreApplication::setApplicationName(m_testName);
}

OptionsDlg *openPluginsPage(KivCon *controller)
{
    controller->doOptions();
    OptionsDlg *window = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *options = qobject_cast<OptionsDlg *>(widget))
            window = options;
    }
    // Null stands for a window that is absent or never exposed, and below also for a page without
    // the plug-in tree.
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    window->openTab(QStringLiteral("plugins"));
    return window->findChild<QTreeWidget *>(QStringLiteral("tw_Plugins")) ? window : nullptr;
}

OptionsDlg *DeliveredPluginProgram::openPluginsPage()
{
    // The qualified name is needed because the member hides the free function.
    m_window = PluginPageTest::openPluginsPage(m_controller);
    return m_window;
}

QTreeWidget *DeliveredPluginProgram::tree() const
{
    return m_window ? m_window->findChild<QTreeWidget *>(QStringLiteral("tw_Plugins")) : nullptr;
}

QTreeWidgetItem *DeliveredPluginProgram::row() const
{
    return findRow(tree(), m_shortName);
}

QToolButton *DeliveredPluginProgram::settingsButton() const
{
    QTreeWidget *plugins = tree();
    return plugins ? plugins->findChild<QToolButton *>(QStringLiteral("sb_") + m_shortName) : nullptr;
}

// The click toggles the box, so the plug-in should be in the opposite state beforehand. False
// means a missing row or a state not reached within ten seconds.
bool DeliveredPluginProgram::switchPlugin(bool on)
{
    QTreeWidgetItem *item = row();
    if (!item)
        return false;
    clickBox(tree(), item);
    return QTest::qWaitFor([&] { return m_controller->pluginManager()->isPluginEnabled(m_shortName) == on; }, 10000);
}

PluginsOptionsDlg *DeliveredPluginProgram::openSettings()
{
    QToolButton *settings = settingsButton();
    // A click on a disabled button would do nothing, so this waits until it is enabled.
    if (!settings || !QTest::qWaitFor([&] { return settings->isEnabled(); }, 10000))
        return nullptr;
    QTest::mouseClick(settings, Qt::LeftButton);
    auto *dialog = m_window->findChild<PluginsOptionsDlg *>(m_shortName);
    if (!dialog || !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    return dialog;
}

// Waits for the dialog to be destroyed, not just hidden: the QPointer turns null at that moment. A
// dialog already gone counts as closed.
bool DeliveredPluginProgram::closeSettings(QPointer<PluginsOptionsDlg> dialog)
{
    if (!dialog)
        return true;
    dialog->close();
    return QTest::qWaitFor([&] { return !dialog; }, 10000);
}

} // namespace PluginPageTest
