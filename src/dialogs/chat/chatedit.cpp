/*
 * Runs the message editor except for its audio recording: sent-text history, correction of the
 * last message, quoting, paste and drop, the spelling menu and the export to XHTML. Option changes
 * arrive in optionsChanged, which the constructor also calls for the stored values. The history
 * methods share history, historyIndex, typedText and correctionId; an index equal to the history's
 * size means that the user's own draft is showing. Signal connections belong to a single document,
 * so a replacement comes in through adoptDocument, which connects it again.
 */
#include "chatedit.h"

#include "capitalletterscontroller.h"
#include "htmlelement.h"
#include "htmltextcontroller.h"
#include "kivoptions.h"
#include "shortcutmanager.h"
#include "spellchecker.h"
#include "spellhighlighter.h"

#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtXml/QDomDocument>

namespace {

const int maxHistorySize = 50;
const QString spellCheckOption = QStringLiteral("options.ui.spell-check.enabled");
const QString autoCapitalizeOption = QStringLiteral("options.ui.chat.auto-capitalize");
const QString audioMessageOption = QStringLiteral("options.media.audio-message");
const QString xhtmlNamespace = QStringLiteral("http://www.w3.org/1999/xhtml");

bool isDigitsOnly(const QString &word)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    return digits.match(word).hasMatch();
}

} // namespace

ChatEdit::ChatEdit(QWidget *parent)
    : QTextEdit(parent)
{
    // Both controllers must exist before connectDocument, which connects the document to
    // capsController. There is no record button yet, so its margin connection is made later by
    // addRecordButton.
    htmlController = new HTMLTextController(this);
    capsController = new CapitalLettersController(this);
    ChatEdit::connectDocument();

    setWordWrapMode(QTextOption::WordWrap);
    setAcceptRichText(false);
    setReadOnly(false);
    setUndoRedoEnabled(true);
    setMinimumHeight(48);

    setCheckSpelling(checkSpellingGloballyEnabled());
    connect(KivOptions::instance(), &OptionsTree::optionChanged, this, &ChatEdit::optionsChanged);
    // Dictionaries loaded or unloaded in the options take effect in open editors at once.
    connect(SpellChecker::instance(), &SpellChecker::languagesChanged, this, [this] {
        setCheckSpelling(checkSpellingGloballyEnabled());
        if (spellHighlighter)
            spellHighlighter->rehighlight();
        viewport()->update();
    });

    actShowMessagePrev = addHistoryAction(QStringLiteral("chat.show-messagePrev"), &ChatEdit::showHistoryMessagePrev);
    actShowMessageNext = addHistoryAction(QStringLiteral("chat.show-messageNext"), &ChatEdit::showHistoryMessageNext);
    actShowMessageFirst
        = addHistoryAction(QStringLiteral("chat.show-messageFirst"), &ChatEdit::showHistoryMessageFirst);
    actShowMessageLast = addHistoryAction(QStringLiteral("chat.show-messageLast"), &ChatEdit::showHistoryMessageLast);
    actChangeCase = new QAction(this);
    actChangeCase->setShortcuts(ShortcutManager::instance()->shortcuts(QStringLiteral("chat.change-case")));
    connect(actChangeCase, &QAction::triggered, capsController, &CapitalLettersController::changeCase);
    addAction(actChangeCase);
    actPasteAsQuote = new QAction(tr("Paste as Quotation"), this);
    connect(actPasteAsQuote, &QAction::triggered, this, &ChatEdit::pasteAsQuote);
    addAction(actPasteAsQuote);
    changeActPasteAsQuoteState();
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &ChatEdit::changeActPasteAsQuoteState);

    // The stored values take the same path as later changes. With audio notes on,
    // recordButtonAdded is emitted here, before a caller can connect to it, so the first button
    // has to be fetched with recordButton().
    optionsChanged(spellCheckOption);
    optionsChanged(autoCapitalizeOption);
    optionsChanged(audioMessageOption);
}

ChatEdit::~ChatEdit()
{
    deleteRecorder();
    delete htmlController;
    delete capsController;
}

void ChatEdit::connectDocument()
{
    // These connections hang on the document, not on the editor, so each new document needs them
    // again. UniqueConnection keeps a repeated call from connecting twice.
    connect(document(), &QTextDocument::contentsChange, capsController, &CapitalLettersController::textChanged,
        Qt::UniqueConnection);
    if (recordButton_)
        connect(document(), &QTextDocument::contentsChanged, this, &ChatEdit::setRigthMargin, Qt::UniqueConnection);
}

