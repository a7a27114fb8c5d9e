#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QObject;
class QWidget;

// How grave a message an account shows is.
enum class AccountMessageKind : int { Information, Warning, Critical };

// What an account shows the user, and the yes-or-no questions it asks on the way. The
// program answers with message boxes (MessageBoxes of the account dialogs) and hands them
// to its accounts through their environment; an account without them shows nothing and
// hears no.
class AccountMessages {
public:
    virtual ~AccountMessages() = default;

    // Queued behind the program's other messages and shown one at a time, without waiting.
    virtual void show(AccountMessageKind kind, const QString &title, const QString &text) = 0;
    // Shown over parent (a window, or none) and closed by the user before it returns.
    virtual void tellNow(AccountMessageKind kind, const QString &title, const QString &text, QWidget *parent) = 0;
    // Asked before it returns: true when the user says yes.
    virtual bool confirmNow(const QString &title, const QString &text) = 0;
    // Shown without waiting, as plain text: what it names may come from a peer. A name,
    // when given, finds the box again.
    virtual void open(AccountMessageKind kind, const QString &title, const QString &text, const QString &name) = 0;
    // Asked without waiting, no as the default: answer hears true for yes, and nothing when
    // context goes first.
    virtual void confirm(const QString &title, const QString &text, QObject *context, std::function<void(bool)> answer)
        = 0;
    // Asked without waiting, one button a choice: answer hears the index of the one taken,
    // or fallback when the box was closed without one; nothing when context goes first.
    virtual void choose(const QString &title, const QString &text, const QStringList &choices, int fallback,
        QObject *context, std::function<void(int)> answer)
        = 0;
};
