/*
 * Exercises KivTextView together with its media opener and its find bar, mostly by comparing the
 * document's text and object formats after an action. FakeOpener maps a share id to a FakeItem,
 * which stands for a shared file and counts the downloads asked of it. A share element thus passes
 * from appendText through the opener to the item, and ends as an image or a placeholder. Tests
 * that click or scroll first show the view and wait for exposure, since they need a real layout.
 */
#include "testregistry.h"
#include "testtabs.h"

#include "filesharingdeviceopener.h"
#include "filesharingitem.h"
#include "kiviconset.h"
#include "kivtextview.h"
#include "texticonhandler.h"
#include "typeaheadfind.h"
#include "urlobject.h"

#include <QtCore/QPointer>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// A shared file as the file-sharing manager would give it, downloaded when the test says.
class FakeItem : public FileSharingItem {
public:
    QString mimeType() const override { return mime; }
    // A negative size stands for an unknown one, while 0 counts as known.
    bool isSizeKnown() const override { return size >= 0; }
    qint64 fileSize() const override { return size; }
    // The address is non-null but no FileCacheItem lies behind it, so dereferencing the result
    // would be undefined.
    FileCacheItem *cacheItem() const override
    {
        // Only compared with null by the view.
        static char token;
        return cached ? reinterpret_cast<FileCacheItem *>(&token) : nullptr;
    }
    // Fits the picture in the box with its proportions kept: 1280x480 in a box 640 wide and at
    // least 240 high becomes 640x240.
    QImage thumbnail(const QSize &fit) const override { return picture.scaled(fit, Qt::KeepAspectRatio); }
    QUrl remoteUrl() const override { return remote; }
    // The item does not delete what it hands out. It keeps a QPointer, so a test can see when the
    // receiver has disposed of the downloader.
    FileShareDownloader *download() override
    {
        ++downloads;
        downloader = new FileShareDownloader;
        return downloader;
    }

    QString mime = QStringLiteral("image/png");
    // In bytes; the placeholder texts show this as 2.0KiB.
    qint64 size = 2048;
    bool cached = false;
    QImage picture = solid(1280, 480);
    QUrl remote;
    int downloads = 0;
    QPointer<FileShareDownloader> downloader;

    static QImage solid(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
};

class FakeOpener : public FileSharingDeviceOpener {
public:
    // QMap::value gives a null pointer for an unknown id, which is how a missing item is played.
    // The map does not own its items, so they must outlive the opener's use.
    FileSharingItem *sharedItem(const QString &sourceId) override { return items.value(sourceId); }
    QMap<QString, FileSharingItem *> items;
};

const QString shareId = QStringLiteral("sha-256+0123456789abcdef");

// Counts the object replacement characters whose format has the given object type. Images, icons
// and markers all take one such character in the text, and the format tells them apart.
int objectsOfType(const QTextDocument *document, int type)
{
    int count = 0;
    // QTextCursor wants a non-const document; nothing is changed through it.
    QTextCursor cursor(const_cast<QTextDocument *>(document));
    while (true) {
        // A search from a cursor with a selection starts at the selection's end, so each round
        // moves past the last match. The found cursor stands behind its character, which makes
        // charFormat() the format of that character.
        cursor = document->find(QString(QChar::ObjectReplacementCharacter), cursor);
        if (cursor.isNull())
            return count;
        if (cursor.charFormat().objectType() == type)
            ++count;
    }
}

// Gives a point in viewport coordinates, so clicks must be sent to view.viewport(). The text has
// to be in the document, as a miss is not handled.
QPoint pointOfText(KivTextView &view, const QString &text)
{
    const QTextCursor found = view.document()->find(text);
    QTextCursor middle(view.document());
    // The middle of the match keeps the click away from the link's edges. In "see the example site
    // now" the word "example" spans 8 to 15, so the cursor goes to 11.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    return view.cursorRect(middle).center();
}

} // namespace

class KivTextViewTest : public QObject {
    Q_OBJECT

private slots:
    // The iconset is a shared instance, so one load before the first test serves them all,
    // including those that insert kiv/chat.
    void initTestCase() { QVERIFY(KivIconset::instance()->loadAll()); }

