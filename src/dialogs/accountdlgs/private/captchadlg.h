#pragma once

#include "captchachallenge.h"
#include "jid.h"

#include <QtCore/QObject>
#include <QtWidgets/QDialog>

class AccountLabel;
class KivAccount;
class QDialogButtonBox;
class QLabel;
class QTextEdit;
class XDataWidget;

namespace XMPP {
class Message;
}

// Lets the user answer a CAPTCHA challenge; an answer given in time goes back once to
// the challenge's sender.
class CaptchaDlg : public QDialog {
    Q_OBJECT

public:
    CaptchaDlg(QWidget *parent, const XMPP::Jid &from, const QString &body, const XMPP::CaptchaChallenge &challenge,
        KivAccount *account);

    void done(int result) override;

    AccountLabel *lb_ident;
    QLabel *lb_from;
    QTextEdit *te_message;
    XDataWidget *form;
    QDialogButtonBox *buttonBox;

private:
    XMPP::CaptchaChallenge challenge;
    bool answered = false;
};

// Opens the CAPTCHA dialog for the challenges the account hands on that it should
// expect: from a room it is joining or from its own server. Others are dropped.
class CaptchaWatcher : public QObject {
    Q_OBJECT

public:
    explicit CaptchaWatcher(KivAccount *account);

    // Whether a challenge from this sender is one the account asked for.
    bool acceptsChallengeFrom(const XMPP::Jid &from) const;
    // The window the prompt of a challenge of room shows over: the room's window, else the
    // dialog that joins it (which is also set in joinDialog: giving up on the challenge
    // gives up on the join), else a chat with it; null when the account has none open.
    static QWidget *promptWindow(KivAccount *account, const XMPP::Jid &room, QWidget **joinDialog);

signals:
    void dialogOpened(CaptchaDlg *dialog);

public slots:
    // A challenge the account met among its incoming messages, of room; messageReceived()
    // is the same with the prompt over no window.
    void challengeReceived(const XMPP::Jid &room, const XMPP::Message &message);
    void messageReceived(const XMPP::Message &message);

private:
    KivAccount *account;
};