void ChatEdit::adoptDocument(QTextDocument *newDocument, const QTextCursor &cursor)
{
    newDocument->setParent(this);
    setDocument(newDocument);
    setTextCursor(cursor);
    connectDocument();
}

QAction *ChatEdit::addHistoryAction(const QString &shortcutName, void (ChatEdit::*slot)())
{
    auto *action = new QAction(this);
    action->setShortcuts(ShortcutManager::instance()->shortcuts(shortcutName));
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
}

bool ChatEdit::checkSpellingGloballyEnabled()
{
    return SpellChecker::instance()->available() && KivOptions::instance()->getOption(spellCheckOption, true).toBool();
}

void ChatEdit::setCheckSpelling(bool enabled)
{
    // Adding or removing the highlighter can touch the document's formats. With its signals
    // blocked, capsController does not take that for an edit.
    const QSignalBlocker blocker(document());
    spellChecking = enabled;
    if (enabled && !spellHighlighter) {
        spellHighlighter = new SpellHighlighter(document());
    } else if (!enabled && spellHighlighter) {
        delete spellHighlighter;
        spellHighlighter = nullptr;
    }
}

void ChatEdit::setDialog(QWidget *owner)
{
    dialog = owner;
}

void ChatEdit::setFont(const QFont &font)
{
    QTextEdit::setFont(font);
    htmlController->setFont(font);
}

