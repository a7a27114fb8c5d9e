#pragma once

#include "jid.h"

#include <QtCore/QString>

// A bookmarked room: its name, the nick and password to join with and when to join it
// on its own. The least value the account's joins need.
class ConferenceBookmark {
public:
    enum AutoJoinMode { Never = 0, Always = 1, ThisComputerOnly = 2, ExceptThisComputer = 3 };

    ConferenceBookmark() = default;
    ConferenceBookmark(const QString &name, const XMPP::Jid &jid, int autoJoin, const QString &nick = QString(),
        const QString &password = QString())
        : name_(name)
        , jid_(jid)
        , autoJoin_(autoJoin)
        , nick_(nick)
        , password_(password)
    {
    }

    const QString &name() const { return name_; }
    const XMPP::Jid &jid() const { return jid_; }
    int autoJoin() const { return autoJoin_; }
    void setAutoJoin(int mode) { autoJoin_ = mode; }
    const QString &nick() const { return nick_; }
    const QString &password() const { return password_; }
    bool autoJoinsHere() const { return autoJoin_ == Always || autoJoin_ == ThisComputerOnly; }
    bool isNull() const { return name_.isEmpty() && jid_.full().isEmpty(); }

private:
    QString name_;
    XMPP::Jid jid_;
    int autoJoin_ = Never;
    QString nick_;
    QString password_;
};
