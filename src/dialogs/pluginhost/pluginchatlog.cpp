// What a plug-in may do in the chat log: script filters over the messages and scripts run
// in a log's page, in the web-engine program only.

#include "pluginchatlog.h"

#include "pluginmanager.h"
#include "programinfo.h"
#include "scriptablechatlog.h"

#include <QtWidgets/QWidget>

PluginChatLog::PluginChatLog(PluginManager *manager)
    : manager_(manager)
{
}

void PluginChatLog::forgetScripts()
{
    const QStringList scripts = scriptFilterIds_;
    for (const QString &id : scripts)
        manager_->removeChatViewScriptFilter(id);
    scriptFilterIds_.clear();
}

int PluginChatLog::chatViewKind()
{
    return ProgramInfo::isWebEngineBuild() ? 2 : 0;
}

QString PluginChatLog::addChatViewScriptFilter(const QString &js, int priority)
{
    const QString id = manager_->addChatViewScriptFilter(js, priority);
    scriptFilterIds_.append(id);
    return id;
}

void PluginChatLog::removeChatViewScriptFilter(const QString &id)
{
    scriptFilterIds_.removeAll(id);
    manager_->removeChatViewScriptFilter(id);
}

void PluginChatLog::runChatViewScript(QWidget *log, const QString &js)
{
    // The plain build's view has no page to run anything in.
    if (!log || !ProgramInfo::isWebEngineBuild())
        return;
    ScriptableChatLog *view = qobject_cast<ScriptableChatLog *>(log);
    if (!view) {
        const QList<QWidget *> named = log->findChildren<QWidget *>(QStringLiteral("log"));
        for (QWidget *candidate : named) {
            view = qobject_cast<ScriptableChatLog *>(candidate);
            if (view)
                break;
        }
    }
    if (view)
        view->queueScript(js);
}
