/*
 * Drives the message editor and the widgets around it through their public calls, synthetic key
 * presses and mime data, then compares the resulting text, history, signals or XHTML. Each test
 * builds its own widgets, so the state they share is the KivOptions singleton. Because of that,
 * init() puts two options into a known state before every test and every data row, and a test that
 * needs another value sets it itself. The _data slots supply the rows that the slot of the same
 * name fetches.
 */
#include "testregistry.h"

#include "capitalletterscontroller.h"
#include "chatedit.h"
#include "chateditproxy.h"
#include "chatsplitter.h"
#include "chattestsupport.h"
#include "htmlelement.h"
#include "htmltextcontroller.h"
#include "kivoptions.h"
#include "lineedit.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

namespace {
// Paste and drop both end in insertFromMimeData.
class DropTarget : public ChatEdit {
public:
    // The using-declaration below makes insertFromMimeData callable from a test, so mime data can
    // be handed over directly, without a clipboard or a drag event.
    DropTarget()
        : ChatEdit(nullptr)
    {
    }
    using ChatEdit::insertFromMimeData;
};
} // namespace

// The message editor: sent-text history and corrections, quoting, paste and drop, the
// XHTML body, formatting, letter case, and the holder that swaps editor kinds.
class ChatEditTest : public QObject {
    Q_OBJECT

private:
    // Changes the option for the whole process. A ChatEditProxy or ChatSplitter that already
    // exists reacts within this call: the tests check the new editor or the sizes right afterwards
    // without running the event loop.
    static void setExpanding(bool on)
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.use-expanding-line-edit"), on);
    }

