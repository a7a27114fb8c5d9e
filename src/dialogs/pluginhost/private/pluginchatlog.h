#pragma once

#include "interfaces/servicehosts.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

class PluginManager;

// What a plug-in may do in the chat log: add script filters over the messages and run a
// script in a log's page; the plain build's log has no page, so nothing runs there.
class PluginChatLog : public QObject, public WebkitAccessingHost {
    Q_OBJECT
    Q_INTERFACES(WebkitAccessingHost)

public:
    explicit PluginChatLog(PluginManager *manager);

    // Takes the plug-in's filters out of the chat views: their code is going.
    void forgetScripts();

    int chatViewKind() override;
    QString addChatViewScriptFilter(const QString &js, int priority) override;
    void removeChatViewScriptFilter(const QString &id) override;
    void runChatViewScript(QWidget *log, const QString &js) override;

private:
    PluginManager *manager_;
    QStringList scriptFilterIds_;
};
