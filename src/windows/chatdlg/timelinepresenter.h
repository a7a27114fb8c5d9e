#pragma once

#include "jid.h"
#include "message.h"
#include "reference.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <functional>

class ActionList;
class ChatEdit;
class ChatView;
class ChatViewEntry;
class QAction;
class QBoxLayout;
class MetaActionList;
class QMenu;
class QMimeData;
class QToolBar;
class TabbableWidget;
class TypeAheadFindBar;

// What the chat window and the room window do alike with their timeline and editor: the
// line telling that encryption changed, shared media in a shown message, the find bar,
// the tool bar and the plug-ins' actions, the templates menu, reactions and retractions,
// and files shared from the editor or dropped on the window. Each window owns one and
// keeps what it shows; the presenter keeps only the plug-ins' actions it placed.
class TimelinePresenter : public QObject {
    Q_OBJECT

public:
    // Adds the plug-ins' actions to a tool bar or menu: those of one plug-in, or of all
    // for an empty name.
    using PluginFiller = std::function<void(QWidget *target, const QString &shortName)>;
    using ActionLookup = std::function<QAction *(const QString &name)>;
    using Address = std::function<XMPP::Jid()>;

    // type: the kind of message the window sends, chat or groupchat.
    TimelinePresenter(TabbableWidget *window, XMPP::Message::Type type);
    ~TimelinePresenter() override;

    // Who puts the plug-ins' actions on the window's bars; without one, nobody does.
    void setPluginFiller(PluginFiller fill) { fillPlugins = std::move(fill); }

    // Where the window's messages go, and who the user is for the peer; both are asked
    // anew each time, as the window's JID and nick may change.
    void setAddresses(Address peer, Address self);

    // When the shown message's encryption differs from lastWasEncrypted: notes it, tells
    // the view, fills line with the system entry saying so and returns true. The first
    // form reads it from the message, the second is given it (by the conversation's entry).
    static bool noteEncryption(const XMPP::Message &shown, bool &lastWasEncrypted, ChatView *view, ChatViewEntry *line);
    static bool noteEncryption(
        bool encrypted, const QString &protocol, bool &lastWasEncrypted, ChatView *view, ChatViewEntry *line);
    // The files the message shares stand in the entry where their text stood.
    void placeSharedMedia(const XMPP::Message &shown, ChatViewEntry &entry) const;

    // The editor records audio notes only while something takes the window's sharing
    // signal; taken tells whether something does, editor gives the window's editor.
    void watchSharing(const QMetaMethod &signal, std::function<bool()> taken, std::function<ChatEdit *()> editor);
    // What the window's connectNotify and disconnectNotify hear.
    void signalConnectionChanged(const QMetaMethod &signal, bool connected);
    void updateRecordingAvailability();

    // The window's style sheet on the window and on its editor, whose menus are top-level
    // windows out of the window's sheet; nothing where the options set none.
    void applyStyleSheet(const QString &css, ChatEdit *edit) const;

    // Copies into the window's own list the actions of the first registered list of each
    // type, in that order.
    void copyActions(ActionList *own, const MetaActionList *registry, const QList<int> &listTypes) const;

    // The hidden find bar over the view's content, in a row of its own in the layout.
    TypeAheadFindBar *addFindBar(ChatView *view, QWidget *parent, QBoxLayout *layout) const;

    // Fills the tool bar anew from the action names of the options: "separator", a
    // plug-in's name with "-plugin", or an action the lookup knows. The emoticon and
    // template buttons (prefix "icon" and "templates") open their menu at once.
    void fillToolbar(
        QToolBar *toolbar, const QStringList &names, const QString &actionPrefix, const ActionLookup &action);
    // Takes the plug-ins' actions of the last menu fill off; with show, puts all plug-ins'
    // actions at the end of the menu after a separator.
    void fillPluginMenu(QMenu *menu, bool show);

    // The shared templates menu at the cursor, paste-and-send allowed; the editor takes
    // the focus after it.
    void showTemplatesMenu(ChatEdit *edit) const;
    // A chosen template into the editor of the active tab; true when the window sends it
    // at once, as the options say.
    bool insertTemplate(const QString &text, ChatEdit *edit) const;

    // The messages for the view's reactions and retractions, to the peer.
    XMPP::Message reactionMessage(const QString &messageId, const QSet<QString> &reactions) const;
    XMPP::Message retractionMessage(const QString &messageId) const;

    // Dropped, pasted or recorded data, and files the user picks, go to the share dialog;
    // what it publishes comes back through filesShared.
    void shareMimeData(const QMimeData *data);
    void shareFiles();

signals:
    void filesShared(const QList<XMPP::Reference> &references, const QString &body, bool encryptionRequired);

private:
    XMPP::Message addressed() const;

    TabbableWidget *window;
    XMPP::Message::Type type;
    PluginFiller fillPlugins;
    Address peer;
    Address self;
    QMetaMethod sharingSignal;
    std::function<bool()> sharingTaken;
    std::function<ChatEdit *()> editor;
    QList<QPointer<QAction>> toolbarPluginActions;
    QList<QPointer<QAction>> menuPluginActions;
};
