#pragma once

#include "htmlelement.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QTextEdit>

class CapitalLettersController;
class HTMLTextController;
class SpellHighlighter;
class QAction;
class QMimeData;

// The message editor of the chat windows: rich text with the texts sent before, the
// correction of the last message, quoting, files pasted or dropped for sharing, spelling
// suggestions and letter case. The window sends; the editor only holds the text.
class ChatEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit ChatEdit(QWidget *parent);
    ~ChatEdit() override;

    static bool checkSpellingGloballyEnabled();
    void setCheckSpelling(bool enabled);
    bool checkSpelling() const { return spellChecking; }
    void setDialog(QWidget *dialog);
    void setFont(const QFont &font);
    void updateCorrectionState();
    // The audio-note button comes with the recorder; until then there is none to remove.
    void removeRecordButton();
    XMPP::HTMLElement toXhtmlBody() const;
    // Takes over another editor's document with its undo history and formatting.
    void adoptDocument(QTextDocument *document, const QTextCursor &cursor);

    HTMLTextController *formattingController() const { return htmlController; }
    CapitalLettersController *capitalLettersController() const { return capsController; }
    QStringList messageHistory() const { return history; }

    QString lastMessageId;
    QString correctionId;

signals:
    void fileSharingRequested(const QMimeData *data);

public slots:
    void appendMessageHistory(const QString &text);
    void clearMessageHistory();
    void doHTMLTextMenu();
    void setCssString(const QString &css);
    void insertAsQuote(const QString &text);
    void startCorrection(const QString &messageId, const QString &text);
    void applySuggestion();
    void addToDictionary();
    void optionsChanged(const QString &option);
    void showHistoryMessageNext();
    void showHistoryMessagePrev();
    void showHistoryMessageFirst();
    void showHistoryMessageLast();
    void changeActPasteAsQuoteState();
    void pasteAsQuote();
    void setRigthMargin();

protected:
    virtual void connectDocument();
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    QSize sizeHint() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void showHistoryEntry(const QString &text);
    QTextCursor wordUnderClickPoint() const;
    QAction *addHistoryAction(const QString &shortcutName, void (ChatEdit::*slot)());

    QPointer<QWidget> dialog;
    bool spellChecking = false;
    SpellHighlighter *spellHighlighter = nullptr;
    QPoint lastClickPoint;
    QStringList history;
    int historyIndex = 0;
    QAction *actShowMessagePrev = nullptr;
    QAction *actShowMessageNext = nullptr;
    QAction *actShowMessageFirst = nullptr;
    QAction *actShowMessageLast = nullptr;
    QAction *actChangeCase = nullptr;
    QAction *actPasteAsQuote = nullptr;
    QString typedText;
    HTMLTextController *htmlController = nullptr;
    CapitalLettersController *capsController = nullptr;
};
