/*
 * Runs an incremental search over a text edit. The text edit's own cursor is the record of where
 * the search stands: a match is its selection, and each new search starts from there. Typing and
 * the next and previous actions all end in Private::find, which searches once, wraps to the other
 * end when that fails, and colours the field by the final result. The callers differ only in where
 * they put the cursor beforehand and in the direction flag.
 */
#include "typeaheadfind.h"

#include "iconaction.h"
#include "shortcutmanager.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

namespace {

// Keeps the bar's controls on the left.
class StretchWidget : public QWidget {
public:
    explicit StretchWidget(QWidget *parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
};

} // namespace

class TypeAheadFindBar::Private {
public:
    // With NoMove the search starts at the edit's cursor, and a miss calls this again with a jump
    // to the start, or to the end when going backward. That second call has a move, so it reports
    // its result whatever it is and the recursion stops after one level.
    void find(const QString &searched, QTextDocument::FindFlags flags, QTextCursor::MoveOperation move)
    {
        if (move != QTextCursor::NoMove) {
            QTextCursor cursor = textEdit->textCursor();
            cursor.movePosition(move);
            textEdit->setTextCursor(cursor);
        }
        const bool found = textEdit->find(searched, flags);
        if (found || move != QTextCursor::NoMove) {
            showResult(found);
            return;
        }
        find(searched, flags, flags.testFlag(QTextDocument::FindBackward) ? QTextCursor::End : QTextCursor::Start);
    }

    void showResult(bool found)
    {
        lineEdit->setStyleSheet(
            found ? QString() : QStringLiteral("QLineEdit { background: #ff6666; color: #ffffff }"));
    }

    QTextDocument::FindFlags caseFlag() const
    {
        return caseSensitive ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
    }

    QString text;
    bool caseSensitive = false;
    QTextEdit *textEdit = nullptr;
    QLineEdit *lineEdit = nullptr;
    IconAction *previousAction = nullptr;
    IconAction *nextAction = nullptr;
    QCheckBox *caseBox = nullptr;
};

TypeAheadFindBar::TypeAheadFindBar(QTextEdit *textEdit, const QString &title, QWidget *parent)
    : QToolBar(title, parent)
    , d(new Private)
{
    d->textEdit = textEdit;
    setIconSize(QSize(16, 16));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);

    d->lineEdit = new QLineEdit(this);
    d->lineEdit->setMaximumWidth(200);
    d->lineEdit->setToolTip(tr("Search"));
    // textEdited fires for the user's typing only, so setting the field's text from code would
    // start no search.
    connect(d->lineEdit, &QLineEdit::textEdited, this, &TypeAheadFindBar::textChanged);
    addWidget(d->lineEdit);

    d->previousAction = new IconAction(
        tr("Find previous"), QStringLiteral("kiv/arrowUp"), QString(), QKeySequence(), this, QString());
    d->previousAction->setEnabled(false);
    d->previousAction->setToolTip(tr("Find previous"));
    connect(d->previousAction, &QAction::triggered, this, &TypeAheadFindBar::findPrevious);
    addAction(d->previousAction);

    d->nextAction
        = new IconAction(tr("Find next"), QStringLiteral("kiv/arrowDown"), QString(), QKeySequence(), this, QString());
    d->nextAction->setEnabled(false);
    d->nextAction->setToolTip(tr("Find next"));
    connect(d->nextAction, &QAction::triggered, this, &TypeAheadFindBar::findNext);
    addAction(d->nextAction);

    d->caseBox = new QCheckBox(tr("&Case sensitive"), this);
    // Stores the flag without searching again: the new case rule counts from the next search.
    connect(d->caseBox, &QCheckBox::stateChanged, this, [this](int state) { d->caseSensitive = state == Qt::Checked; });
    addWidget(d->caseBox);

    addWidget(new StretchWidget(this));
    // Both actions must exist by now, since this sets shortcuts on them.
    optionsUpdate();
    hide();
}

TypeAheadFindBar::~TypeAheadFindBar()
{
    delete d;
}

void TypeAheadFindBar::open()
{
    show();
    d->lineEdit->setFocus(Qt::OtherFocusReason);
    // With the old text selected, the first key typed replaces it.
    d->lineEdit->selectAll();
    emit visibilityChanged(true);
}

void TypeAheadFindBar::close()
{
    hide();
    emit visibilityChanged(false);
}

void TypeAheadFindBar::toggleVisibility()
{
    if (isVisible())
        close();
    else
        open();
}

void TypeAheadFindBar::optionsUpdate()
{
    d->previousAction->setShortcuts(ShortcutManager::instance()->shortcuts(QStringLiteral("chat.find-prev")));
    d->nextAction->setShortcuts(ShortcutManager::instance()->shortcuts(QStringLiteral("chat.find-next")));
}

void TypeAheadFindBar::textChanged(const QString &text)
{
    if (text.isEmpty()) {
        d->previousAction->setEnabled(false);
        d->nextAction->setEnabled(false);
        // Dropping the selection takes the last match's highlight away and leaves the cursor where
        // it was.
        QTextCursor cursor = d->textEdit->textCursor();
        cursor.clearSelection();
        d->textEdit->setTextCursor(cursor);
        d->lineEdit->setStyleSheet(QString());
        return;
    }
    d->previousAction->setEnabled(true);
    d->nextAction->setEnabled(true);
    // From the start of the current match, so it grows in place as the user types.
    QTextCursor cursor = d->textEdit->textCursor();
    // With "he" found at 10 to 12, typing an "l" searches again from 10 and finds "hel" at the
    // same place; from 12 it would be skipped.
    cursor.setPosition(cursor.selectionStart());
    d->textEdit->setTextCursor(cursor);
    d->text = text;
    d->find(d->text, d->caseFlag(), QTextCursor::NoMove);
}

void TypeAheadFindBar::findNext()
{
    // The cursor still has the last match selected, and a forward search starts after a selection,
    // so this moves on to the following match.
    d->find(d->text, d->caseFlag(), QTextCursor::NoMove);
}

void TypeAheadFindBar::findPrevious()
{
    QTextCursor cursor = d->textEdit->textCursor();
    cursor.setPosition(cursor.selectionStart());
    cursor.movePosition(QTextCursor::Left);
    d->textEdit->setTextCursor(cursor);
    d->find(d->text, d->caseFlag() | QTextDocument::FindBackward, QTextCursor::NoMove);
}
