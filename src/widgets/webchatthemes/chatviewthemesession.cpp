/*
 * Binds one web view to one theme under a server id: init releases the earlier id and hands over
 * to applyToSession, and the destructor releases the last one.
 */
#include "chatviewthemesession.h"

#include "chatviewcon.h"
#include "chatviewtheme_p.h"

ChatViewThemeSession::ChatViewThemeSession(QObject *parent)
    : QObject(parent)
{
}

ChatViewThemeSession::~ChatViewThemeSession()
{
    if (!id.isEmpty() && ChatViewCon::instance())
        ChatViewCon::instance()->unregisterSessionHandler(id);
}

bool ChatViewThemeSession::init(const Theme &theme)
{
    // The old page's objects point at the old theme until the new page replaces them.
    const Theme previous = sessionTheme;
    if (sessionTheme.isValid() && !id.isEmpty() && ChatViewCon::instance()) {
        ChatViewCon::instance()->unregisterSessionHandler(id);
        id.clear();
    }
    sessionTheme = theme;
    // A null priv or one of another kind casts to null. sessionTheme is already replaced by then,
    // so a failure does not bring the earlier theme back.
    auto *data = dynamic_cast<ChatViewThemePrivate *>(theme.priv());
    if (!data || !ChatViewCon::instance() || !getWebEngineView()) {
        emit themeLoadFailed(tr("The chat theme cannot be shown."));
        return false;
    }
    return data->applyToSession(this);
}

QString ChatViewThemeSession::sessionId() const
{
    return id;
}

Theme ChatViewThemeSession::theme() const
{
    return sessionTheme;
}
