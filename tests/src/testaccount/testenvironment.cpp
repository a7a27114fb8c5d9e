#include "testenvironment.h"

#include "client.h"
#include "commandserverregistry.h"
#include "groupchatwindow.h"
#include "kivprivacymanager.h"
#include "remotecontrol.h"

#include <QtWidgets/QWidget>

void TestEnvironment::addSessionServices(KivAccount *account)
{
    auto *privacy = new KivPrivacyManager(account, account->client()->rootTask());
    account->setPrivacyManager(privacy, privacy);
    auto *remoteControl = new RemoteControl(account, new XMPP::CommandServerRegistry(account->client()));
    remoteControl->setRoomWindowCloser([](GroupChatWindow *window) { window->widget()->close(); });
    QObject::connect(account, &KivAccount::optionsApplied, remoteControl, &RemoteControl::optionsUpdate);
    windows.watchAccount(account);
    for (const AccountWatcher &watcher : std::as_const(accountWatchers))
        watcher(account);
}
