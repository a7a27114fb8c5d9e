#pragma once

#include "actionlist.h"

class KivContactList;
class PluginManager;

// The registry of every named user command: main window, chat and group-chat toolbar
// actions, made once and bound to their shortcut options ("options.shortcuts.alist.<name>").
class KivActionList : public MetaActionList {
    Q_OBJECT

public:
    enum ListType {
        ListTypeCommon = 1,
        ListTypeMainWindow = 2,
        ListTypeChat = 8,
        ListTypeGroupchat = 16,
    };

    // The plug-ins, when given, add their chat and room buttons to the "Plugins" lists.
    explicit KivActionList(KivContactList *contactList, PluginManager *plugins = nullptr);
    ~KivActionList() override;

    class Private;

private:
    Private *d;
};
