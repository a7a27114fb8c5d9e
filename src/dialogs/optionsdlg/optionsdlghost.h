#pragma once

class KivContactList;
class KivOptions;
class KivThemeManager;
class MetaActionList;
class PluginManager;
class PopupManager;
class ProxyManager;
class QWidget;
class TuneControllerManager;

// What the options windows need of the program that opens them. The controller
// implements it; the windows sit below the controller and reach it only through this.
class OptionsDlgHost {
public:
    virtual ~OptionsDlgHost() = default;

    virtual KivContactList *contactList() const = 0;
    // The options the windows show and write.
    virtual KivOptions *options() const = 0;
    // Null while the program has none.
    virtual PopupManager *popupManager() const = 0;
    // The action registry the tool bars are built from; null while there is no main window.
    virtual MetaActionList *actionList() const = 0;
    // The program's list of open windows, where the preferences window is found again.
    virtual void trackDialog(QWidget *dialog) = 0;
    virtual void untrackDialog(QWidget *dialog) = 0;
    // The theme providers the Themes page lists; null where the program has none.
    virtual KivThemeManager *themeManager() const { return nullptr; }
    // The tune controllers the PEP page lists; null where the program has none.
    virtual TuneControllerManager *tuneManager() const { return nullptr; }
    // The proxy profiles the Application page offers; null where the program has none.
    virtual ProxyManager *proxyManager() const { return nullptr; }
    // The plug-ins the Plugins page lists, with their own pages; null where the program
    // has none.
    virtual PluginManager *pluginManager() const { return nullptr; }
};
