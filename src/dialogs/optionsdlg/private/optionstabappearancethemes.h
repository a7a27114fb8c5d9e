#pragma once

#include "metaoptionstab.h"

#include <QtCore/QPointer>

class KivThemeModel;
class KivThemeProvider;
class OptAppearanceThemeUI;
class QModelIndex;
class QSortFilterProxyModel;

// One provider's tab of the Themes page: its themes as a sorted list and the styles of
// the chosen one. Applying hands the chosen theme and style to the provider, which
// stores them under its own option keys and reloads when they differ.
class OptionsTabAppearanceTheme : public OptionsTab {
    Q_OBJECT

public:
    OptionsTabAppearanceTheme(QObject *parent, KivThemeProvider *provider);
    ~OptionsTabAppearanceTheme() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void themeSelected(const QModelIndex &current, const QModelIndex &previous);
    void modelRowsInserted(const QModelIndex &parent, int first, int last);

private:
    void fillStyleList(const QModelIndex &index);

    QPointer<OptAppearanceThemeUI> w;
    KivThemeModel *themesModel = nullptr;
    QSortFilterProxyModel *sortModel = nullptr;
    QPointer<KivThemeProvider> provider;
    // Set while the page itself makes the provider's current theme the list's current row.
    bool selectingCurrent = false;
    // Once the user has picked a row, arriving rows no longer move the choice.
    bool userChose = false;
};

// The "Themes" tab of the Appearance page: one tab per registered theme provider, in the
// order of their type names. The tabs are made in setData, from the controller's theme
// manager.
class OptionsTabAppearanceThemes : public MetaOptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabAppearanceThemes(QObject *parent);
    ~OptionsTabAppearanceThemes() override;

    // Whether the controller's theme manager has a provider, so that the page is worth adding.
    static bool isAvailable(OptionsDlgHost *controller);

public slots:
    void setData(OptionsDlgHost *controller, QWidget *parentDialog) override;
};
