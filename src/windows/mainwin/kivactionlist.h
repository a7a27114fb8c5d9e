#pragma once

#include "actionlist.h"

class KivContactList;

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

    explicit KivActionList(KivContactList *contactList);
    ~KivActionList() override;

    class Private;

private:
    Private *d;
};
