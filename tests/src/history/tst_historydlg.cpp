/*
 * Drives the history window as a user would, over a real SQLite store in a temporary directory,
 * and reads the results back from its widgets, the store and the exported files. init() builds an
 * account with Bob and Carol in its roster and the store; a test then appends rows, opens the
 * window with openFor() and works it through press() or direct calls. Requests are answered
 * asynchronously, so waitIdle() waits until the window is enabled again, and results that arrive
 * later still are polled. Message boxes are modal, so their answers are queued before the action
 * that raises them. The contact list models and the text wrapping are also tested without the
 * window.
 */
#include "testregistry.h"

#include "displayproxy.h"
#include "edbflatfile.h"
#include "edbsqlite.h"
#include "historyaccounts.h"
#include "historycontactlistmodel.h"
#include "historydlg.h"
#include "historyopening.h"
#include "historystore.h"
#include "historytestutil.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtextview.h"
#include "modaldriver.h"
#include "programdirs.h"
#include "searchproxy.h"
#include "testenvironment.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <QtGui/QTextBlock>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <functional>

using namespace HistoryTest;

namespace {

// Counts minutes from 08:00 UTC and may run past the hour or the day: stamp(90) is 09:30, and
// stamp(2499) falls two days later. Rising numbers therefore give rising times, which the tests on
// order rely on.
QDateTime stamp(int minutes)
{
    return QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(minutes) * 60);
}

// Falls back to the current directory when the variable is not set.
QString screenshotPath(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

} // namespace

// The history browser: pages, search, erasing and export, and its contact list.
class HistoryDlgTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ModalDriver *modals = nullptr;
    QTemporaryDir *dir = nullptr;
    TestEnvironment *environment = nullptr;
    KivContactList *contactList = nullptr;
    // Becomes a child of contactList in init() and is destroyed with it, so cleanup() does not
    // delete it.
    EDBSqLite *store = nullptr;
    KivAccount *home = nullptr;
    // A guarded pointer: it is null in tests that open no window, and turns null if the window is
    // destroyed early, so the delete in cleanup() holds in both cases.
    QPointer<HistoryDlg> dialog;

    const XMPP::Jid bob { QStringLiteral("bob@example.org") };

    // Finds a widget by its object name. A name that is not in the window gives null, and the
    // callers use the result unchecked.
    template<class T> T *child(const char *name) const { return dialog->findChild<T *>(QString::fromLatin1(name)); }

    // Gives one entry for each line that is not empty. The number of entries equals the number of
    // messages only while every body is a single line.
    QStringList viewLines() const
    {
        return child<KivTextView>("msgLog")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The window is disabled from a request's start to its end.
    bool waitIdle() const
    {
        // Events already queued are handled first, so that a request about to start can disable
        // the window before its state is looked at. Without this, the wait could end at once on a
        // window that has not begun its work.
        QCoreApplication::processEvents();
        return QTest::qWaitFor([this] { return dialog->isEnabled(); }, 5000);
    }

    // A failed check in here leaves only this helper: the test is marked as failed, but its body
    // goes on. The same holds for openFor().
    void press(const char *name)
    {
        QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton);
        QVERIFY(waitIdle());
    }

    // The window asks for its first page on opening, so rows a test wants to see there have to be
    // appended before this call.
    void openFor(const XMPP::Jid &jid)
    {
        dialog = new HistoryDlg(jid, home, store);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(waitIdle());
    }

    // Call this before the action that opens the box, since that action does not return until the
    // box is closed. A text pointer has to stay valid until then, and the box must have the given
    // button, because button() returns null for one it lacks.
    void answerNextBox(QMessageBox::StandardButton button, QString *text = nullptr)
    {
        modals->then<QMessageBox>([button, text](QMessageBox *box) {
            if (text)
                *text = box->text();
            box->button(button)->click();
        });
    }

