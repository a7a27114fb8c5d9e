/*
 * Declares the plug-in object behind a chat game: services arrive through the attach calls, peer
 * messages through the incoming filter, and the board window's signals through the public slots.
 * Its fields hold one game, one opponent and at most one open question.
 */
#pragma once

#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "interfaces/pluginfilters.h"
#include "tictactoe.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class ContactInfoAccessingHost;
class QMessageBox;
class StanzaSendingHost;

// Noughts and crosses over plain chat messages whose body starts with
// "noughtsandcrosses"; such messages are hidden from the chat. One game at a time.
class Trigrid : public QObject, public KivPlugin, public EventFilter, public StanzaSender, public ContactInfoAccessor {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.kivora.NoughtsAndCrosses" FILE "trigrid.json")
    Q_INTERFACES(KivPlugin EventFilter StanzaSender ContactInfoAccessor)

public:
    explicit Trigrid(QObject *parent = nullptr);
    ~Trigrid() override;

    // KivPlugin
    QString displayName() const override;
    QWidget *optionsWidget() override;
    bool enable() override;
    bool disable() override;
    void saveOptionsPage() override { }
    void loadOptionsPage() override { }
    QStringList extraFeatures() override { return {}; }

    // EventFilter
    bool onEvent(int account, QDomElement &event) override;
    bool onIncomingMessage(int account, const QString &fromJid, const QString &body, const QString &subject) override;
    bool onOutgoingMessage(
        int account, const QString &toJid, QString &body, const QString &type, QString &subject) override;
    void onAccountLogout(int account) override { Q_UNUSED(account) }

    // StanzaSender
    void attachStanzaHost(StanzaSendingHost *host) override;
    // ContactInfoAccessor: a game offered by someone outside the roster is asked about first.
    void attachContactInfoHost(ContactInfoAccessingHost *host) override;

    TicTacToe *gameWindow() const { return game; }

public slots:
    void stopGame();
    void myTurn(int space);
    void theirTurn(int space);
    void gameOver(TicTacGameBoard::State state);

private:
    void handleCommand(int account, const QString &fromJid, const QString &body, const QString &command);
    void askAboutStranger(int account, const QString &fromJid, const QString &body, const QString &command);
    void startGame(const QString &jid, int account, bool meFirst);
    // Leave value out for a template that has no %2.
    void send(int account, const QString &templateText, const QString &to, const QString &value = QString());

    QPointer<QWidget> optionsPage;
    // Null while no game is on; guarded, so it also turns null if the window is destroyed
    // elsewhere.
    QPointer<TicTacToe> game;
    // The opponent's address exactly as the opening message gave it; it outlasts the game and
    // means something only while game is set.
    QString playingWith;
    // The account the current game runs over, used for moves and the result; -1 until the first
    // game.
    int account = -1;
    bool enabled = false;
    StanzaSendingHost *stanzaSender = nullptr;
    ContactInfoAccessingHost *contactInfo = nullptr;
    // Set while an offer from outside the roster awaits the user's answer.
    QPointer<QMessageBox> strangerQuestion;
};