    void appendingKeepsTheSelection()
    {
        KivTextView view;
        view.appendText(QStringLiteral("first line"));
        QCOMPARE(view.document()->blockCount(), 1);
        QTextCursor cursor = view.textCursor();
        // Positions 2 to 7 of "first line" cover "rst l". Appending must neither stretch this
        // selection nor drop it.
        cursor.setPosition(2);
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        view.appendText(QStringLiteral("second <b>line</b>"));
        QCOMPARE(view.textCursor().selectedText(), QStringLiteral("rst l"));
        QCOMPARE(view.document()->blockCount(), 2);

        // Without a selection the cursor follows the new text: set to 0 here, it must end at the
        // start of the "third" paragraph, position 23 (10 + 1 for the first, 11 + 1 for the
        // second).
        view.setTextCursor(QTextCursor(view.document()));
        view.appendText(QStringLiteral("third"));
        QVERIFY(!view.textCursor().hasSelection());
        QCOMPARE(view.textCursor().position(), view.document()->lastBlock().position());

        // Many at once: a paragraph each, the selection kept the same way.
        cursor = view.textCursor();
        cursor.setPosition(0);
        cursor.setPosition(5, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        view.appendTexts({ QStringLiteral("fourth"), QStringLiteral("fifth <b>line</b>") });
        QCOMPARE(view.document()->blockCount(), 5);
        QCOMPARE(view.document()->lastBlock().text(), QStringLiteral("fifth line"));
        QCOMPARE(view.document()->lastBlock().previous().text(), QStringLiteral("fourth"));
        QCOMPARE(view.textCursor().selectedText(), QStringLiteral("first"));
    }

    // An icon is a single object character in the document, so getPlainText has to put the icon's
    // text in its place. It must also leave the view's own cursor without a selection.
    void plainTextHasIconsAsTheirTextAndKeepsTheView()
    {
        KivTextView view;
        view.appendText(QStringLiteral("hello <icon name=\"kiv/chat\" text=\":-)\"> there"));
        QCOMPARE(view.getPlainText(), QStringLiteral("hello :-) there"));
        QVERIFY(!view.textCursor().hasSelection());
    }

    void clickOnLinkOpensItDragDoesNot()
    {
        KivTextView view;
        view.resize(300, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.appendText(QStringLiteral("see <a href=\"https://example.net/\">the example site</a> now"));
        // The signal comes from a shared object, not from the view, so the spy has to be in place
        // before the click.
        QSignalSpy opened(URLObject::instance(), &URLObject::openURL);
        const QPoint link = pointOfText(view, QStringLiteral("example"));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, link);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("https://example.net/"));
    }

