#pragma once

#include "chatview.h"
#include "chatviewitems.h"
#include "theme.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>

class ChatViewJSObject;
class KivThemeProvider;
class QAction;
class QLabel;
class WebView;

class ChatView::Private {
public:
    explicit Private(ChatView *q);

    // Queues one item for the page and delivers what the page can take.
    void enqueue(const QVariantMap &item);
    void flushPendingItems();
    // Sent at once, bypassing the queue; kept for a later page when it changes the chat.
    void emitDirect(const QVariantMap &item, bool keep);
    void remember(const QVariantMap &item);
    // Sends one item: observers see it at once, the page with the others of this turn.
    void send(const QVariantMap &item);
    // Hands the page what this turn sent; first thing before any other call into the page.
    void flushPageBatch();
    // A theme change: what the old page showed goes to the new one first.
    void prepareReplay();
    void queueHooks();
    void showError(const QString &text);
    void applyAutoCopy();
    bool peerInRoster() const;

    ChatView *q;
    // Whose page filters the page runs; none without it.
    QPointer<PluginManager> plugins;
    Theme theme;
    WebView *webView = nullptr;
    QAction *quoteAction = nullptr;
    ChatViewJSObject *jsObject = nullptr;
    QList<QVariantMap> pendingItems;
    // Items sent this turn, not yet in the page.
    QVariantList pageBatch;
    QTimer *pageBatchTimer = nullptr;
    bool sessionReady = false;
    QPointer<QWidget> ownerDialog;
    bool isMucPrivate = false;
    QString name;
    QPointer<KivAccount> account;
    QByteArray remoteAvatarId;
    QByteArray remoteImageId;
    QByteArray localAvatarId;
    QByteArray localImageId;
    QPointer<KivThemeProvider> themeProvider;
    QString ownNick;

    // The bookkeeping of items: isMuc, encryptionEnabled and jid live there.
    ChatViewItems items;
    // Everything delivered since the last "clear", but the script-filter items.
    QList<QVariantMap> deliveredItems;
    QVariantMap hooksItem;
    bool pageApplied = false;
    QLabel *errorLine = nullptr;
    QMetaObject::Connection autoCopy;
};
