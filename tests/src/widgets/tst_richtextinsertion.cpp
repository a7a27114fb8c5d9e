/*
 * Checks two linked parts: screenImages, which decides which image sources may stay in a piece of
 * HTML, and the insertion functions, which turn icon and other custom elements into object
 * characters with their own formats. The screening tests share two temporary folders, one on the
 * allowed list and one not, each with the same small picture. initTestCase() must have set both up
 * and registered the list, which is global, before any of them runs. The insertion tests read the
 * formats back in document order and need no folders.
 */
#include "testregistry.h"

#include "imagescreening.h"
#include "richtextinsertion.h"
#include "texticonhandler.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>

namespace {

// Encodes in memory, so the tests need no picture on disk to start from.
QByteArray smallPng()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Collects the format of every object replacement character, in document order. Each search goes
// on from the end of the last match, and the cursor found stands behind its character, so
// charFormat() belongs to that character.
QList<QTextCharFormat> objectFormats(QTextDocument *document)
{
    QList<QTextCharFormat> formats;
    QTextCursor cursor(document);
    while (true) {
        cursor = document->find(QString(QChar::ObjectReplacementCharacter), cursor);
        if (cursor.isNull())
            return formats;
        formats.append(cursor.charFormat());
    }
}

} // namespace

class RichTextInsertionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(allowed.isValid());
        QVERIFY(outside.isValid());
        // The picture exists in both folders, so a refusal is due to the place and not to a
        // missing file. Each QFile closes at the end of its round, which flushes the data before
        // the copy further down reads it.
        for (QTemporaryDir *dir : { &allowed, &outside }) {
            QFile file(dir->filePath(QStringLiteral("pic.png")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(smallPng());
        }
        // A folder whose name merely starts like the allowed one.
        QVERIFY(QDir().mkpath(allowed.path() + QStringLiteral("-evil")));
        QFile::copy(allowed.filePath(QStringLiteral("pic.png")), allowed.path() + QStringLiteral("-evil/pic.png"));
        // The list is global, so cleanupTestCase() empties it again.
        setAllowedImageDirs({ allowed.path() });
    }

    void cleanupTestCase()
    {
        // This folder lies beside the temporary one, not in it, so QTemporaryDir would not remove
        // it.
        QDir(allowed.path() + QStringLiteral("-evil")).removeRecursively();
        setAllowedImageDirs({});
    }

    void dataImagesBecomeResources()
    {
        const QByteArray png = smallPng();
        // The resource is named by the SHA-1 of the decoded bytes, so the same picture gets the
        // same name however often it appears.
        const QString name = QStringLiteral("srcdata")
            + QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha1).toHex());
        QTextDocument document;
        const QString html
            = QStringLiteral("<img src=\"data:image/png;base64,%1\">").arg(QString::fromLatin1(png.toBase64()));
        QCOMPARE(screenImages(&document, html), QStringLiteral("<img src=\"%1\">").arg(name));
        QVERIFY(!document.resource(QTextDocument::ImageResource, QUrl(name)).isNull());
        // A second pass over the same input must give the same name, although the resource is
        // already there.
        QCOMPARE(screenImages(&document, html), screenImages(&document, html));
    }

    void imagesAreScreened_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("screened");
        // An accepted file is written back with its canonical path, so the expected text must be
        // canonical too; the temporary folder may be reached through a symbolic link.
        const QString inside = QFileInfo(allowed.filePath(QStringLiteral("pic.png"))).canonicalFilePath();
        const QString outsideFile = outside.filePath(QStringLiteral("pic.png"));
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"2\"/>";
        // The element goes as a whole and the text around it closes up: "a" and "b" become "ab".
        QTest::newRow("svg data")
            << QStringLiteral("a<img src=\"data:image/svg+xml;base64,%1\">b").arg(QString::fromLatin1(svg.toBase64()))
            << QStringLiteral("ab");
        QTest::newRow("svg data with plain type")
            << QStringLiteral("<img src=\"data:image/svg;base64,%1\">").arg(QString::fromLatin1(svg.toBase64()))
            << QString();
        // A data source without the base64 mark is dropped, even with an image type that is
        // otherwise accepted.
        QTest::newRow("not base64") << QStringLiteral("<img src=\"data:image/png,abc\">") << QString();
        QTest::newRow("remote stays") << QStringLiteral("<img src=\"https://example.org/a.png\">")
                                      << QStringLiteral("<img src=\"https://example.org/a.png\">");
        // The kept element is written anew, so single quotes come out as double ones.
        QTest::newRow("built-in stays") << QStringLiteral("<img src=':/icons/a.png'>")
                                        << QStringLiteral("<img src=\":/icons/a.png\">");
        QTest::newRow("file outside") << QStringLiteral("<img src=\"file://%1\">").arg(outsideFile) << QString();
        // The file scheme is dropped: what remains is the plain canonical path.
        QTest::newRow("file inside") << QStringLiteral("<img src=\"file://%1\">").arg(inside)
                                     << QStringLiteral("<img src=\"%1\">").arg(inside);
        // Both folders share a parent, so this path starts with the allowed folder but resolves to
        // the real picture outside. With folders /tmp/a and /tmp/b, "/tmp/a/../b/pic.png" is
        // "/tmp/b/pic.png".
        QTest::newRow("dot-dot out of the folder") << QStringLiteral("<img src=\"%1/../%2/pic.png\">")
                                                          .arg(allowed.path(), QFileInfo(outside.path()).fileName())
                                                   << QString();
        // The path begins with the allowed folder's name, so a bare prefix comparison would accept
        // it. The match has to end at a folder boundary.
        QTest::newRow("sibling with the same prefix")
            << QStringLiteral("<img src=\"%1-evil/pic.png\">").arg(allowed.path()) << QString();
        // HTML allows tags in capitals and values without quotes, so the screening has to
        // recognise these forms as well.
        QTest::newRow("capitals, no quotes") << QStringLiteral("<IMG SRC=%1>").arg(outsideFile) << QString();
        QTest::newRow("single quotes, spaces")
            << QStringLiteral("<img alt='x' src = '%1' >").arg(outsideFile) << QString();
    }

    void imagesAreScreened()
    {
        QFETCH(QString, html);
        QFETCH(QString, screened);
        QTextDocument document;
        QCOMPARE(screenImages(&document, html), screened);
    }

    void relativePathsAreJudgedFromTheWorkingDirectory()
    {
        const QString saved = QDir::currentPath();
        // The working directory belongs to the whole process. It is put back before the
        // comparison, because a failing QCOMPARE returns at once.
        QDir::setCurrent(allowed.path());
        QTextDocument document;
        const QString screened = screenImages(&document, QStringLiteral("<img src=\"pic.png\">"));
        QDir::setCurrent(saved);
        QCOMPARE(screened,
            QStringLiteral("<img src=\"%1\">")
                .arg(QFileInfo(allowed.filePath(QStringLiteral("pic.png"))).canonicalFilePath()));
    }

    void screeningDocumentLoadsOnlyAllowedFiles()
    {
        ImageScreeningDocument document;
        const QUrl inside = QUrl::fromLocalFile(allowed.filePath(QStringLiteral("pic.png")));
        const QUrl outsideUrl = QUrl::fromLocalFile(outside.filePath(QStringLiteral("pic.png")));
        // Nothing was added to this document, so resource() has to ask its loading function, and
        // that is where the allowed list applies.
        QVERIFY(!document.resource(QTextDocument::ImageResource, inside).isNull());
        QVERIFY(document.resource(QTextDocument::ImageResource, outsideUrl).isNull());
        // A resource that is not an image gets nothing, whatever its path.
        QVERIFY(document.resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(QStringLiteral("/etc/passwd")))
                    .isNull());
        // Even a valid data picture is not loaded here. Such pictures get into a document as
        // resources that screenImages adds.
        QVERIFY(document
                    .resource(QTextDocument::ImageResource,
                        QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(smallPng().toBase64())))
                    .isNull());
    }

    void iconsGetTheirFormatsBesideImagesAndObjects()
    {
        QTextDocument document;
        // The handler has to be installed on the document before icon objects are inserted, so
        // that it can lay them out.
        TextIconHandler::install(&document);
        QTextCursor cursor(&document);
        cursor.insertText(QStringLiteral("start "));
        const QString html
            = QStringLiteral("x\uFFFCy<img src=\":/none.png\"> <icon text=\"a\"> <iconic> <ICON text=\"b\">"
                             "<icon text=\"c\">");
        insertIconHtml(&document, html, cursor);
        // The cursor must stay at the start of the insertion, behind the six characters of "start
        // ", although text inserted at a cursor normally pushes it along.
        QCOMPARE(cursor.position(), 6);
        QVERIFY(!cursor.hasSelection());
        const QList<QTextCharFormat> formats = objectFormats(&document);
        // The bare character, the image, "a" and "c". Formats are given out by object character,
        // so one not skipped properly would shift the icons' formats by one.
        QCOMPARE(formats.size(), 4);
        QCOMPARE(formats.at(0).objectType(), 0);
        QVERIFY(formats.at(1).isImageFormat());
        QCOMPARE(formats.at(2).stringProperty(TextIconHandler::IconText), QStringLiteral("a"));
        QCOMPARE(formats.at(3).stringProperty(TextIconHandler::IconText), QStringLiteral("c"));
    }

    void handlersConvertCustomElementsRecursively()
    {
        auto handlers = ElementHandlerMap::create();
        // A handler receives the rest of the tag and a document position, and returns a format
        // along with further HTML. The two user properties carry the arguments out to the checks
        // below.
        handlers->insert(QStringLiteral("share"), [](QStringView attributes, int position) {
            QTextCharFormat format;
            format.setProperty(QTextFormat::UserProperty + 50, attributes.toString());
            format.setProperty(QTextFormat::UserProperty + 51, position);
            return qMakePair(format, QStringLiteral("<icon text=\"inner\"><marker id=\"m\">"));
        });
        // The empty string ends the recursion: this element brings no further HTML.
        handlers->insert(QStringLiteral("marker"),
            [](QStringView, int) { return qMakePair(markerFormat(QStringLiteral("m")), QString()); });
        QTextDocument document;
        TextIconHandler::install(&document);
        QTextCursor cursor(&document);
        cursor.insertText(QStringLiteral("ab"));
        // The handler's name is matched as a prefix, so "shared" reaches the one for "share", and
        // the left-over "d" heads its attributes.
        insertIconHtml(&document, QStringLiteral("<shared id=\"1\"/>z"), cursor, handlers);
        const QList<QTextCharFormat> formats = objectFormats(&document);
        QCOMPARE(formats.size(), 3);
        // The returned HTML is converted in turn and stands before the element's own object: icon,
        // marker, then the share itself. Its position is 2, right after "ab".
        QCOMPARE(formats.at(0).stringProperty(TextIconHandler::IconText), QStringLiteral("inner"));
        QCOMPARE(formats.at(1).objectType(), int(TextIconHandler::MarkerObject));
        QCOMPARE(formats.at(2).stringProperty(QTextFormat::UserProperty + 50), QStringLiteral("d id=\"1\"/"));
        QCOMPARE(formats.at(2).intProperty(QTextFormat::UserProperty + 51), 2);
    }

    void unclosedIconElementEndsTheScan()
    {
        ObjectFormatList formats;
        // Without a closing bracket the element takes the rest of the input, so the result is "a"
        // and one object character.
        QCOMPARE(convertIconElements(u"a<icon text=\"x\"", formats, 0, {}),
            QString(QChar::ObjectReplacementCharacter).prepend(QLatin1Char('a')));
    }

    void paragraphsStartWithoutEmptyFirstBlock()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        // The first paragraph uses the empty block that a new document already has. The second one
        // needs a block of its own, which makes two.
        insertIconParagraph(&document, cursor, QStringLiteral("one"), true);
        QCOMPARE(document.blockCount(), 1);
        insertIconParagraph(&document, cursor, QStringLiteral("two"), true);
        QCOMPARE(document.blockCount(), 2);
        QCOMPARE(document.lastBlock().text(), QStringLiteral("two"));
        QCOMPARE(document.lastBlock().blockFormat().topMargin(), 0.0);
        QCOMPARE(document.lastBlock().blockFormat().bottomMargin(), 0.0);

        // Replaces the whole content, so neither earlier paragraph may remain.
        setIconHtml(&document, QStringLiteral("fresh"));
        QCOMPARE(document.toPlainText(), QStringLiteral("fresh"));
    }

    void markersAreFoundFromTheCursorOn()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(QStringLiteral("a"));
        // The marker takes up one character: "a" is at 0, the marker at 1 and "b" at 2.
        insertMarker(cursor, QStringLiteral("id-1"));
        cursor.insertText(QStringLiteral("b"));
        QTextCursor from(&document);
        QTextCursor found = findMarker(from, QStringLiteral("id-1"));
        QVERIFY(!found.isNull());
        QCOMPARE(found.selectionStart(), 1);
        // Position 2 is already behind the marker. The search runs forward without wrapping, so it
        // finds nothing.
        from.setPosition(2);
        QVERIFY(findMarker(from, QStringLiteral("id-1")).isNull());
        QVERIFY(findMarker(QTextCursor(&document), QStringLiteral("id-2")).isNull());
    }

private:
    // As members, both folders last as long as the test object and are removed with it.
    QTemporaryDir allowed;
    QTemporaryDir outside;
};

KIVORA_TEST(RichTextInsertionTest)
#include "tst_richtextinsertion.moc"