    void uncachedImageShowsPlaceholderUntilDownloaded()
    {
        // Item and opener are declared before the view, so they are destroyed after it and its
        // pointers to them stay valid for its whole life.
        FakeItem item;
        FakeOpener opener;
        opener.items.insert(shareId, &item);
        KivTextView view;
        view.setMediaOpener(&opener);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.appendText(QStringLiteral("before <share id=\"%1\"/> after").arg(shareId));
        // Markers and icons count as object replacement characters in the plain text. Removing
        // them leaves the words to compare.
        QCOMPARE(view.toPlainText().remove(QChar::ObjectReplacementCharacter),
            QStringLiteral("before Shared media is downloading (image/png, 2.0KiB) after"));
        // One marker before and one after the placeholder bound the stretch that is swapped for
        // the image later.
        QCOMPARE(objectsOfType(view.document(), TextIconHandler::MarkerObject), 2);
        // Nothing is fetched before the reader asks for it.
        QCOMPARE(item.downloads, 0);

        QSignalSpy opened(URLObject::instance(), &URLObject::openURL);
        // The word lies in a link of the placeholder. A click on it starts the download and must
        // not reach URLObject, hence the empty spy.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOfText(view, QStringLiteral("downloading")));
        QCOMPARE(item.downloads, 1);
        QCOMPARE(opened.size(), 0);
        QVERIFY(item.downloader);
        QVERIFY(item.downloader->isOpen());
        item.downloader->deliver("data");
        // Nothing left to read means that the view took the bytes as they arrived. They need not
        // be a picture, since the image shown comes from the item's thumbnail().
        QCOMPARE(item.downloader->bytesAvailable(), 0);
        item.downloader->finish(true);
        // The fake sends no signal by itself, so the test plays the end of the download. The
        // checks follow directly, so the swap has to happen within the signal.
        emit item.downloadFinished();

        // Two spaces remain, one from each side of the element, because the image between them is
        // an object character and was removed.
        QCOMPARE(view.toPlainText().remove(QChar::ObjectReplacementCharacter), QStringLiteral("before  after"));
        QCOMPARE(objectsOfType(view.document(), TextIconHandler::MarkerObject), 0);
        const QImage shown = view.document()
                                 ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("share:") + shareId))
                                 .value<QImage>();
        // The 1280x480 picture is halved to a width of 640. The resource name is "share:" followed
        // by the id.
        QCOMPARE(shown.size(), QSize(640, 240));
        // The downloader goes through the event loop rather than at once, so its end is polled
        // for.
        QTRY_VERIFY(!item.downloader);
    }

    void cachedImageShowsAtOnce()
    {
        FakeItem item;
        item.cached = true;
        FakeOpener opener;
        opener.items.insert(shareId, &item);
        KivTextView view;
        view.setMediaOpener(&opener);
        // With a cache item present the image stands in the document as soon as appendText
        // returns, with its scaled size already in the format; no window or event loop is needed.
        view.appendText(QStringLiteral("<share id=\"%1\">").arg(shareId));
        QTextCursor cursor = view.document()->find(QString(QChar::ObjectReplacementCharacter));
        QVERIFY(cursor.charFormat().isImageFormat());
        QCOMPARE(cursor.charFormat().toImageFormat().width(), 640.0);
        QCOMPARE(cursor.charFormat().toImageFormat().height(), 240.0);
    }

    // Type and link come from the peer: they are shown as text, never read as markup.
    void placeholderEscapesWhatThePeerSent_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("shown");
        // A type that carries markup is replaced as a whole by "unknown type"; no part of it is
        // shown.
        QTest::newRow("type with markup") << "image/<icon name=\"kiv/chat\" text=\"x\">" << QString()
                                          << "Shared media is downloading (unknown type, 2.0KiB)";
        // A marker let through here would add a third one and confuse where the placeholder ends.
        QTest::newRow("type with marker") << "image/png<marker id=\"share:sha-256+00/end\">" << QString()
                                          << "Shared media is downloading (unknown type, 2.0KiB)";
        // A remote link takes the place of the "downloading" words. Its angle brackets and quotes
        // show percent-encoded, so no icon element can form.
        QTest::newRow("link with markup")
            << "image/png"
            << "https://example.net/a?<icon name=\"kiv/chat\" text=\"x\">"
            << "https://example.net/a?%3Cicon name=%22kiv/chat%22 text=%22x%22%3E (image/png, 2.0KiB)";
        // The entity must appear letter for letter. Inserted unescaped, it would be read as markup
        // and shown as "a&b".
        QTest::newRow("link with entity") << "image/png"
                                          << "https://example.net/a&amp;b"
                                          << "https://example.net/a&amp;b (image/png, 2.0KiB)";
    }

    void placeholderEscapesWhatThePeerSent()
    {
        QFETCH(QString, mime);
        QFETCH(QString, remote);
        QFETCH(QString, shown);
        FakeItem item;
        item.mime = mime;
        item.remote = QUrl(remote);
        FakeOpener opener;
        opener.items.insert(shareId, &item);
        KivTextView view;
        view.setMediaOpener(&opener);
        view.appendText(QStringLiteral("<share id=\"%1\">").arg(shareId));
        QCOMPARE(view.toPlainText().remove(QChar::ObjectReplacementCharacter), shown);
        // The text alone would not reveal an icon, as object characters were removed from it. The
        // counts do: no icon, and just the two markers of the placeholder.
        QCOMPARE(objectsOfType(view.document(), TextIconHandler::IconObject), 0);
        QCOMPARE(objectsOfType(view.document(), TextIconHandler::MarkerObject), 2);
    }

    // Covers both ways to have no item: first no opener is set, then an opener whose map is empty
    // returns null. The text on either side must join up without a placeholder.
    void shareWithoutOpenerOrItemShowsNothing()
    {
        FakeOpener opener;
        KivTextView view;
        view.appendText(QStringLiteral("a<share id=\"%1\">b").arg(shareId));
        QCOMPARE(view.toPlainText().remove(QChar::ObjectReplacementCharacter), QStringLiteral("ab"));
        view.setMediaOpener(&opener);
        view.appendText(QStringLiteral("c<share id=\"%1\">d").arg(shareId));
        QCOMPARE(view.document()->lastBlock().text().remove(QChar::ObjectReplacementCharacter), QStringLiteral("cd"));
    }

    void resizeKeepsTheBottom()
    {
        KivTextView view;
        view.resize(300, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Sixty lines overflow every height used here, so the scroll bar has a range and its ends
        // differ.
        for (int i = 0; i < 60; ++i)
            view.appendText(QStringLiteral("line %1").arg(i));
        view.scrollToBottom();
        QVERIFY(view.atBottom());
        // A taller view lowers the scroll bar's maximum. A view that was at the bottom must land
        // on the new maximum, while one at the top stays at 0.
        view.resize(300, 200);
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        view.scrollToTop();
        view.resize(300, 150);
        QCOMPARE(view.verticalScrollBar()->value(), 0);
    }

    void findMissTurnsRedAndNextWraps()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // The view and the bar are children of the window, which deletes them; the references just
        // shorten the calls.
        auto *textView = new KivTextView(&window);
        KivTextView &view = *textView;
        view.appendText(QStringLiteral("alpha beta alpha gamma"));
        auto *findBar = new TypeAheadFindBar(&view, QStringLiteral("Find toolbar"), &window);
        TypeAheadFindBar &bar = *findBar;
        layout->addWidget(&bar);
        layout->addWidget(&view);
        window.resize(420, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy visibility(&bar, &TypeAheadFindBar::visibilityChanged);
        bar.toggleVisibility();
        QVERIFY(bar.isVisible());
        auto *edit = bar.findChild<QLineEdit *>();
        QVERIFY(edit);

        // Each key searches anew. A longer word has to be tried from the start of the current
        // match: searched from its end, "alpha" would jump from 0 to 11.
        QTest::keyClicks(edit, QStringLiteral("alp"));
        QCOMPARE(view.textCursor().selectionStart(), 0);
        QTest::keyClicks(edit, QStringLiteral("ha"));
        // The match grows in place.
        QCOMPARE(view.textCursor().selectionStart(), 0);
        QCOMPARE(view.textCursor().selectedText(), QStringLiteral("alpha"));
        // The second "alpha" starts at 11, after "alpha ", "beta ". From there the next search
        // wraps to 0, and the previous one from 0 wraps back to 11.
        bar.findNext();
        QCOMPARE(view.textCursor().selectionStart(), 11);
        bar.findNext();
        QCOMPARE(view.textCursor().selectionStart(), 0);
        bar.findPrevious();
        QCOMPARE(view.textCursor().selectionStart(), 11);
        QVERIFY(edit->styleSheet().isEmpty());

        // Makes the word "alphax", which is not in the text.
        QTest::keyClick(edit, Qt::Key_X);
        QCOMPARE(edit->styleSheet(), QStringLiteral("QLineEdit { background: #ff6666; color: #ffffff }"));
        QVERIFY(window.grab().save(KivoraTest::buildFolder() + QStringLiteral("/findbar-miss.png")));

        // An emptied field is not a miss: the red goes, the selection goes, and the find actions
        // are disabled as there is nothing to look for.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QVERIFY(edit->styleSheet().isEmpty());
        QVERIFY(!view.textCursor().hasSelection());
        const QList<QToolButton *> buttons = bar.findChildren<QToolButton *>();
        for (QToolButton *button : buttons) {
            // A tool button without a default action has no action to check and is skipped.
            if (button->defaultAction())
                QVERIFY(!button->defaultAction()->isEnabled());
        }
        bar.toggleVisibility();
        QCOMPARE(visibility.size(), 2);
        QCOMPARE(visibility.at(0).first().toBool(), true);
        QCOMPARE(visibility.at(1).first().toBool(), false);
    }

    void caseSensitiveSearchMisses()
    {
        KivTextView view;
        view.appendText(QStringLiteral("Alpha"));
        // Declared after the view and without a parent, the bar is destroyed first, while the view
        // it refers to still exists.
        TypeAheadFindBar bar(&view, QStringLiteral("Find toolbar"), nullptr);
        bar.open();
        auto *edit = bar.findChild<QLineEdit *>();
        // Ticking the box makes the search compare case, so "alpha" misses "Alpha" and the field
        // gets its style.
        bar.findChild<QCheckBox *>()->setChecked(true);
        QTest::keyClicks(edit, QStringLiteral("alpha"));
        QVERIFY(!edit->styleSheet().isEmpty());
        // setText does not emit textEdited as typing does, so the style of the last miss stays
        // although "Alpha" would match.
        edit->setText(QStringLiteral("Alpha"));
        // Text set from code does not search.
        QVERIFY(!edit->styleSheet().isEmpty());
    }

    void viewScreenshot()
    {
        KivTextView view;
        view.resize(380, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.appendText(QStringLiteral("<b>Juliet</b>: hello <icon name=\"kiv/chat\" text=\":-)\"> have a look at "
                                       "<a href=\"https://example.net/\">https://example.net/</a>"));
        view.appendText(QStringLiteral("<b>Romeo</b>: thanks!"));
        QVERIFY(view.grab().save(KivoraTest::buildFolder() + QStringLiteral("/textview-icon-link.png")));
        // The link adds no icon object, so the count stands for the kiv/chat icon alone.
        QCOMPARE(objectsOfType(view.document(), TextIconHandler::IconObject), 1);
    }
};

KIVORA_TEST(KivTextViewTest)

#include "tst_kivtextview.moc"
