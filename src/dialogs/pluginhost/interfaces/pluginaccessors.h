#pragma once

#include <QtCore/QtPlugin>

class StanzaSendingHost;
class IqFilteringHost;
class OptionAccessingHost;
class ShortcutAccessingHost;
class PopupAccessingHost;
class IconFactoryAccessingHost;
class ActiveTabAccessingHost;
class ApplicationInfoAccessingHost;
class AccountInfoAccessingHost;
class ContactStateAccessingHost;
class KivAccountControllingHost;
class EventCreatingHost;
class ContactInfoAccessingHost;
class SoundAccessingHost;
class PluginAccessingHost;
class WebkitAccessingHost;
class KivMediaHost;
class QString;

// Optional plug-in interfaces through which a plug-in receives a host service; the
// pointer stays valid while the plug-in is loaded. Slot order is the contract with
// separately built plug-ins.

class StanzaSender {
public:
    virtual ~StanzaSender() { }

    virtual void attachStanzaHost(StanzaSendingHost *host) = 0;
};

class IqFilter {
public:
    virtual ~IqFilter() { }

    virtual void attachIqHost(IqFilteringHost *host) = 0;
};

class OptionAccessor {
public:
    virtual ~OptionAccessor() { }

    virtual void attachOptionHost(OptionAccessingHost *host) = 0;
    // Every application option that changes, by its dotted name.
    virtual void onOptionChanged(const QString &option) = 0;
};

class ShortcutAccessor {
public:
    virtual ~ShortcutAccessor() { }

    virtual void attachShortcutHost(ShortcutAccessingHost *host) = 0;
    // The program (re)applies its shortcuts: bind the global ones now.
    virtual void installShortcuts() = 0;
};

class PopupAccessor {
public:
    virtual ~PopupAccessor() { }

    virtual void attachPopupHost(PopupAccessingHost *host) = 0;
};

class IconFactoryAccessor {
public:
    virtual ~IconFactoryAccessor() { }

    virtual void attachIconHost(IconFactoryAccessingHost *host) = 0;
};

class ActiveTabAccessor {
public:
    virtual ~ActiveTabAccessor() { }

    virtual void attachActiveTabHost(ActiveTabAccessingHost *host) = 0;
};

class ApplicationInfoAccessor {
public:
    virtual ~ApplicationInfoAccessor() { }

    virtual void attachAppInfoHost(ApplicationInfoAccessingHost *host) = 0;
};

class AccountInfoAccessor {
public:
    virtual ~AccountInfoAccessor() { }

    virtual void attachAccountInfoHost(AccountInfoAccessingHost *host) = 0;
};

class ContactStateAccessor {
public:
    virtual ~ContactStateAccessor() { }

    virtual void attachContactStateHost(ContactStateAccessingHost *host) = 0;
};

class KivAccountController {
public:
    virtual ~KivAccountController() { }

    virtual void attachAccountControlHost(KivAccountControllingHost *host) = 0;
};

class EventCreator {
public:
    virtual ~EventCreator() { }

    virtual void attachEventHost(EventCreatingHost *host) = 0;
};

class ContactInfoAccessor {
public:
    virtual ~ContactInfoAccessor() { }

    virtual void attachContactInfoHost(ContactInfoAccessingHost *host) = 0;
};

class SoundAccessor {
public:
    virtual ~SoundAccessor() { }

    virtual void attachSoundHost(SoundAccessingHost *host) = 0;
};

class PluginAccessor {
public:
    virtual ~PluginAccessor() { }

    virtual void attachPluginHost(PluginAccessingHost *host) = 0;
};

class WebkitAccessor {
public:
    virtual ~WebkitAccessor() { }

    virtual void attachChatViewHost(WebkitAccessingHost *host) = 0;
};

class KivMediaAccessor {
public:
    virtual ~KivMediaAccessor() { }

    virtual void attachMediaHost(KivMediaHost *host) = 0;
};

Q_DECLARE_INTERFACE(StanzaSender, "org.kivteam.StanzaSender/0.1")
Q_DECLARE_INTERFACE(IqFilter, "org.kivteam.IqFilter/0.1")
Q_DECLARE_INTERFACE(OptionAccessor, "org.kivteam.OptionAccessor/0.1")
Q_DECLARE_INTERFACE(ShortcutAccessor, "org.kivteam.ShortcutAccessor/0.1")
Q_DECLARE_INTERFACE(PopupAccessor, "org.kivteam.PopupAccessor/0.1")
Q_DECLARE_INTERFACE(IconFactoryAccessor, "org.kivteam.IconFactoryAccessor/0.1")
Q_DECLARE_INTERFACE(ActiveTabAccessor, "org.kivteam.ActiveTabAccessor/0.1")
Q_DECLARE_INTERFACE(ApplicationInfoAccessor, "org.kivteam.ApplicationInfoAccessor/0.1")
Q_DECLARE_INTERFACE(AccountInfoAccessor, "org.kivteam.AccountInfoAccessor/0.1")
Q_DECLARE_INTERFACE(ContactStateAccessor, "org.kivteam.ContactStateAccessor/0.2")
Q_DECLARE_INTERFACE(KivAccountController, "org.kivteam.KivAccountController/0.1")
Q_DECLARE_INTERFACE(EventCreator, "org.kivteam.EventCreator/0.1")
Q_DECLARE_INTERFACE(ContactInfoAccessor, "org.kivteam.ContactInfoAccessor/0.1")
Q_DECLARE_INTERFACE(SoundAccessor, "org.kivteam.SoundAccessor/0.1")
Q_DECLARE_INTERFACE(PluginAccessor, "org.kivteam.PluginAccessor/0.1")
Q_DECLARE_INTERFACE(WebkitAccessor, "org.kivteam.WebkitAccessor/0.1")
Q_DECLARE_INTERFACE(KivMediaAccessor, "org.kivteam.KivMediaAccessor/0.1")