void ChatEdit::updateCorrectionState()
{
    // Style sheets can select on this property, but Qt does not apply their rules again when a
    // dynamic property changes; unpolish and polish force it.
    setProperty("correction", !correctionId.isEmpty());
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void ChatEdit::optionsChanged(const QString &option)
{
    if (option == spellCheckOption)
        setCheckSpelling(checkSpellingGloballyEnabled());
    else if (option == autoCapitalizeOption)
        capsController->setEnabled(KivOptions::instance()->getOption(autoCapitalizeOption, false).toBool());
    else if (option == audioMessageOption) {
        const bool on = KivOptions::instance()->getOption(audioMessageOption, true).toBool();
        if (on && !recordButton_)
            addRecordButton();
        else if (!on && recordButton_)
            removeRecordButton();
    }
}

bool ChatEdit::event(QEvent *event)
{
    // Shortcuts of the window and the application win over the editor's own keys.
    if (event->type() == QEvent::ShortcutOverride)
        return false;
    switch (event->type()) {
    case QEvent::PaletteChange:
        // While correcting, the window's style colours the editor; the button keeps its look.
        if (correctionId.isEmpty())
            updateRecordButtonIcon();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        // Nobody records who is not at this window.
        if (recording || countdownTimer)
            stopRecording();
        break;
    default:
        break;
    }
    return QTextEdit::event(event);
}

void ChatEdit::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+U empties the editor. clear() drops the undo history as well, so undo cannot bring the
    // text back.
    if (event->key() == Qt::Key_U && (event->modifiers() & Qt::ControlModifier)) {
        clear();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool ChatEdit::focusNextPrevChild(bool next)
{
    // Skips QTextEdit's version, which keeps Tab for the text while the editor is editable; here
    // Tab moves the focus on.
    return QWidget::focusNextPrevChild(next);
}

QSize ChatEdit::sizeHint() const
{
    return minimumSizeHint();
}

void ChatEdit::appendMessageHistory(const QString &text)
{
    if (text.simplified().isEmpty())
        return;
    if (typedText == text)
        typedText.clear();
    // Removing an equal entry first moves a repeated text to the end and frees its place: of 50
    // entries 49 remain, and no other one is lost. Without a repeat, the oldest makes room.
    history.removeAll(text);
    if (history.size() >= maxHistorySize)
        history.removeFirst();
    history.append(text);
    historyIndex = int(history.size());
}

void ChatEdit::clearMessageHistory()
{
    history.clear();
    historyIndex = 0;
}

void ChatEdit::showHistoryEntry(const QString &text)
{
    setPlainText(text);
    moveCursor(QTextCursor::End);
    updateCorrectionState();
}

// Steps back through the history, with an extra stop at the newest entry. With three entries and a
// lastMessageId, the first call goes from index 3 to 2 and shows the newest as a correction; the
// second stays at 2 and shows it as a new message; the third reaches 1. Without a lastMessageId
// the second call goes straight to 1.
void ChatEdit::showHistoryMessagePrev()
{
    if (history.isEmpty() || (historyIndex <= 0 && correctionId.isEmpty()))
        return;
    const int size = int(history.size());
    if (historyIndex == size) {
        typedText = toPlainText();
        correctionId = lastMessageId;
    }
    if (historyIndex == size - 1 && !correctionId.isEmpty()) {
        correctionId.clear();
        // Cancels the decrement below, so the same entry is shown again, now without the
        // correction.
        ++historyIndex;
    }
    --historyIndex;
    showHistoryEntry(history.at(historyIndex));
}

void ChatEdit::showHistoryMessageNext()
{
    correctionId.clear();
    if (history.isEmpty())
        return;
    const int size = int(history.size());
    // Moves towards the newest entry and from there to the saved draft. At the draft neither
    // branch runs, so text typed there stays.
    if (historyIndex + 1 < size) {
        ++historyIndex;
        showHistoryEntry(history.at(historyIndex));
    } else if (historyIndex != size) {
        historyIndex = size;
        showHistoryEntry(typedText);
    }
}

void ChatEdit::showHistoryMessageFirst()
{
    correctionId.clear();
    if (history.isEmpty())
        return;
    // Goes to the newest end: the saved draft if there is one, otherwise the last entry of the
    // history.
    if (typedText.isEmpty()) {
        historyIndex = int(history.size()) - 1;
        showHistoryEntry(history.last());
    } else {
        historyIndex = int(history.size());
        showHistoryEntry(typedText);
    }
}

void ChatEdit::showHistoryMessageLast()
{
    correctionId.clear();
    if (history.isEmpty())
        return;
    historyIndex = 0;
    showHistoryEntry(history.first());
}

void ChatEdit::startCorrection(const QString &messageId, const QString &text)
{
    correctionId = messageId;
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

void ChatEdit::doHTMLTextMenu()
{
    htmlController->doMenu();
}

void ChatEdit::setCssString(const QString &css)
{
    htmlController->cssString = css;
}

void ChatEdit::insertAsQuote(const QString &text)
{
    const int position = textCursor().position();
    QString prefix = toPlainText();
    if (position > 0)
        prefix.truncate(position - 1);
    prefix = prefix.mid(prefix.lastIndexOf(QLatin1Char('\n')) + 1);

    // Each line gets its own mark: the lines a and b become "> a" and "> b", and the break added
    // at the end puts the caret on a fresh line.
    QString quote = QStringLiteral("> ") + QString(text).replace(QLatin1Char('\n'), QLatin1String("\n> "));
    // Quotes in a row stay together: if "> x" and a line break precede the caret, prefix is "> x"
    // and no further break is added.
    if (!prefix.isEmpty() && !prefix.startsWith(QLatin1Char('>')))
        quote.prepend(QLatin1Char('\n'));
    quote.append(QLatin1Char('\n'));
    insertPlainText(quote);
    setFocus();
}

void ChatEdit::changeActPasteAsQuoteState()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    actPasteAsQuote->setEnabled(data && data->hasText());
}

void ChatEdit::pasteAsQuote()
{
    insertAsQuote(QGuiApplication::clipboard()->text());
}

bool ChatEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // With rich text off, the base class accepts only text. Files and images must be let in here,
    // or pasting or dropping them would never reach insertFromMimeData.
    return source->hasText() || source->hasHtml() || source->hasUrls() || source->hasImage()
        || QTextEdit::canInsertFromMimeData(source);
}

void ChatEdit::insertFromMimeData(const QMimeData *source)
{
    if (source->hasImage() || source->hasUrls()) {
        bool localFile = false;
        for (const QUrl &url : source->urls())
            localFile = localFile || url.isLocalFile();
        // Content without text goes to the window for sharing. A local file is shared even when
        // its path comes along as text, whereas a web link or an image that brings text is
        // inserted as that text.
        if (!source->hasText() || localFile) {
            emit fileSharingRequested(source);
            return;
        }
        QString text = source->text();
        if (text.isEmpty())
            text = QString::fromLocal8Bit(source->data(QStringLiteral("text/plain")));
        insertPlainText(text);
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

// Finds the word afresh from the stored click point, so the result holds only while the text under
// that point has not changed or scrolled. The selection is empty where there is no word.
QTextCursor ChatEdit::wordUnderClickPoint() const
{
    QTextCursor cursor = cursorForPosition(lastClickPoint);
    cursor.movePosition(QTextCursor::StartOfWord, QTextCursor::MoveAnchor);
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    return cursor;
}

void ChatEdit::contextMenuEvent(QContextMenuEvent *event)
{
    lastClickPoint = event->pos();
    SpellChecker *checker = SpellChecker::instance();
    if (spellChecking && !textCursor().hasSelection() && checker->available()) {
        const QString word = wordUnderClickPoint().selectedText();
        if (!word.isEmpty() && !isDigitsOnly(word) && !checker->isCorrect(word)) {
            const QStringList suggestions = checker->suggestions(word);
            if (!suggestions.isEmpty() || checker->writable()) {
                QMenu menu;
                for (const QString &suggestion : suggestions)
                    menu.addAction(suggestion, this, &ChatEdit::applySuggestion);
                if (!suggestions.isEmpty())
                    menu.addSeparator();
                if (checker->writable())
                    menu.addAction(tr("Add to dictionary"), this, &ChatEdit::addToDictionary);
                menu.exec(QCursor::pos());
                event->accept();
                return;
            }
        }
    }
    // The caller owns the standard menu and has to delete it; actPasteAsQuote belongs to the
    // editor and outlives it.
    QMenu *menu = createStandardContextMenu(event->pos());
    menu->addAction(actPasteAsQuote);
    menu->exec(event->globalPos());
    delete menu;
}

void ChatEdit::applySuggestion()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString suggestion = action->text();
    const int caret = textCursor().position();
    QTextCursor cursor = wordUnderClickPoint();
    const int replaced = int(cursor.selectedText().size());
    cursor.insertText(suggestion);
    QTextCursor caretCursor = textCursor();
    // Keeps a caret behind the word at the same text: replacing the 4 letters of "helo" by the 5
    // of "hello" moves it from 10 to 11. The last valid position is characterCount() - 1, as Qt
    // counts the final paragraph separator.
    caretCursor.setPosition(qBound(0, caret + int(suggestion.size()) - replaced, document()->characterCount() - 1));
    setTextCursor(caretCursor);
}

void ChatEdit::addToDictionary()
{
    const QTextCursor word = wordUnderClickPoint();
    SpellChecker::instance()->add(word.selectedText());
    QTextCursor caret = textCursor();
    caret.clearSelection();
    setTextCursor(caret);
    if (spellHighlighter)
        spellHighlighter->rehighlight();
}

// The result gets no body when the text has no formatting or Qt's HTML cannot be parsed, so
// callers must expect one without.
XMPP::HTMLElement ChatEdit::toXhtmlBody() const
{
    XMPP::HTMLElement holder;
    const QString html = toHtml();
    const int from = int(html.indexOf(QLatin1String("<body")));
    const int to = int(html.lastIndexOf(QLatin1String("</body>")));
    if (from < 0 || to < 0 || to < from)
        return holder;
    QDomDocument document;
    if (!document.setContent(html.mid(from, to - from + 7)))
        return holder;
    const QDomElement body = document.documentElement();
    QDomElement paragraph = body.firstChildElement(QStringLiteral("p"));
    // Qt wraps the paragraphs in a one-cell table once the root frame has a format of its own, as
    // it does after setRigthMargin sets a margin.
    if (paragraph.isNull()) {
        paragraph = body.firstChildElement(QStringLiteral("table"))
                        .firstChildElement(QStringLiteral("tr"))
                        .firstChildElement(QStringLiteral("td"))
                        .firstChildElement(QStringLiteral("p"));
    }

    QDomElement xhtmlBody = document.createElementNS(xhtmlNamespace, QStringLiteral("body"));
    bool formatted = false;
    bool first = true;
    for (; !paragraph.isNull(); paragraph = paragraph.nextSiblingElement(QStringLiteral("p"))) {
        // Each paragraph is one line of the message; without a break between them the
        // lines would run together on the wire.
        if (!first)
            xhtmlBody.appendChild(document.createElement(QStringLiteral("br")));
        first = false;
        const QDomNodeList children = paragraph.childNodes();
        const bool emptyLine = children.size() == 1 && children.at(0).isElement()
            && children.at(0).toElement().tagName() == QLatin1String("br");
        // Qt writes an empty paragraph as a lone br. The break added above already stands for it:
        // the lines a, empty, b give a, br, br, b.
        if (emptyLine)
            continue;
        for (int i = 0; i < children.size(); ++i) {
            const QDomNode child = children.at(i);
            if (child.isElement() && child.toElement().tagName() != QLatin1String("br"))
                formatted = true;
            // Appending the node itself would take it out of the paragraph and shorten the live
            // list during the loop.
            xhtmlBody.appendChild(child.cloneNode(true));
        }
    }
    if (formatted && xhtmlBody.hasChildNodes())
        holder.setBody(xhtmlBody);
    return holder;
}