private slots:
    void initTestCase() { QVERIFY(KivIconset::instance()->loadAll()); }

    void init()
    {
        modals = new KivoraTest::ModalDriver;
        dir = new QTemporaryDir;
        environment = new TestEnvironment;
        contactList = new KivContactList(environment, environment);
        home = addAccount(contactList, QStringLiteral("home"), QStringLiteral("me@example.org"),
            { { QStringLiteral("bob@example.org"), QStringLiteral("Bob"), QStringLiteral("Friends") },
                { QStringLiteral("carol@example.org"), QStringLiteral("Carol"), QStringLiteral("Friends") } },
            true, QStringLiteral("Home"));
        home->setNick(QStringLiteral("Me"));
        // Keeps the save path the window may start from inside the test's own directory.
        KivOptions::instance()->setOption(QStringLiteral("options.ui.last-used-save-path"), dir->path());
        store = new EDBSqLite(HistoryAccounts::lookup(contactList), dir->path());
        store->setParent(contactList);
        QVERIFY(store->init());
    }

    void cleanup()
    {
        // The window works on the store and the account, so it goes before the environment that
        // takes those along. The directory is removed once the database in it is no longer in use.
        delete dialog;
        delete environment;
        delete dir;
        delete modals;
    }

    void pagesThroughTwoHundredsAtATime()
    {
        // Even numbers come from Bob and odd ones from the account itself. The appends are not
        // waited for, yet the page requested next has to contain them all.
        for (int i = 0; i < 450; ++i) {
            const QString body = QStringLiteral("message %1").arg(i);
            store->append(QStringLiteral("home"), bob,
                i % 2 ? sent(bob.full(), body, stamp(i), home) : received(bob.full(), body, stamp(i), home),
                EDB::ContactType::RosterContact);
        }
        openFor(bob);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Bob (bob@example.org)"));
        QStringList lines = viewLines();
        // The window opens on the latest page, messages 250 to 449. Index 198 is thus message 448,
        // an even one and so from Bob.
        QCOMPARE(lines.size(), 200);
        QVERIFY2(lines.first().endsWith(QStringLiteral("<Bob> message 250")), qPrintable(lines.first()));
        QVERIFY(lines.last().endsWith(QStringLiteral("<Me> message 449")));
        QVERIFY(lines.at(198).contains(QStringLiteral("<Bob> message 448")));
        // With no later page the button is disabled and a click would do nothing, so the step
        // beyond the end is made below by calling the method itself.
        QVERIFY(!child<QPushButton>("buttonNext")->isEnabled());
        QVERIFY(child<QPushButton>("buttonPrevious")->isEnabled());
        dialog->grab().save(screenshotPath(QStringLiteral("history-browser.png")));

        // Next on the latest page reads the same page again.
        dialog->getNext();
        QVERIFY(waitIdle());
        QCOMPARE(viewLines(), lines);

        // Pages are counted back from the end: 50 to 249 comes next, then a short one with the 50
        // messages that are left.
        press("buttonPrevious");
        QVERIFY(viewLines().first().endsWith(QStringLiteral("message 50")));
        press("buttonPrevious");
        lines = viewLines();
        QCOMPARE(lines.size(), 50);
        QVERIFY(lines.first().endsWith(QStringLiteral("message 0")));
        QVERIFY(!child<QPushButton>("buttonFirst")->isEnabled());
        QVERIFY(child<QPushButton>("buttonNext")->isEnabled());

        // Going forward continues after the last row shown, message 49, so the page starts at 50
        // again.
        press("buttonNext");
        QVERIFY(viewLines().first().endsWith(QStringLiteral("message 50")));
        press("buttonFirst");
        QVERIFY(viewLines().first().endsWith(QStringLiteral("message 0")));
        // Coming from the front, the first page is a full one, 0 to 199, unlike the 50 rows
        // reached by paging back.
        QCOMPARE(viewLines().size(), 200);
        // Previous on the earliest page reads it again.
        dialog->getPrevious();
        QVERIFY(waitIdle());
        QVERIFY(viewLines().first().endsWith(QStringLiteral("message 0")));
        press("buttonLast");
        QVERIFY(viewLines().last().endsWith(QStringLiteral("message 449")));
    }

    void searchCountsAnAnswerThatComesInPages()
    {
        // Every message matches: the answer comes in several pages, all of them counted.
        for (int i = 0; i < 450; ++i)
            store->append(QStringLiteral("home"), bob,
                received(bob.full(), QStringLiteral("message %1").arg(i), stamp(i), home),
                EDB::ContactType::RosterContact);
        openFor(bob);
        // Upper case and without its first letter, the text still has to match: the search ignores
        // case and finds parts of words.
        child<QLineEdit>("searchField")->setText(QStringLiteral("ESSAGE"));
        auto result = child<QLabel>("searchResult");
        press("tbFindForward");
        // The window can be enabled before the count is complete, so the label is polled instead
        // of read once.
        QTRY_COMPARE(result->text(), QStringLiteral("1 of 450 matches"));
        QVERIFY(child<KivTextView>("msgLog")->textCursor().block().text().contains(QStringLiteral("message 0")));
        // Backwards from the first match wraps round to the last one.
        press("tbFindBackward");
        QTRY_COMPARE(result->text(), QStringLiteral("450 of 450 matches"));
        QVERIFY(child<KivTextView>("msgLog")->textCursor().block().text().contains(QStringLiteral("message 449")));
    }

    void highlightsMarkOnlyMessageBodies()
    {
        // The name occurs once in the first body, not at all in the second and twice in the third,
        // in different case.
        const QStringList bodies { "Bob said hi", "hi", "hi BOB and bob" };
        for (int i = 0; i < bodies.size(); ++i)
            QVERIFY(append(store, QStringLiteral("home"), bob, received(bob.full(), bodies.at(i), stamp(i), home)));
        openFor(bob);
        auto view = child<KivTextView>("msgLog");
        QCOMPARE(viewLines().size(), 3);
        QVERIFY(viewLines().first().contains(QStringLiteral("<Bob> Bob said hi")));
        const int scroll = view->verticalScrollBar()->value();

        // Every line names Bob before its body; only the bodies' three are marked.
        child<QLineEdit>("searchField")->setText(QStringLiteral("bob"));
        // The marks are there as soon as the text is set; no search has been started.
        const QList<QTextEdit::ExtraSelection> marks = view->extraSelections();
        QCOMPARE(marks.size(), 3);
        for (const QTextEdit::ExtraSelection &mark : marks) {
            QCOMPARE(mark.cursor.selectedText().toLower(), QStringLiteral("bob"));
            // The text before "> " is the time and the sender's name, so a mark has to lie behind
            // it.
            QVERIFY(mark.cursor.positionInBlock() > mark.cursor.block().text().indexOf(QStringLiteral("> ")));
        }
        QCOMPARE(marks.at(1).cursor.block().text(), viewLines().at(2));
        // Marking leaves the view's own cursor and scrolling alone.
        QVERIFY(!view->textCursor().hasSelection());
        QCOMPARE(view->verticalScrollBar()->value(), scroll);
    }

    void searchCountsAndWraps()
    {
        for (int i = 0; i < 450; ++i) {
            QString body = QStringLiteral("message %1").arg(i);
            // Matches are counted, not messages: one each in 10 and 300 and two in 440 make four
            // in three messages.
            if (i == 10 || i == 300)
                body += QStringLiteral(" with a Needle");
            if (i == 440)
                body = QStringLiteral("needle and needle");
            store->append(QStringLiteral("home"), bob, received(bob.full(), body, stamp(i), home),
                EDB::ContactType::RosterContact);
        }
        openFor(bob);
        auto field = child<QLineEdit>("searchField");
        field->setText(QStringLiteral("needle"));
        auto result = child<QLabel>("searchResult");

        // Upwards starts at the last match.
        const QStringList upwards { "4 of 4 matches", "3 of 4 matches", "2 of 4 matches", "1 of 4 matches",
            "4 of 4 matches" };
        for (const QString &expected : upwards) {
            // The first two steps stay within message 440, the next two reach 300 and 10, and the
            // fifth wraps round to the end.
            press("tbFindBackward");
            QTRY_COMPARE(result->text(), expected);
            const QString selected = child<KivTextView>("msgLog")->textCursor().selectedText();
            // Message 300 and message 10 have a capital N, hence the comparison in lower case.
            QCOMPARE(selected.toLower(), QStringLiteral("needle"));
        }
        // The loop ended on match 4, so a step forward wraps to match 1.
        press("tbFindForward");
        QTRY_COMPARE(result->text(), QStringLiteral("1 of 4 matches"));
        // The blank after the number keeps messages 100 to 109 from passing as message 10.
        QVERIFY(child<KivTextView>("msgLog")->textCursor().block().text().contains(QStringLiteral("message 10 ")));
        press("tbFindForward");
        QTRY_COMPARE(result->text(), QStringLiteral("2 of 4 matches"));
        QVERIFY(child<KivTextView>("msgLog")->textCursor().block().text().contains(QStringLiteral("message 300 ")));

        field->setText(QStringLiteral("nothing like it"));
        // Return in the field starts a search just as the buttons do.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitIdle());
        QTRY_COMPARE(result->text(), QStringLiteral("No matches were found"));
        // The highlights follow the field; an empty field removes them.
        field->setText(QStringLiteral("message 44"));
        QVERIFY(!child<KivTextView>("msgLog")->extraSelections().isEmpty());
        field->clear();
        QVERIFY(child<KivTextView>("msgLog")->extraSelections().isEmpty());
    }

    void searchShowsItsFirstMatchBeforeTheCount()
    {
        // So many matches that counting them takes many pages of the answer.
        const int messages = 30000;
        store->setBulkMode(true);
        for (int i = 0; i < messages; ++i) {
            QString body = QStringLiteral("message %1").arg(i);
            // One message in a hundred, from 50 on, makes 300 matches for the later search.
            if (i % 100 == 50)
                body += QStringLiteral(" with a needle");
            const KivEvent::Ptr event = received(bob.full(), body, stamp(i), home);
            // Waiting now and then keeps the queue of appends short.
            if (i % 1000 == 999)
                QVERIFY(append(store, QStringLiteral("home"), bob, event));
            else
                store->append(QStringLiteral("home"), bob, event, EDB::ContactType::RosterContact);
        }
        // The last append, number 29999, is one of those waited for (29999 % 1000 is 999), so no
        // append is still queued when bulk mode ends.
        store->setBulkMode(false);
        openFor(bob);
        auto field = child<QLineEdit>("searchField");
        auto result = child<QLabel>("searchResult");
        auto view = child<KivTextView>("msgLog");
        // What the hint said each time a match was put under the cursor.
        QStringList hints;
        // The label is read inside the signal, so its text has to be set before the cursor move is
        // announced.
        connect(dialog->displayProxy(), &DisplayProxy::searchCursorMoved, this, [&] { hints.append(result->text()); });
        const auto countingHint = [](int current) {
            return QRegularExpression(QStringLiteral("^%1 of at least \\d+ matches, counting$").arg(current));
        };

        field->setText(QStringLiteral("message"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!hints.isEmpty());
        // The total is still open when the first match is shown, so the hint gives a lower bound
        // instead of a final number.
        QVERIFY2(countingHint(1).match(hints.first()).hasMatch(), qPrintable(hints.first()));
        QVERIFY(view->textCursor().block().text().endsWith(QStringLiteral("> message 0")));
        // The count must not keep the window disabled, or the next match could not be asked for
        // meanwhile.
        QVERIFY(dialog->isEnabled());
        dialog->grab().save(screenshotPath(QStringLiteral("history-search-counting.png")));
        // The next match while the count goes on.
        press("tbFindForward");
        QTRY_COMPARE(hints.size(), 2);
        // Only the start is compared, because the count may or may not have finished by now.
        QVERIFY2(hints.last().startsWith(QStringLiteral("2 of ")), qPrintable(hints.last()));
        QVERIFY(view->textCursor().block().text().endsWith(QStringLiteral("> message 1")));
        // Counting 30000 matches can take longer than the usual five seconds, so the limit is
        // raised.
        QTRY_COMPARE_WITH_TIMEOUT(result->text(), QStringLiteral("2 of 30000 matches"), 30000);

        // A second search while the first one's count runs: only its own matches and count.
        hints.clear();
        // A different text with as many matches: its long count is under way when the search for
        // "needle" replaces it.
        field->setText(QStringLiteral("essage"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!hints.isEmpty());
        QVERIFY2(countingHint(1).match(hints.first()).hasMatch(), qPrintable(hints.first()));
        hints.clear();
        field->setText(QStringLiteral("needle"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(result->text(), QStringLiteral("1 of 300 matches"), 30000);
        QVERIFY(view->textCursor().block().text().endsWith(QStringLiteral("> message 50 with a needle")));
        QCOMPARE(view->textCursor().selectedText(), QStringLiteral("needle"));
        // A search read after it has the reader after the first count: nothing of that one comes later.
        EDBHandle after(store);
        after.find(QStringLiteral("home"), QStringLiteral("needle"), bob, QDateTime(), EDB::Forward);
        QVERIFY(waitFor(&after));
        // Delivers what may still be queued for the window, so that a late result of the replaced
        // search would show up in the label.
        QCoreApplication::processEvents();
        QCOMPARE(result->text(), QStringLiteral("1 of 300 matches"));
        // None of the hints since the last search may carry the replaced one's total.
        for (const QString &hint : std::as_const(hints))
            QVERIFY2(!hint.contains(QStringLiteral("30000")), qPrintable(hint));

        // Upwards, the last match is found from the end, before the count reaches it.
        hints.clear();
        field->setText(QStringLiteral("message"));
        press("tbFindBackward");
        QTRY_VERIFY(!hints.isEmpty());
        // The place from the end is known but its number is not, as that depends on the total. So
        // the hint names the match without a number until the count is done.
        QCOMPARE(hints.first(), QStringLiteral("The last match, counting all matches"));
        QVERIFY(view->textCursor().block().text().endsWith(QStringLiteral("> message 29999")));
        QTRY_COMPARE_WITH_TIMEOUT(result->text(), QStringLiteral("30000 of 30000 matches"), 30000);
        press("tbFindBackward");
        QTRY_COMPARE(result->text(), QStringLiteral("29999 of 30000 matches"));
        // Match n is message n - 1, since the messages are numbered from 0.
        QVERIFY(view->textCursor().block().text().endsWith(QStringLiteral("> message 29998")));
    }

    void erasingRemovesRowsAndFlatFile()
    {
        const XMPP::Jid stranger(QStringLiteral("stranger@example.org"));
        QVERIFY(
            append(store, QStringLiteral("home"), stranger, received(stranger.full(), QStringLiteral("s"), stamp(1))));
        QVERIFY(append(store, QStringLiteral("home"), bob, received(bob.full(), QStringLiteral("b"), stamp(2))));
        const QString strangerFile = EDBFlatFile::fileNameForJid(dir->path(), stranger);
        // An append to the SQLite store also leads to a flat file for the contact, but not
        // necessarily at once, hence the polling.
        QTRY_VERIFY(QFile::exists(strangerFile));

        openFor(stranger);
        QCOMPARE(viewLines().size(), 1);
        QString question;
        // The answer is queued first; removeHistory() asks its question before it erases.
        answerNextBox(QMessageBox::Ok, &question);
        dialog->removeHistory();
        QVERIFY(waitIdle());
        QCOMPARE(question,
            QStringLiteral("Are you sure you want to completely remove history for a contact "
                           "stranger@example.org?"));
        QTRY_VERIFY(!QFile::exists(strangerFile));
        QCOMPARE(store->eventCount(QStringLiteral("home"), stranger), quint64(0));
        // Bob's row has to survive: the erasing is limited to the open contact.
        QCOMPARE(store->eventCount(QStringLiteral("home"), bob), quint64(1));
        // The contact left "Not in list"; another contact is open now.
        const QAbstractItemModel *model = child<QTreeView>("contactList")->model();
        // A contact's id is the account id and the JID joined by "|". The search is recursive
        // because contacts sit below their groups.
        QVERIFY(model
                    ->match(model->index(0, 0), HistoryContactListModel::IdRole,
                        QStringLiteral("home|stranger@example.org"), 1, Qt::MatchFixedString | Qt::MatchRecursive)
                    .isEmpty());

        // Cancel erases nothing.
        answerNextBox(QMessageBox::Cancel);
        dialog->removeHistory();
        QCOMPARE(store->eventCount(QStringLiteral("home"), bob), quint64(1));
    }

    void opensAStoreStartUpDidNotMake()
    {
        // One SQLite connection per profile: the test's own store goes first.
        delete store;
        // Deleting the store also takes it out of its parent's children, so it is not destroyed a
        // second time with the contact list.
        store = nullptr;
        KivContactList other(environment);
        qputenv("KIVDATADIR", dir->path().toLocal8Bit() + "/data");
        ProgramInfo::setActiveProfileName(QStringLiteral("default"));
        HistoryStore history(HistoryOpening::accounts(&other), HistoryOpening::import(&other));
        // Building the HistoryStore opens nothing. The first call of database() does, and later
        // calls return the same object.
        QVERIFY(!history.isOpen());
        EDB *made = history.database();
        QVERIFY(made);
        QVERIFY(history.isOpen());
        QCOMPARE(history.database(), made);
        QCOMPARE(made->featureFlags(), 15);
    }

    void exportsTheContactsHistory()
    {
        // Twenty words make 99 characters. Fourteen of them take 69 and a fifteenth would need 74,
        // so with a limit of 72 the break comes after the fourteenth.
        const QString longLine = QStringLiteral("word ").repeated(20).trimmed();
        // At 80 characters this is over the limit too, but it has no blank to break at and stays
        // whole.
        const QString oneWord = QStringLiteral("x").repeated(80);
        QVERIFY(append(store, QStringLiteral("home"), bob, received(bob.full(), longLine, stamp(0), home)));
        QVERIFY(append(store, QStringLiteral("home"), bob, sent(bob.full(), QStringLiteral("a\n\nb"), stamp(1), home)));
        QVERIFY(append(store, QStringLiteral("home"), bob, received(bob.full(), oneWord, stamp(2), home)));
        openFor(bob);

        const QString target = dir->path() + QStringLiteral("/out.txt");
        QString proposed;
        // Stands in for the file dialog: it notes the proposed name and returns the target, so
        // nothing waits for a user.
        dialog->setSaveFileChooser([&proposed, target](const QString &, const QString &name, const QString &) {
            proposed = name;
            return target;
        });
        dialog->exportHistory();
        QVERIFY(waitIdle());
        QCOMPARE(proposed, QStringLiteral("bob.txt"));
        const QString head = QStringLiteral("[%1] <%2>: ");
        // The export writes local time in the locale's short format, so the expected text is
        // computed the same way and does not depend on the machine's time zone.
        auto when = [](int minutes) {
            return QLocale().toString(stamp(minutes).toLocalTime(), QLocale::ShortFormat);
        };
        // Lines after the first are indented by four blanks, the empty one in the middle of "a",
        // "", "b" included, and a line of four blanks closes each message.
        const QString expected = head.arg(when(0), QStringLiteral("Bob"))
            + QStringLiteral("word word word word word word word word word word word word word word\n    "
                             "word word word word word word\n    \n")
            + head.arg(when(1), QStringLiteral("Me")) + QStringLiteral("a\n    \n    b\n    \n")
            + head.arg(when(2), QStringLiteral("Bob")) + oneWord + QStringLiteral("\n    \n");
        QCOMPARE(QString::fromUtf8(readFile(target)), expected);
        QVERIFY(dialog->isEnabled());
    }

    void exportsAllContactsInBatches()
    {
        const XMPP::Jid carol(QStringLiteral("carol@example.org"));
        store->setBulkMode(true);
        // The two contacts alternate, Carol with the even numbers, so the export has to merge both
        // histories by time.
        for (int i = 0; i < 2500; ++i)
            store->append(QStringLiteral("home"), i % 2 ? bob : carol,
                received((i % 2 ? bob : carol).full(), QString::number(i), stamp(i), home),
                EDB::ContactType::RosterContact);
        openFor(bob);
        // Selecting the entry does not open it yet; the call after it does.
        QVERIFY(dialog->selectContactByIds({ QStringLiteral("*all") }));
        dialog->openSelectedContact();
        QVERIFY(waitIdle());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("All contacts"));

        const QString target = dir->path() + QStringLiteral("/all.txt");
        QString proposed;
        dialog->setSaveFileChooser([&proposed, target](const QString &, const QString &name, const QString &) {
            proposed = name;
            return target;
        });
        auto bar = child<QProgressBar>("progressBar");
        // A value the export would not set itself, so that the 3 found later is known to come from
        // this export: 2500 messages are batches of 1000, 1000 and 500.
        bar->setMaximum(100);
        dialog->exportHistory();
        QVERIFY(waitIdle());
        QCOMPARE(proposed, QStringLiteral("all_contacts.txt"));
        // One step per batch of 1000, the bar hidden again at the end.
        QCOMPARE(bar->maximum(), 3);
        QVERIFY(!bar->isVisible());
        const QStringList lines = QString::fromUtf8(readFile(target)).split(QLatin1Char('\n'));
        QStringList heads;
        for (const QString &line : lines) {
            // Only a message's first line starts with a bracket, as the lines after it are
            // indented, so this counts messages.
            if (line.startsWith(QLatin1Char('[')))
                heads.append(line);
        }
        QCOMPARE(heads.size(), 2500);
        // Oldest first; with all contacts the sender is the event's own JID.
        QVERIFY(heads.first().endsWith(QStringLiteral("<carol@example.org>: 0")));
        QVERIFY(heads.last().endsWith(QStringLiteral("<bob@example.org>: 2499")));
    }

    void exportToAnUnwritableFileSaysSo()
    {
        QVERIFY(append(store, QStringLiteral("home"), bob, received(bob.full(), QStringLiteral("x"), stamp(0), home)));
        openFor(bob);
        // A new file in /proc cannot be made, not even by root.
        QString text;
        dialog->setSaveFileChooser([](const QString &, const QString &, const QString &) {
            return QStringLiteral("/proc/history-export.txt");
        });
        // The error box is closed inside exportHistory(), so the text can be compared right after
        // the call, without a wait.
        answerNextBox(QMessageBox::Ok, &text);
        dialog->exportHistory();
        QCOMPARE(text, QStringLiteral("Error writing to file."));
        QVERIFY(dialog->isEnabled());
    }

    // The rows are meant for a width of 10. "aaaa   bbbb" has 11 characters and is split, while
    // "aaaa   " would fit with its 7 and still loses its blanks. The word of 12 letters is kept
    // whole on a line of its own, and an empty text gives one empty piece, not an empty list.
    void wrapsAtSeventyTwo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("empty") << "" << QStringList { "" };
        QTest::newRow("short") << "a b" << QStringList { "a b" };
        QTest::newRow("blanks dropped at the break") << "aaaa   bbbb" << QStringList { "aaaa", "bbbb" };
        QTest::newRow("trailing blanks") << "aaaa   " << QStringList { "aaaa" };
        QTest::newRow("long word alone") << "a bbbbbbbbbbbb c" << QStringList { "a", "bbbbbbbbbbbb", "c" };
    }

    void wrapsAtSeventyTwo()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QCOMPARE(HistoryExport::wrapText(text, 10), pieces);
    }

    void listsContactsByGroupAndFilters()
    {
        // The second account knows the same JID, so Bob is in Friends through both accounts, yet
        // the list shows him there once.
        addAccount(contactList, QStringLiteral("work"), QStringLiteral("me@work.example"),
            { { QStringLiteral("bob@example.org"), QStringLiteral("Bob"), QStringLiteral("Colleagues"),
                QStringLiteral("Friends") } },
            true, QStringLiteral("Work"))
            ->setNick(QStringLiteral("Worker"));
        QVERIFY(append(store, QStringLiteral("home"), XMPP::Jid(QStringLiteral("zed@other.org")),
            received(QStringLiteral("zed@other.org"), QStringLiteral("z"), stamp(0))));
        // No account has this id; the tooltip then says "[deleted]" where an account's name would
        // be.
        QVERIFY(append(store, QStringLiteral("gone"), XMPP::Jid(QStringLiteral("old@other.org")),
            received(QStringLiteral("old@other.org"), QStringLiteral("o"), stamp(0))));
        // The full JID counts for a room occupant: the resource is the name shown, and the row
        // goes to the private messages instead of "Not in list".
        QVERIFY(append(store, QStringLiteral("home"), XMPP::Jid(QStringLiteral("room@muc.other.org/Nick")),
            received(QStringLiteral("room@muc.other.org/Nick"), QStringLiteral("p"), stamp(0)),
            EDB::ContactType::RoomOccupant));
        HistoryContactListModel model;
        model.setShowPrivateChats(true);
        model.setShowAllContacts(true);
        // Reads the contacts with the switches set above, so those have to come first. Carol is
        // listed without a single stored message: the roster is enough.
        model.updateContacts(contactList, store, QString());
        HistoryContactListProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.sort(0, Qt::DescendingOrder);

        // Gives one string for each top-level row with its children behind the colon. "All
        // contacts" has none and ends right after it.
        auto tree = [&proxy] {
            QStringList rows;
            for (int g = 0; g < proxy.rowCount(); ++g) {
                const QModelIndex group = proxy.index(g, 0);
                QStringList children;
                for (int c = 0; c < proxy.rowCount(group); ++c)
                    children.append(proxy.index(c, 0, group).data().toString());
                rows.append(group.data().toString() + QStringLiteral(": ") + children.join(QStringLiteral(", ")));
            }
            return rows;
        };
        QCOMPARE(tree(),
            (QStringList { "General (2): Me, Worker", "Colleagues (1): Bob", "Friends (2): Bob, Carol",
                "Not in list (2): old@other.org, zed@other.org", "Private messages (1): Nick", "All contacts: " }));
        // Rows 3 and 4 are "Not in list" and "Private messages" in the tree above. These positions
        // hold only until a filter removes groups.
        const QModelIndex old = proxy.index(0, 0, proxy.index(3, 0));
        QCOMPARE(old.data(Qt::ToolTipRole).toString(), QStringLiteral("old@other.org [deleted]"));
        QCOMPARE(proxy.index(0, 0, proxy.index(4, 0)).data(Qt::ToolTipRole).toString(),
            QStringLiteral("room@muc.other.org/Nick [Home]"));

        proxy.setFilterFixedString(QStringLiteral("OTHER"));
        QCOMPARE(
            tree(), (QStringList { "Not in list (2): old@other.org, zed@other.org", "Private messages (1): Nick" }));
        proxy.setFilterFixedString(QStringLiteral("car"));
        // The number in the group's name remains 2, the size of the whole group, though the filter
        // leaves one contact.
        QCOMPARE(tree(), QStringList { "Friends (2): Carol" });
    }

    // Names are shown as written, "%1" in them included.
    void showsNamesWithPlaceholdersAsWritten()
    {
        addAccount(contactList, QStringLiteral("work"), QStringLiteral("me@work.example"),
            { { QStringLiteral("ann@example.org"), QStringLiteral("Ann %1"), QStringLiteral("Team %1 %2") } });
        HistoryContactListModel model;
        // The model is read directly, without the sorting proxy, so the test looks for its row
        // anywhere in the list.
        model.updateContacts(contactList, store, QString());
        QStringList rows;
        for (int g = 0; g < model.rowCount(); ++g) {
            const QModelIndex group = model.index(g, 0);
            for (int c = 0; c < model.rowCount(group); ++c)
                rows.append(
                    group.data().toString() + QStringLiteral(": ") + model.index(c, 0, group).data().toString());
        }
        // The count is put into a group name that has "%1" and "%2" itself. Filling placeholders
        // in the finished text would turn "Team %1 %2" into something like "Team 1 %2".
        QVERIFY2(rows.contains(QStringLiteral("Team %1 %2 (1): Ann %1")), qPrintable(rows.join(QLatin1Char('|'))));
    }
};

KIVORA_TEST(HistoryDlgTest)
#include "tst_historydlg.moc"