private slots:
    // QSignalSpy stores signal arguments as QVariants, so this pointer type has to be known to the
    // meta-type system before a spy records it.
    void initTestCase() { qRegisterMetaType<const QMimeData *>(); }

    void init()
    {
        // With capitals on, typed text would not come out as written: "draft" would be stored as
        // "Draft" and the literal comparisons would fail.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-capitalize"), false);
        setExpanding(true);
    }

    void historyKeepsDistinctRecentTexts()
    {
        ChatEdit edit(nullptr);
        edit.appendMessageHistory(QStringLiteral("one"));
        edit.appendMessageHistory(QStringLiteral("two"));
        edit.appendMessageHistory(QStringLiteral("one"));
        edit.appendMessageHistory(QStringLiteral("   "));
        // The repeated "one" moves to the newest place instead of being stored twice, and the text
        // made only of spaces is not stored.
        QCOMPARE(edit.messageHistory(), (QStringList { "two", "one" }));
        for (int i = 0; i < 50; ++i)
            edit.appendMessageHistory(QStringLiteral("text %1").arg(i));
        // Two old entries plus 50 new ones make 52. The history holds 50, so "one" and "two", the
        // oldest, drop out and "text 0" becomes the first.
        QCOMPARE(edit.messageHistory().size(), 50);
        QCOMPARE(edit.messageHistory().first(), QStringLiteral("text 0"));
        QCOMPARE(edit.messageHistory().last(), QStringLiteral("text 49"));
    }

    void stepsBackCorrectThenRecall()
    {
        ChatEdit edit(nullptr);
        edit.appendMessageHistory(QStringLiteral("older"));
        edit.appendMessageHistory(QStringLiteral("sent"));
        // The id of the last sent message is what turns the first step back into a correction of
        // that message.
        edit.lastMessageId = QStringLiteral("X");
        edit.setPlainText(QStringLiteral("typing"));

        edit.showHistoryMessagePrev();
        QCOMPARE(edit.toPlainText(), QStringLiteral("sent"));
        QCOMPARE(edit.correctionId, QStringLiteral("X"));
        QCOMPARE(edit.property("correction").toBool(), true);

        // The second step stays on the same text but ends the correction: "sent" is now merely
        // recalled, and both the id and the property are cleared. Only the third step reaches
        // "older".
        edit.showHistoryMessagePrev();
        QCOMPARE(edit.toPlainText(), QStringLiteral("sent"));
        QVERIFY(edit.correctionId.isEmpty());
        QCOMPARE(edit.property("correction").toBool(), false);

        edit.showHistoryMessagePrev();
        QCOMPARE(edit.toPlainText(), QStringLiteral("older"));
        edit.showHistoryMessageNext();
        QCOMPARE(edit.toPlainText(), QStringLiteral("sent"));
        // Stepping forward past the newest entry brings back the unsent draft, which the first
        // step back must therefore have saved.
        edit.showHistoryMessageNext();
        QCOMPARE(edit.toPlainText(), QStringLiteral("typing"));
        // Directions are counted from the draft: Last jumps to the oldest entry, First returns to
        // the draft.
        edit.showHistoryMessageLast();
        QCOMPARE(edit.toPlainText(), QStringLiteral("older"));
        edit.showHistoryMessageFirst();
        QCOMPARE(edit.toPlainText(), QStringLiteral("typing"));
    }

    void withoutSentIdFirstStepIsNoCorrection()
    {
        ChatEdit edit(nullptr);
        edit.appendMessageHistory(QStringLiteral("hello"));
        // lastMessageId was not set, so there is nothing to correct and the first step is a plain
        // recall.
        edit.showHistoryMessagePrev();
        QCOMPARE(edit.toPlainText(), QStringLiteral("hello"));
        QVERIFY(edit.correctionId.isEmpty());
    }

    void quotesAtTheCursor_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("quoted");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty editor") << ""
                                      << "a\nb"
                                      << "> a\n> b\n";
        // A quote has to start on a line of its own, so a newline is put between existing text and
        // the first "> ".
        QTest::newRow("behind text") << "hi there"
                                     << "q"
                                     << "hi there\n> q\n";
        // The cursor is already on an empty line, yet one more newline is expected, leaving a
        // blank line between the text and the quote.
        QTest::newRow("empty line after text") << "text\n"
                                               << "q"
                                               << "text\n\n> q\n";
        // Directly behind another quote no newline is added, so both quotes join into one block.
        QTest::newRow("after a quote line") << "> old\n"
                                            << "q"
                                            << "> old\n> q\n";
    }

    void quotesAtTheCursor()
    {
        QFETCH(QString, before);
        QFETCH(QString, quoted);
        QFETCH(QString, after);
        ChatEdit edit(nullptr);
        edit.setPlainText(before);
        // setPlainText() leaves the cursor at the start; without this move the quote would go in
        // front of the text.
        edit.moveCursor(QTextCursor::End);
        edit.insertAsQuote(quoted);
        QCOMPARE(edit.toPlainText(), after);
    }

    void dropsAndPastes()
    {
        DropTarget edit;
        QSignalSpy sharing(&edit, &ChatEdit::fileSharingRequested);
        QMimeData file;
        file.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/picture.png")) });
        // The data offers the path as text as well. A local file must be announced by the signal
        // alone, with its path kept out of the editor.
        file.setText(QStringLiteral("/tmp/picture.png"));
        edit.insertFromMimeData(&file);
        QCOMPARE(sharing.count(), 1);
        QVERIFY(edit.toPlainText().isEmpty());

        QMimeData link;
        link.setUrls({ QUrl(QStringLiteral("https://example.org/")) });
        link.setText(QStringLiteral("https://example.org/"));
        edit.insertFromMimeData(&link);
        // The count stays at 1: a web address is not a file to share, so it is inserted as text.
        QCOMPARE(sharing.count(), 1);
        QCOMPARE(edit.toPlainText(), QStringLiteral("https://example.org/"));
    }

    void controlUEmptiesAndTabLeaves()
    {
        QWidget window;
        auto *edit = new ChatEdit(&window);
        auto *other = new QLabel(&window);
        // A QLabel takes no focus by default; this makes it the widget that Tab can move to.
        other->setFocusPolicy(Qt::StrongFocus);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("some text"));
        QCOMPARE(edit->toPlainText(), QStringLiteral("some text"));
        QTest::keyClick(edit, Qt::Key_U, Qt::ControlModifier);
        QVERIFY(edit->toPlainText().isEmpty());
        // Tab must move the focus on instead of typing a tab character, so the editor stays empty.
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(edit->toPlainText().isEmpty());
        QTRY_VERIFY(other->hasFocus());
    }

    void xhtmlBodyOnlyForFormattedText()
    {
        ChatEdit edit(nullptr);
        edit.setPlainText(QStringLiteral("plain words"));
        // A null body tells the caller that the text has no formatting worth sending as XHTML.
        QVERIFY(edit.toXhtmlBody().body().isNull());

        edit.clear();
        edit.insertPlainText(QStringLiteral("a "));
        // Nothing is selected, so the format applies to what is inserted next: "a " stays plain
        // and "bold" becomes bold.
        edit.formattingController()->applyFormat(HTMLTextController::Bold, true);
        edit.insertPlainText(QStringLiteral("bold"));
        const XMPP::HTMLElement html = edit.toXhtmlBody();
        QVERIFY(!html.body().isNull());
        QCOMPARE(html.body().namespaceURI(), QStringLiteral("http://www.w3.org/1999/xhtml"));
        const QString xml = html.toString(QStringLiteral("span"));
        QVERIFY2(xml.contains(QLatin1String("font-weight:700")), qPrintable(xml));
        QVERIFY2(xml.contains(QLatin1String(">bold<")), qPrintable(xml));
    }

    void formattedLinesKeepTheirBreaks()
    {
        ChatEdit edit(nullptr);
        edit.formattingController()->applyFormat(HTMLTextController::Italic, true);
        edit.insertPlainText(QStringLiteral("first"));
        // textCursor() returns a copy, but inserting through it edits the shared document and the
        // editor's own cursor moves along. Two blocks in a row leave an empty middle line.
        edit.textCursor().insertBlock();
        edit.textCursor().insertBlock();
        edit.insertPlainText(QStringLiteral("third"));
        const QDomElement body = edit.toXhtmlBody().body();
        QVERIFY(!body.isNull());
        QCOMPARE(linesOf(body), QStringLiteral("first\n\nthird"));
        // Three lines need two breaks; the empty one must not be lost.
        QCOMPARE(body.elementsByTagName(QStringLiteral("br")).size(), 2);
    }

    void formattingMenuTogglesAndResets()
    {
        ChatEdit edit(nullptr);
        HTMLTextController *html = edit.formattingController();
        html->applyFormat(HTMLTextController::Bold, true);
        edit.insertPlainText(QStringLiteral("loud"));
        QVERIFY(html->state().contains(HTMLTextController::Bold));
        html->applyFormat(HTMLTextController::Bold, false);
        edit.insertPlainText(QStringLiteral("calm"));
        QVERIFY(!html->state().contains(HTMLTextController::Bold));

        edit.selectAll();
        html->applyFormat(HTMLTextController::Italic, true);
        html->applyFormat(HTMLTextController::Underline, true);
        html->resetFormat();
        QTextCursor cursor = edit.textCursor();
        // Drops the selection and puts the cursor inside "loud", which had been bold, italic and
        // underlined, so state() reads text that the reset had to clean.
        cursor.setPosition(2);
        edit.setTextCursor(cursor);
        QVERIFY(html->state().isEmpty());
    }

    void formattingMenuShowsActiveFormats()
    {
        ChatEdit edit(nullptr);
        edit.formattingController()->applyFormat(HTMLTextController::Bold, true);
        edit.insertPlainText(QStringLiteral("x"));
        QStringList checked;
        // doHTMLTextMenu() does not return while the menu is open. The timer is therefore queued
        // first, fires while the menu is showing, records the checked entries and closes it so
        // that the call can end.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(QApplication::activePopupWidget());
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *action : menu->actions()) {
                if (action->isChecked())
                    checked.append(action->text());
            }
            menu->close();
        });
        edit.doHTMLTextMenu();
        QCOMPARE(checked, QStringList { QStringLiteral("Bold") });
    }

    void autoCapitals_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("first letter") << "hello"
                                      << "Hello";
        QTest::newRow("after a sentence") << "hi. there"
                                          << "Hi. There";
        // A single letter before the dot does not count as the end of a sentence, so "b" stays
        // small while the leading "a" is still raised.
        QTest::newRow("after a one-letter word") << "a. b"
                                                 << "A. b";
        QTest::newRow("new line") << "ok\nnext"
                                  << "Ok\nNext";
    }

    void autoCapitals()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-capitalize"), true);
        ChatEdit edit(nullptr);
        // Characters go in one at a time, as in typing, because a longer piece inserted at once is
        // left alone.
        for (const QChar c : typed)
            edit.textCursor().insertText(QString(c));
        QCOMPARE(edit.toPlainText(), result);
    }

    void autoCapitalsLeaveMiddleAndPastes()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-capitalize"), true);
        ChatEdit edit(nullptr);
        // Several characters in one insertion are treated as a paste and keep their case, even at
        // the start of the text.
        edit.textCursor().insertText(QStringLiteral("pasted text"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("pasted text"));
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(0);
        edit.setTextCursor(cursor);
        // A single letter at position 0 stays small here because text already follows it.
        edit.textCursor().insertText(QStringLiteral("x"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("xpasted text"));
    }

    void capitalKeepsFormat()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-capitalize"), true);
        ChatEdit edit(nullptr);
        edit.formattingController()->applyFormat(HTMLTextController::Bold, true);
        QTest::keyClicks(&edit, QStringLiteral("w"));
        QCOMPARE(edit.toPlainText(), QStringLiteral("W"));
        QTextCursor cursor = edit.textCursor();
        // charFormat() describes the character before the cursor, so position 1 reads the replaced
        // "W", which must still be bold.
        cursor.setPosition(1);
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
    }

    void changeCaseInvertsSelectionOrAll()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-capitalize"), true);
        ChatEdit edit(nullptr);
        edit.setPlainText(QStringLiteral("Mixed case"));
        // Without a selection the whole text is inverted, letter by letter.
        edit.capitalLettersController()->changeCase();
        QCOMPARE(edit.toPlainText(), QStringLiteral("mIXED CASE"));
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(0);
        // Selects "mIXED", positions 0 to 5, so only that word is inverted and "CASE" stays.
        cursor.setPosition(5, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
        edit.capitalLettersController()->changeCase();
        QCOMPARE(edit.toPlainText(), QStringLiteral("Mixed CASE"));
        QVERIFY(!edit.textCursor().hasSelection());
        QVERIFY(edit.capitalLettersController()->enabled());
    }

    void proxySwapsEditorKeepingText()
    {
        ChatEditProxy proxy;
        QVERIFY(qobject_cast<LineEdit *>(proxy.chatEdit()));
        // The spy starts after the first editor exists, so it counts only the swap.
        QSignalSpy created(&proxy, &ChatEditProxy::textEditCreated);
        ChatEdit *first = proxy.chatEdit();
        QTest::keyClicks(first, QStringLiteral("draft"));
        QTextCursor cursor = first->textCursor();
        cursor.setPosition(2);
        first->setTextCursor(cursor);

        setExpanding(false);
        QCOMPARE(created.count(), 1);
        // The swap replaces the editor object, so the pointer has to be fetched again.
        ChatEdit *second = proxy.chatEdit();
        QVERIFY(!qobject_cast<LineEdit *>(second));
        QCOMPARE(second->toPlainText(), QStringLiteral("draft"));
        QCOMPARE(second->textCursor().position(), 2);
        // The undo history must survive the swap too. How many keystrokes one undo takes back is
        // left open, so the check only asks for a changed text.
        second->undo();
        QVERIFY(second->toPlainText() != QLatin1String("draft"));
    }

    void splitterOnlyForMultiLineEditor()
    {
        ChatSplitter splitter;
        auto *top = new QLabel(QStringLiteral("log"));
        auto *bottom = new QLabel(QStringLiteral("edit"));
        splitter.addWidget(top);
        splitter.addWidget(bottom);
        // With the expanding editor there are no splitter sizes to report; they appear once the
        // option is turned off.
        QVERIFY(splitter.sizes().isEmpty());
        setExpanding(false);
        QCOMPARE(splitter.sizes().size(), 2);
        // Deleting an added widget must make the splitter forget it, or the next two switches
        // would handle a dangling pointer. One widget is left afterwards.
        delete bottom;
        setExpanding(true);
        setExpanding(false);
        QCOMPARE(splitter.sizes().size(), 1);
    }

    void lineEditGrowsWithItsText()
    {
        // Without the microphone button, which keeps the editor two of its heights high.
        KivOptions::instance()->setOption(QStringLiteral("options.media.audio-message"), false);
        LineEdit edit(nullptr);
        edit.resize(300, edit.minimumSizeHint().height());
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const int oneLine = edit.sizeHint().height();
        // One line of text, one extra pixel and the frame on both sides: a line spacing of 17 and
        // a frame of 1 give 17 + 1 + 2 = 20.
        QCOMPARE(edit.minimumSizeHint().height(), edit.fontMetrics().lineSpacing() + 1 + 2 * edit.frameWidth());
        edit.setPlainText(QStringLiteral("1\n2\n3"));
        QTRY_VERIFY(edit.sizeHint().height() > oneLine);
        // The maximum height follows the size hint, so a layout cannot stretch the editor beyond
        // its text.
        QCOMPARE(edit.maximumHeight(), edit.sizeHint().height());
        QTRY_COMPARE(edit.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // init() does not touch this option, so it is turned on again here for the tests that
        // follow.
        KivOptions::instance()->setOption(QStringLiteral("options.media.audio-message"), true);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included below, after
// the full class definition.
KIVORA_TEST(ChatEditTest)
#include "tst_chatedit.moc"
