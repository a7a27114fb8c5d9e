#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KivCon;
class OptionsDlg;
class PluginsOptionsDlg;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The steps the tests of the Options → Plugins page take as a user does.
namespace PluginPageTest {

// The Plugins page's row of a plug-in, found by its short name; null when there is none.
QTreeWidgetItem *findRow(QTreeWidget *tree, const QString &shortName);
// Clicks the row's check box.
void clickBox(QTreeWidget *tree, QTreeWidgetItem *item);
// Opens the options window from the controller, as the main menu's Options does, on its
// Plugins page; null when it did not show.
OptionsDlg *openPluginsPage(KivCon *controller);

// A program on a fresh profile with one delivered plug-in in its plug-in folder, its
// controller running, and the user saying yes whenever the manager asks to load code.
class DeliveredPluginProgram {
public:
    // plugin names the file (e.g. "tessel"), shortName the plug-in; what went wrong, empty
    // when the manager knows the plug-in.
    QString start(const QString &profile, const QString &plugin, const QString &shortName);
    // Closes the options window, switches the plug-in off, sets those of its options
    // ("plugins.options.<shortName>.<name>") back to false and ends the program.
    void stop(const QStringList &optionsToClear = {});

    KivCon *controller() const { return m_controller; }
    bool started() const { return m_controller != nullptr; }

    OptionsDlg *openPluginsPage();
    OptionsDlg *window() const { return m_window; }
    QTreeWidget *tree() const;
    QTreeWidgetItem *row() const;
    QToolButton *settingsButton() const;
    // Ticks or clears the plug-in's box and waits until the manager follows.
    bool switchPlugin(bool on);
    // Clicks the plug-in's settings button once it is enabled; its settings window once
    // shown, null otherwise.
    PluginsOptionsDlg *openSettings();
    // The window deletes itself; the next one must not be found in its place.
    static bool closeSettings(QPointer<PluginsOptionsDlg> dialog);

private:
    KivCon *m_controller = nullptr;
    QPointer<OptionsDlg> m_window;
    QString m_shortName;
    QString m_testName;
};

} // namespace PluginPageTest
