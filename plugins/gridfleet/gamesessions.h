#pragma once

#include "invitedialog.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtXml/QDomElement>

class GameSessionList;
class PluginWindow;
class QDialog;
class QTimer;

// One battleship game with one peer over "games:board" IQs: invitation, covered boards,
// turns and the final exchange of the uncovered boards.
class GameSession : public QObject {
    Q_OBJECT

public:
    enum Stage { StageNew, StageInvitation, StageShips, StageGame, StageFinalCheck, StageOver };
    enum Status {
        SessionReady,
        SessionStopped,
        SessionWaitInvitation,
        SessionWaitBoardAccept,
        SessionWaitTurnResult,
        SessionWaitOpponentTurn
    };

    GameSession(GameSessionList *list, int account, const QString &jid, bool first, const QString &gameId);
    ~GameSession() override;

    int account() const { return acc; }
    QString jid() const { return peer; }
    QString gameId() const { return id; }
    QString lastIqId() const { return lastId; }
    int stage() const { return stg; }
    int status() const { return st; }
    PluginWindow *window() const { return wnd; }
    QDialog *dialog() const { return dlg; }

    void executeNextAction();
    void showInviteDialog(const QStringList &resources, const InviteHints &hints = InviteHints());
    void showGameWindow();
    void startGame();
    void sendUncoveredBoard();
    void sendResult(const QString &iqId, const QString &payload = QString());
    void processCoveredBoard(const QDomElement &board);
    void processUncoveredBoard(const QDomElement &board);
    void processTurn(const QDomElement &turn);
    bool processTurnResult(const QDomElement &iq);

    // The list's entry points into a session.
    void handleRequest(const QDomElement &iq, const QDomElement &payload);
    void handleAnswer(const QDomElement &iq);
    // The idle time after which a session without dialog or window goes.
    static void setIdleInterval(int ms);
    // How long the own invitation waits for its answer before the user is told.
    static void setInvitationTimeout(int ms);
    static int invitationTimeout();

signals:
    void sendStanza(int account, QString stanza);
    void doPopup(QString text);
    void playSound(QString key);
    void doInviteEvent(int account, QString jid, QString text, QObject *receiver, const char *slot);
    // The own invitation ended without a game: refused, answered with an error, or not
    // answered in time. The text says so to the user.
    void invitationFailed(int account, QString jid, QString text);

public slots:
    void sendInvite(const QString &jid, bool first);
    void acceptInvitation();
    void rejectInvitation();
    void showInvitationDialog();
    void boardEvent(const QString &data);
    void endSession();
    void timeout();

private:
    void sendSet(const QString &body, int minStep, int spread);
    void invitationUnanswered();
    QString refusalText(const QDomElement &iq) const;
    QString errorStanza(const QString &iqId) const;
    QString esc(const QString &text) const;

    GameSessionList *list;
    int stg = StageNew;
    int st = SessionReady;
    int acc;
    QString peer;
    bool first;
    QString id;
    QString lastId;
    QDateTime lastActivity;
    QPointer<QTimer> timer;
    QPointer<QTimer> answerTimer;
    QPointer<QDialog> dlg;
    QPointer<PluginWindow> wnd;
    bool myBoardAccepted = false;
    bool opponentBoardChecked = false;
    QString shotResult;
    QString shotSeed;
    QString statusWord;
    bool turnHadShot = false;
};

class GameSessionList : public QObject {
    Q_OBJECT

public:
    static GameSessionList *instance();
    static void reset();
    ~GameSessionList() override;

    void invite(
        int account, const QString &jid, const QStringList &resources, const InviteHints &hints = InviteHints());
    bool processIncomingIqStanza(
        int account, const QDomElement &iq, const QString &accountStatus, bool fromRoomOccupant);
    GameSession *createSession(int account, const QString &jid, bool first, const QString &id);
    GameSession *findSession(int account, const QString &jid, const QString &id) const;
    GameSession *findSessionByIqId(int account, const QString &jid, const QString &iqId) const;
    QList<GameSession *> sessions() const { return list.values(); }

    // Advances the request counter by min..min+spread-1 and gives the new request id.
    QString nextRequestId(int minStep, int spread);
    void rekey(GameSession *session);
    void remove(GameSession *session);
    static QString errorStanza(const QString &to, const QString &iqId);
    static QString escape(const QString &text);

signals:
    void sendStanza(int account, QString stanza);
    void doPopup(QString text);
    void playSound(QString key);
    void doInviteEvent(int account, QString jid, QString text, QObject *receiver, const char *slot);
    void invitationFailed(int account, QString jid, QString text);

private:
    GameSessionList();
    static QString keyOf(int account, const QString &jid, const QString &id);

    QHash<QString, GameSession *> list;
    quint32 idCounter;
    static GameSessionList *self;
};
