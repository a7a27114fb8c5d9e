#pragma once

#include "optionstab.h"

#include <QtCore/QPointer>

class PluginManager;
class QDialog;
class QTreeWidget;
class QTreeWidgetItem;

// The Plugins entry: every plug-in the manager knows, one row each, with a box that
// switches it on or off at once, its information and its settings window.
class OptionsTabPlugins : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabPlugins(QObject *parent);
    ~OptionsTabPlugins() override;

    QWidget *widget() override;

    // The vendor text with each "Name <address>" part as a mail link, or, for plain, as
    // written; everything else is escaped.
    static QString formatAuthors(const QString &vendor, bool plain);

public slots:
    void listPlugins();
    void itemChanged(QTreeWidgetItem *item, int column);
    void showPluginInfo(QTreeWidgetItem *item);
    void settingsClicked(QTreeWidgetItem *item);
    void savePluginInfoDialogSize();
    void savePluginSettingsDialogSize();

private:
    void showRowState(QTreeWidgetItem *item, bool enabled);
    QTreeWidget *tree() const;
    // The program's plug-ins; null in a window the program opened without them.
    PluginManager *plugins() const;

    QPointer<QWidget> widget_;
    QPointer<QDialog> infoDialog_;
};
