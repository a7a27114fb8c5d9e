#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QTextCursor>

class QTextEdit;

// Completes the word before the cursor of a message edit on Tab and cycles through the
// candidates on further presses. Subclasses supply the candidates.
class TabCompletion : public QObject {
    Q_OBJECT

public:
    enum State : quint8 { Idle = 0, FirstPress = 1, SecondPress = 2, Cycling = 3 };

    explicit TabCompletion(QObject *parent = nullptr);

    void setTextEdit(QTextEdit *textEdit);
    QTextEdit *textEdit() const { return textEdit_; }
    void complete();
    State state() const { return state_; }

    virtual void resetState();

    // The longest common prefix, ignoring case, in lower case.
    static QString commonPrefix(const QStringList &list);

protected:
    virtual QString wordBeforeCursor(const QString &text, int position, int &start, int &end);
    virtual QStringList matchingCandidates() = 0;
    virtual QStringList allCandidates(QString &suggestion) = 0;
    virtual void setCompletionHighlight(bool on);

    static void moveCursorTo(QTextCursor &cursor, int position, QTextCursor::MoveMode mode);

    QString word_;
    bool atStart_ = true;
    QColor highlightColor_;

private:
    void replace(const QString &replacement);

    QTextCursor replaceCursor_;
    State state_ = Idle;
    QStringList candidates_;
    int candidateIndex_ = 0;
    QTextEdit *textEdit_ = nullptr;
};
