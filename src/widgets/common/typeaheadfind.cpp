/*
 * Searches while the user types, through one of two back ends: a text edit driven directly by its
 * cursor, or a widget that searches by itself and answers through a callback. The constructor
 * chooses between them once, and a null text edit selects the second way everywhere else. Typing
 * enters through textChanged, the two actions through findNext and findPrevious; they share the
 * last searched text and show the outcome as the colour of the input field.
 */
#include "typeaheadfind.h"

#include "iconaction.h"
#include "shortcutmanager.h"
#include "textsearchable.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <QtCore/QPointer>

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

// The text edit behind a widget: the edit itself, the edit whose viewport the widget is, or
// the edit inside a frame that holds one.
QTextEdit *textEditBehind(QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (auto *edit = qobject_cast<QTextEdit *>(widget))
        return edit;
    if (auto *edit = qobject_cast<QTextEdit *>(widget->parentWidget()); edit && edit->viewport() == widget)
        return edit;
    return widget->findChild<QTextEdit *>();
}

} // namespace

class TypeAheadFindBar::Private {
public:
    // Searches a text edit from its cursor and wraps around once. The first round comes with
    // NoMove; if it finds nothing, the function calls itself with a jump to the start or, going
    // backwards, to the end. That second round reports its result either way, so the recursion
    // ends after one step.
    void find(const QString &searched, QTextDocument::FindFlags flags, QTextCursor::MoveOperation move)
    {
        if (!textEdit) {
            findInSearchable(searched, flags.testFlag(QTextDocument::FindBackward));
            return;
        }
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

    // The widget searches on its own and wraps around by itself.
    void findInSearchable(const QString &searched, bool backward)
    {
        if (!searchable || !searchedWidget)
            return;
        // The answer may arrive after the bar is gone. The guarded pointer is tested first, so
        // members are read only while the field still exists.
        QPointer<QLineEdit> field = lineEdit;
        // Numbers the searches: if "ab" was request 1 and "abc" request 2, the answer to 1 no
        // longer equals the counter and is dropped.
        const int request = ++searchRequest;
        searchable->findText(searched, backward, caseSensitive, [this, field, request](bool found) {
            // A late answer to an older text says nothing about the one now in the field.
            if (field && request == searchRequest)
                showResult(found);
        });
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

    // The last non-empty text. Clearing the field does not reset it, but disables both actions.
    QString text;
    bool caseSensitive = false;
    // Null when the widget does its own searching or when no text edit was found behind it.
    QTextEdit *textEdit = nullptr;
    TextSearchable *searchable = nullptr;
    // Guards the plain pointer above, which refers to the same object: once this is null,
    // searchable must not be used.
    QPointer<QWidget> searchedWidget;
    int searchRequest = 0;
    QLineEdit *lineEdit = nullptr;
    IconAction *previousAction = nullptr;
    IconAction *nextAction = nullptr;
    QCheckBox *caseBox = nullptr;
};

TypeAheadFindBar::TypeAheadFindBar(QWidget *searched, const QString &title, QWidget *parent)
    : QToolBar(title, parent)
    , d(new Private)
{
    // TextSearchable is not a QObject, so the cast has to be a dynamic_cast. A widget that
    // implements it is never searched as a text edit, even if it contains one.
    d->searchable = dynamic_cast<TextSearchable *>(searched);
    d->textEdit = d->searchable ? nullptr : textEditBehind(searched);
    d->searchedWidget = searched;
    setIconSize(QSize(16, 16));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);

    d->lineEdit = new QLineEdit(this);
    d->lineEdit->setMaximumWidth(200);
    d->lineEdit->setToolTip(tr("Search"));
    // textEdited reports changes by the user only, so setting the text from code would not start a
    // search.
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
    // Only remembers the choice; it takes effect with the next search.
    connect(d->caseBox, &QCheckBox::stateChanged, this, [this](int state) { d->caseSensitive = state == Qt::Checked; });
    addWidget(d->caseBox);

    addWidget(new StretchWidget(this));
    // Needs both actions to exist already.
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
    // With the old text selected, typing replaces it.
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
        d->lineEdit->setStyleSheet(QString());
        if (!d->textEdit) {
            // An empty search clears the marks of the last one.
            if (d->searchable && d->searchedWidget) {
                // Makes a pending answer to the previous text outdated, so it cannot colour the
                // field that is now empty.
                ++d->searchRequest;
                d->searchable->findText(QString(), false, d->caseSensitive, [](bool) {});
            }
            return;
        }
        // Dropping the selection removes the mark of the last match; the cursor stays where it
        // was.
        QTextCursor cursor = d->textEdit->textCursor();
        cursor.clearSelection();
        d->textEdit->setTextCursor(cursor);
        return;
    }
    d->previousAction->setEnabled(true);
    d->nextAction->setEnabled(true);
    d->text = text;
    if (!d->textEdit) {
        d->findInSearchable(text, false);
        return;
    }
    // From the start of the current match, so it grows in place as the user types.
    QTextCursor cursor = d->textEdit->textCursor();
    // If "ab" was found at 10 to 12, the search for "abc" starts at 10 again and can match in the
    // same place. Starting from 12 would skip it.
    cursor.setPosition(cursor.selectionStart());
    d->textEdit->setTextCursor(cursor);
    d->find(d->text, d->caseFlag(), QTextCursor::NoMove);
}

void TypeAheadFindBar::findNext()
{
    // The match found last is still selected and the search starts at the end of the selection, so
    // it moves on to the next one.
    d->find(d->text, d->caseFlag(), QTextCursor::NoMove);
}

void TypeAheadFindBar::findPrevious()
{
    if (!d->textEdit) {
        d->findInSearchable(d->text, true);
        return;
    }
    QTextCursor cursor = d->textEdit->textCursor();
    // Going backwards has to begin ahead of the current match, so the selection is collapsed to
    // its start. When nothing precedes it, find wraps to the end of the document.
    cursor.setPosition(cursor.selectionStart());
    cursor.movePosition(QTextCursor::Left);
    d->textEdit->setTextCursor(cursor);
    d->find(d->text, d->caseFlag() | QTextDocument::FindBackward, QTextCursor::NoMove);
}
