#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

// A conversation view that can run page script, as the web view does; found on a widget
// by casting, so that code below the chat views can hand it a script.
class ScriptableChatLog {
public:
    virtual ~ScriptableChatLog() = default;

    // Runs the script in the view's page once the page is ready; a view without a page
    // ignores it.
    virtual void queueScript(const QString &script) = 0;
};

Q_DECLARE_INTERFACE(ScriptableChatLog, "im.kivora.ScriptableChatLog/1.0")
