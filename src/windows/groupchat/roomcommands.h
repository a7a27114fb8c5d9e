#pragma once

#include "mcmdsimplesite.h"
#include "minicmd.h"
#include "tabcompletion.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

class ChatEdit;
class GCMainDlg;
class MCmdManager;
class QLabel;
class Room;
class RoomOccupantsPanel;

// What the user types to a room beside messages: the command prompt and the room's
// commands ("kick bob noisy"), the same typed the way other programs take them
// ("/kick bob noisy"), the old "/clear" and "/nick", the nick prompt, nick completion on
// Tab, nick insertion in the editor, and the answers to version and idle queries.
class RoomCommands : public QObject, public MCmdProviderIface {
    Q_OBJECT

public:
    class TabCompletionMUC;

    // The prompt label shows the open prompt; the occupants give the nicks and carry out
    // kicks and bans.
    RoomCommands(GCMainDlg *window, Room *room, RoomOccupantsPanel *occupants, QLabel *prompt);
    ~RoomCommands() override;

    static QString commandStateName();
    static QString nickStateName();

    // The editor the prompt and the completion work in, when the window makes a new one.
    void setEditor(ChatEdit *edit);
    bool isPromptOpen() const { return site.isOpen(); }
    // A line of the open prompt; a line it cannot parse is told.
    void runPromptLine(const QString &text);
    // "/clear" and "/nick NICK" as typed; false for any other text.
    bool runSlashCommand(const QString &text);
    // A command typed in the editor the way other programs take them; false for a text
    // that goes to the room as it is.
    bool runTypedCommand(const QString &text);
    // The Tab key in the editor, and any other key.
    void completeNick();
    void resetCompletion();

    bool handleCommand(
        MCmdStateIface *state, const QStringList &command, MCmdStateIface *&nextState, QStringList &preset) override;
    QStringList suggestCommands(
        MCmdStateIface *state, const QString &partial, const QStringList &command, int wordIndex) override;
    void managerDestroyed(MCmdManagerIface *) override { }

public slots:
    void doMiniCmd();
    void doNick();
    bool NickComplete(const QStringList &words);
    // A nick from the occupant list, addressed at the start of the text, else inserted.
    void insertNick(const QString &nick);
    // A nick clicked in the log: addressed in an empty editor, mentioned within.
    void insertClickedNick(const QString &nick);
    void version_finished();
    void lastactivity_finished();
    void doSPing();

private:
    // The subject of the default language changes; those of the other languages go out as
    // they are, or the room would drop them.
    void setDefaultTopic(const QString &text);
    ChatEdit *editor() const;

    GCMainDlg *window;
    QPointer<Room> room;
    RoomOccupantsPanel *occupants;
    MCmdSimpleSite site;
    MCmdManager *manager;
    TabCompletionMUC *tabCompletion;
    QString nickSeparator = QStringLiteral(":");
};

// Completes occupant nicks on Tab, and command words while the command prompt is open.
class RoomCommands::TabCompletionMUC : public TabCompletion {
    Q_OBJECT

public:
    explicit TabCompletionMUC(RoomCommands *commands);

protected:
    QString wordBeforeCursor(const QString &text, int position, int &start, int &end) override;
    QStringList matchingCandidates() override;
    QStringList allCandidates(QString &suggestion) override;

private:
    RoomCommands *commands;
    QStringList candidates;
    QString separator = QStringLiteral(":");
};
