#pragma once

#include "kivoptions.h"
#include "optionsdlghost.h"
#include "popupmanager.h"

#include <memory>

// The program's side of the options windows in tests: no contact list and no main
// window; a popup manager made from the options as a test left them, theme providers and
// tune controllers only where a test hands them in.
class TestOptionsHost : public OptionsDlgHost {
public:
    enum PopupChoice { NoPopups, WithPopups };

    explicit TestOptionsHost(PopupChoice choice = NoPopups)
    {
        if (choice == WithPopups)
            popups = std::make_unique<PopupManager>(nullptr, KivOptions::instance(), [] { return 0; });
    }

    KivContactList *contactList() const override { return nullptr; }
    // The options as the test left them.
    KivOptions *options() const override { return KivOptions::instance(); }
    PopupManager *popupManager() const override { return popups.get(); }
    MetaActionList *actionList() const override { return nullptr; }
    void trackDialog(QWidget *) override { }
    void untrackDialog(QWidget *) override { }
    KivThemeManager *themeManager() const override { return themes; }
    TuneControllerManager *tuneManager() const override { return tunes; }

    std::unique_ptr<PopupManager> popups;
    KivThemeManager *themes = nullptr;
    TuneControllerManager *tunes = nullptr;
};
