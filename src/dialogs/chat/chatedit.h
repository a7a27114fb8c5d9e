#pragma once

#include "htmlelement.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QTextEdit>

#include <functional>

class AudioNoteRecorder;
class CapitalLettersController;
class HTMLTextController;
class SpellHighlighter;
class QAction;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QTimer;
class QToolButton;

// The message editor of the chat windows: rich text with the texts sent before, the
// correction of the last message, quoting, files pasted or dropped for sharing, spelling
// suggestions, letter case and audio notes recorded while its microphone button is held.
// The window sends; the editor only holds the text.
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
    // Dialogs that use the editor for other text than messages take the button away.
    void removeRecordButton();
    // Null while audio notes are off.
    QToolButton *recordButton() const;
    // Where each recording's recorder comes from; by default the audio input's.
    using RecorderFactory = std::function<AudioNoteRecorder *()>;
    void setRecorderFactory(RecorderFactory factory);
    // The step of the recording countdown, a second in the program.
    void setCountdownInterval(int milliseconds);
    // Whether a recorded note has somewhere to go; without, the button stays disabled and
    // says why. On by default.
    void setRecordingAvailable(bool available);
    bool isRecordingAvailable() const { return recordingAvailable; }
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
    // Each time audio notes are switched on, so that the window can adapt the new button.
    void recordButtonAdded(QToolButton *button);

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
    // The record button's minimum height; 0 without a button.
    int recordButtonHeight() const;

private:
    void addRecordButton();
    void updateRecordButtonIcon();
    void applyRecordingAvailability();
    void showTimeLeft(int seconds);
    void startRecording();
    void stopRecording();
    void recordingTick();
    void recordingFinished(bool success);
    void deleteRecorder();
    int recordIconExtent() const;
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

    QPointer<QHBoxLayout> recordLayout;
    QPointer<QToolButton> recordButton_;
    QPointer<QLabel> overlayLabel;
    QPointer<QTimer> countdownTimer;
    AudioNoteRecorder *recorder = nullptr;
    int timeLeft = 120000;
    // Between the recorder's start and its stop or its own end.
    bool recording = false;
    RecorderFactory recorderFactory;
    int countdownInterval = 1000;
    bool recordingAvailable = true;
};
