/*
 * Checks how icon sets load from folders, zip archives and KDE emoticon themes, and how a shared
 * factory then finds icons by name. The loading tests write a definition and its pictures or
 * sounds under a temporary directory, load them into an Iconset, and compare what the set reports;
 * the factory tests build small sets in memory. Expected log lines are declared before the call
 * that triggers them, since QtTest fails a test whose declared message never arrives. The unpack
 * path, the animation main thread and the factory are process-wide, so cleanup() puts them back
 * after each test.
 */
#include "testimages.h"
#include "testregistry.h"
#include "testzip.h"

#include "anim.h"
#include "iconimage.h"
#include "iconset.h"
#include "iconsetfactory.h"
#include "iconsharedobject.h"
#include "kivicon.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtTest/QTest>

#include <thread>

namespace {

using KivoraTest::colourOf;
using KivoraTest::writeFile;

// Joins the parts as raw markup with no escaping, so callers can pass broken or unusual XML on
// purpose. The default meta gives the set the name "Test set", which loadsAFolderSet() and the
// debug message in the sound test rely on. An empty meta leaves the element out altogether.
QByteArray icondef(const QString &body, const QString &meta = QStringLiteral("<meta><name>Test set</name></meta>"))
{
    return (
        QStringLiteral("<?xml version='1.0' encoding='UTF-8'?><icondef>") + meta + body + QStringLiteral("</icondef>"))
        .toUtf8();
}

QString namedIcon(const QString &name, const QString &objects)
{
    // The two-argument form of arg() fills both places in one pass, so a percent sign inside name
    // is not taken for a second placeholder.
    return QStringLiteral("<icon><x xmlns='name'>%1</x>%2</icon>").arg(name, objects);
}

QString object(const QString &mime, const QString &file)
{
    return QStringLiteral("<object mime='%1'>%2</object>").arg(mime, file);
}

} // namespace

class IconsetTest : public QObject {
    Q_OBJECT

private:
    // Shared by all the tests of this class and deleted with it. Each test uses its own subfolder
    // or archive name, so files of one cannot leak into another.
    QTemporaryDir tmp;

    // Writes icondef.xml and the given files below tmp and returns the folder's path, ready for
    // Iconset::load(). It creates no directory itself, so it depends on writeFile() to make
    // missing parents.
    QString folderSet(
        const QString &relative, const QByteArray &definition, const QList<std::pair<QString, QByteArray>> &files = {})
    {
        const QString dir = tmp.filePath(relative);
        writeFile(dir + QStringLiteral("/icondef.xml"), definition);
        for (const auto &[name, bytes] : files)
            writeFile(dir + QLatin1Char('/') + name, bytes);
        return dir;
    }

private slots:
    // QtTest runs this after each test function and each data row, even when a check failed and
    // returned early. The first step of the archived sound test counts on finding the unpack path
    // empty.
    void cleanup()
    {
        IconSharedObject::instance()->setUnpackPath(QString());
        Anim::setMainThread(nullptr);
    }

    // Seven icons are defined and six survive. The last has text but no picture, so load() reports
    // false, yet the icons that did load stay in the set: a false result does not mean an empty
    // set.
    void loadsAFolderSet()
    {
        const QString svg = QStringLiteral("image/svg+xml");
        const QString png = QStringLiteral("image/png");
        const QString gif = QStringLiteral("image/gif");
        const QString dir = folderSet(QStringLiteral("sets/roster/default"),
            icondef(namedIcon(QStringLiteral("status/online"), object(png, QStringLiteral("online.png")))
                + namedIcon(QStringLiteral("kiv/topic"),
                    object(png, QStringLiteral("topic.png")) + object(svg, QStringLiteral("topic.svg")))
                + namedIcon(QStringLiteral("kiv/fallback"),
                    object(png, QStringLiteral("online.png")) + object(svg, QStringLiteral("missing.svg")))
                + namedIcon(QStringLiteral("kiv/chat"), object(gif, QStringLiteral("chat.gif")))
                + QStringLiteral("<icon><x xmlns='name'>kiv/still</x><x xmlns='type'>image</x>%1</icon>")
                      .arg(object(gif, QStringLiteral("chat.gif")))
                + QStringLiteral("<icon><text>:-)</text><text xml:lang='en'>(smile)</text><text/>%1</icon>")
                      .arg(object(png, QStringLiteral("online.png")))
                + QStringLiteral("<icon><text>:only-text:</text></icon>")),
            { { QStringLiteral("online.png"), KivoraTest::pngStrip(16, 16, { Qt::green }) },
                { QStringLiteral("topic.png"), KivoraTest::pngStrip(16, 16) },
                { QStringLiteral("topic.svg"), KivoraTest::svgSquare(16) },
                { QStringLiteral("chat.gif"), KivoraTest::gif(4, 4, { 0, 1 }, 5, -1) } });

        // Comes from kiv/fallback, whose svg does not exist. The next warning belongs to the
        // text-only icon, which has no object to load.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("missing.svg is not found in %1").arg(dir)));
        QTest::ignoreMessage(QtWarningMsg, "can't load icon because of unknown type");
        Iconset set;
        QVERIFY(!set.load(dir, Iconset::IconDef));
        // The id is the last two parts of the path: sets/roster/default gives roster/default.
        QCOMPARE(set.id(), QStringLiteral("roster/default"));
        QCOMPARE(set.name(), QStringLiteral("Test set"));
        QCOMPARE(set.iconSize(), 16);
        // After this load, which reported false, the file name is empty. After a successful one,
        // sameNameReplacesInPlaceAndMovesToTheEnd() expects the path.
        QVERIFY(set.fileName().isEmpty());
        QCOMPARE(set.count(), 6);

        // kiv/topic lists a png before an svg and the svg is used. kiv/fallback lists them in the
        // same order, but with its svg missing the png has to serve.
        QVERIFY(set.icon(QStringLiteral("kiv/topic"))->isScalable());
        QCOMPARE(set.icon(QStringLiteral("kiv/topic"))->mime(), svg);
        QCOMPARE(set.icon(QStringLiteral("kiv/fallback"))->mime(), png);
        QVERIFY(!set.icon(QStringLiteral("kiv/fallback"))->isScalable());
        // Both icons use the same two-frame gif. The type "image" on kiv/still is what keeps it
        // from being animated.
        QVERIFY(set.icon(QStringLiteral("kiv/chat"))->isAnimated());
        QVERIFY(!set.icon(QStringLiteral("kiv/still"))->isAnimated());

        const KivIcon *unnamed = nullptr;
        for (const KivIcon *icon : set) {
            // The icon without a name gets a generated one whose number is not fixed, so it has to
            // be found by its prefix. If none matches, the pointer stays null and the check after
            // the loop stops the test.
            if (icon->name().startsWith(QLatin1String("icon_")))
                unnamed = icon;
        }
        QVERIFY(unnamed);
        QVERIFY(QRegularExpression(QStringLiteral("^icon_\\d{4,}$")).match(unnamed->name()).hasMatch());
        // Three text elements were given, and the empty one is dropped. The language tag stays
        // with its own text.
        QCOMPARE(unnamed->texts().size(), 2);
        QCOMPARE(unnamed->texts().at(1).lang, QStringLiteral("en"));
        QVERIFY(unnamed->regExp().match(QStringLiteral("so (smile) then")).hasMatch());
        QVERIFY(unnamed->regExp().match(QStringLiteral(":-)")).hasMatch());
        // The parentheses of (smile) must be matched literally. Were they read as a regular
        // expression group, the bare word would match here.
        QVERIFY(!unnamed->regExp().match(QStringLiteral("smile")).hasMatch());
    }

    // Pictures over the bounds are refused with the reason logged, before they are drawn or cut.
    void oversizedPicturesAreRefused_data()
    {
        // An empty type means the icon has no type element. The reason is the first warning
        // expected from the load.
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("svg declared huge")
            << "image/svg+xml"
            << "" << KivoraTest::svgSquare(100000)
            << "KivIcon: kiv/big refused: its declared size 100000x100000 is over 1024 pixels a side";
        // A strip 100000 wide and 1 high could hold up to 100000 square frames, so with the type
        // "animation" it is the frame count that gets it refused.
        QTest::newRow("one pixel high strip") << "image/png"
                                              << "animation" << KivoraTest::pngStrip(100000, 1)
                                              << "Anim: animation refused: the strip has too many frames";
        // The round brackets make a list of 600 zeros, not a list of two numbers. At 2x2 pixels
        // the picture is far below the side limit, which leaves the number of frames as the cause.
        QTest::newRow("gif with too many frames")
            << "image/gif"
            << "" << KivoraTest::gif(2, 2, QList<int>(600, 0), 5, -1) << "Anim: animation refused: too many frames";
        // One side over the limit is enough: 3000 exceeds 1024 although 10 does not. Without a
        // type the picture is judged as a still, so no Anim warning is expected.
        QTest::newRow("wide still png") << "image/png"
                                        << "" << KivoraTest::pngStrip(3000, 10)
                                        << "KivIcon: kiv/big refused: its size 3000x10 is over 1024 pixels a side";
    }

    void oversizedPicturesAreRefused()
    {
        QFETCH(QString, mime);
        QFETCH(QString, type);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString typed = type.isEmpty() ? QString() : QStringLiteral("<x xmlns='type'>%1</x>").arg(type);
        // The row's tag becomes part of the folder name, which keeps the rows apart. The name
        // big.bin says nothing about the format of the picture.
        const QString dir = folderSet(QStringLiteral("bounds/") + QString::fromLatin1(QTest::currentDataTag()),
            icondef(QStringLiteral("<icon><x xmlns='name'>kiv/big</x>%1%2</icon>")
                        .arg(typed, object(mime, QStringLiteral("big.bin")))
                + namedIcon(
                    QStringLiteral("kiv/small"), object(QStringLiteral("image/png"), QStringLiteral("small.png")))),
            { { QStringLiteral("big.bin"), bytes }, { QStringLiteral("small.png"), KivoraTest::pngStrip(16, 16) } });
        QTest::ignoreMessage(QtWarningMsg, qPrintable(reason));
        // A refused animation logs twice, first the exact cause from Anim and then a general line
        // from KivIcon. Stills and svgs log their cause once, from KivIcon itself.
        if (reason.startsWith(QLatin1String("Anim")))
            QTest::ignoreMessage(
                QtWarningMsg, "KivIcon: kiv/big refused: its animation is over the size or frame bounds");
        QTest::ignoreMessage(QtWarningMsg, "can't load icon because of unknown type");
        Iconset set;
        set.load(dir, Iconset::IconDef);
        // The refusal must cost just the one icon: its small neighbour in the same definition
        // still loads.
        QVERIFY(!set.icon(QStringLiteral("kiv/big")));
        QVERIFY(set.icon(QStringLiteral("kiv/small")));
    }

    // Loading a second definition into the same set merges it. The order goes from x, y to y, x:
    // the new x takes over the old one's object, and the count stays 2.
    void sameNameReplacesInPlaceAndMovesToTheEnd()
    {
        const QString png = QStringLiteral("image/png");
        const QString first = folderSet(QStringLiteral("replace/a"),
            icondef(namedIcon(QStringLiteral("x"), object(png, QStringLiteral("red.png")))
                + namedIcon(QStringLiteral("y"), object(png, QStringLiteral("red.png")))),
            { { QStringLiteral("red.png"), KivoraTest::pngStrip(16, 16, { Qt::red }) } });
        const QString second = folderSet(QStringLiteral("replace/b"),
            icondef(namedIcon(QStringLiteral("x"), object(png, QStringLiteral("blue.png")))),
            { { QStringLiteral("blue.png"), KivoraTest::pngStrip(16, 16, { Qt::blue }) } });
        Iconset set;
        QVERIFY(set.load(first));
        const KivIcon *taken = set.icon(QStringLiteral("x"));
        QCOMPARE(colourOf(taken), QColor(Qt::red));
        QVERIFY(set.load(second));
        // The address must not change, because code that already holds a pointer to the icon
        // should see the new picture through it.
        QCOMPARE(set.icon(QStringLiteral("x")), taken);
        QCOMPARE(colourOf(taken), QColor(Qt::blue));
        QCOMPARE(set.count(), 2);
        QCOMPARE((*(set.end() - 1))->name(), QStringLiteral("x"));
        // After two loads the set reports the path of the later one, even though y still comes
        // from the first.
        QCOMPARE(set.fileName(), second);
    }

    void metaSize_data()
    {
        // A missing size and an unreadable one differ: with no meta the set falls back to 16,
        // while the word "big" gives 0.
        QTest::addColumn<QString>("meta");
        QTest::addColumn<int>("size");
        QTest::newRow("24") << "<meta><size>24</size></meta>" << 24;
        QTest::newRow("not a number") << "<meta><size>big</size></meta>" << 0;
        QTest::newRow("no meta") << "" << 16;
    }

    void metaSize()
    {
        QFETCH(QString, meta);
        QFETCH(int, size);
        Iconset set;
        // The body is empty, so this also shows that a definition without icons loads
        // successfully.
        QVERIFY(set.load(folderSet(QStringLiteral("size/") + QTest::currentDataTag(), icondef(QString(), meta))));
        QCOMPARE(set.iconSize(), size);
    }

    void authorsAreEscapedAndLinkedSafely_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("entry");
        QTest::newRow("all three") << "<author email='a@b.org' jid='a@b.org' www='https://b.org/'>Ann</author>"
                                   << "Ann<br>&nbsp;&nbsp;Email: <a href='mailto:a@b.org'>a@b.org</a>"
                                      "<br>&nbsp;&nbsp;JID: <a href='xmpp:a@b.org'>a@b.org</a>"
                                      "<br>&nbsp;&nbsp;WWW: <a href='https://b.org/'>https://b.org/</a>";
        // The XML parser turns the entities into real angle brackets, so the set has to escape
        // them again for the entry to show them as text instead of bold type.
        QTest::newRow("markup in the name") << "<author>&lt;b&gt;Bob&lt;/b&gt;</author>"
                                            << "&lt;b&gt;Bob&lt;/b&gt;";
        // The address is still shown, but as plain text with no anchor around it, unlike the https
        // address in the first row.
        QTest::newRow("script link is text") << "<author www='javascript:alert(1)'>Eve</author>"
                                             << "Eve<br>&nbsp;&nbsp;WWW: javascript:alert(1)";
        // The href is enclosed in single quotes, so an apostrophe inside it must be encoded or it
        // would end the attribute. Here ' becomes %27 and = becomes %3D in the link, while the
        // visible text keeps both.
        QTest::newRow("quote breaks nothing") << "<author email=\"x'onmouseover='y@z\">Q</author>"
                                              << "Q<br>&nbsp;&nbsp;Email: <a href='mailto:x%27onmouseover%3D%27y@z'>"
                                                 "x'onmouseover='y@z</a>";
    }

    void authorsAreEscapedAndLinkedSafely()
    {
        QFETCH(QString, author);
        QFETCH(QString, entry);
        Iconset set;
        QVERIFY(set.load(folderSet(QStringLiteral("authors/") + QTest::currentDataTag(),
            icondef(QString(), QStringLiteral("<meta>%1</meta>").arg(author)))));
        QCOMPARE(set.authors(), QStringList { entry });
    }

    void sourcesAndFailures_data()
    {
        // The entryFolder column is the folder inside the archive that holds icondef.xml. A %1 in
        // a warning stands for the archive's full path, which is known only once the row runs.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("entryFolder");
        QTest::addColumn<QByteArray>("definition");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<bool>("loads");
        const QByteArray good = icondef(QString());
        // The suffix is accepted in capitals, and the inner folder is named after the archive
        // without its suffix: SET.JISP holds SET/icondef.xml.
        QTest::newRow("SET.JISP") << "SET.JISP"
                                  << "SET" << good << QStringList() << true;
        QTest::newRow("set.zip") << "set.zip"
                                 << "set" << good << QStringList() << true;
        // The bytes are a valid zip as in the rows above, so it is the file name that gets this
        // source rejected.
        QTest::newRow("set.tar") << "set.tar"
                                 << "set" << good
                                 << QStringList { "%1 is invalid icons source",
                                        "Iconset::load(\"%1\"): Failed to load icondef.xml" }
                                 << false;
        // The archive is a.jisp but its entries lie under b, so the definition is not found even
        // though the archive contains one.
        QTest::newRow("entries under another folder")
            << "a.jisp"
            << "b" << good << QStringList { "Iconset::load(\"%1\"): Failed to load icondef.xml" } << false;
        QTest::newRow("invalid xml")
            << "bad.jisp"
            << "bad" << QByteArray("<icondef><meta>")
            << QStringList { "Iconset::load(\"%1\"): Failed to load iconset: icondef.xml is invalid XML" } << false;
        QTest::newRow("wrong root") << "root.zip"
                                    << "root" << QByteArray("<iconset/>")
                                    << QStringList { "failed to load iconset invalid toplevel xml element" } << false;
    }

    void sourcesAndFailures()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, entryFolder);
        QFETCH(QByteArray, definition);
        QFETCH(QStringList, warnings);
        QFETCH(bool, loads);
        const QString path = tmp.filePath(QStringLiteral("archives/") + fileName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(KivoraTest::writeZip(path, { { entryFolder + QStringLiteral("/icondef.xml"), definition, true } }));
        // The "wrong root" warning has no placeholder. Calling arg() on it would make Qt print a
        // warning of its own, so the path is filled in only where %1 occurs.
        for (const QString &warning : warnings)
            QTest::ignoreMessage(
                QtWarningMsg, qPrintable(warning.contains(QLatin1String("%1")) ? warning.arg(path) : warning));
        Iconset set;
        QCOMPARE(set.load(path), loads);
        // This judges the source and not its content: the rows with broken XML or a wrong root are
        // still allowed sources, although they fail to load.
        QCOMPARE(Iconset::isSourceAllowed(QFileInfo(path)), !fileName.endsWith(QLatin1String(".tar")));
    }

    // Object names are relative to the folder named after the archive, so pics/a.png is read from
    // smileys/pics/a.png.
    void archivedSetsReadTheirPictures()
    {
        const QString path = tmp.filePath(QStringLiteral("smileys.jisp"));
        QVERIFY(KivoraTest::writeZip(path,
            { { QStringLiteral("smileys/icondef.xml"),
                  icondef(namedIcon(
                      QStringLiteral("a"), object(QStringLiteral("image/png"), QStringLiteral("pics/a.png")))),
                  true },
                { QStringLiteral("smileys/pics/a.png"), KivoraTest::pngStrip(16, 16, { Qt::magenta }) } }));
        Iconset set;
        QVERIFY(set.load(path));
        // An archive's id is its parent folder and its file name with the suffix kept; the parent
        // here is the temporary directory, whose name changes from run to run.
        QCOMPARE(set.id(), tmp.path().section(QLatin1Char('/'), -1) + QStringLiteral("/smileys.jisp"));
        QCOMPARE(colourOf(set.icon(QStringLiteral("a"))), QColor(Qt::magenta));
    }

    // Loads one archive three times: with no unpack folder, with one that does not exist, and with
    // a usable one. A sound inside an archive has no path of its own, so sound() can name a file
    // only after the bytes have been written out.
    void archivedSoundsUnpackUnderTheirHashedName()
    {
        const QString path = tmp.filePath(QStringLiteral("sounds.jisp"));
        const QByteArray wave("RIFF....WAVEfmt fake sound");
        QVERIFY(KivoraTest::writeZip(path,
            { { QStringLiteral("sounds/icondef.xml"),
                  icondef(namedIcon(QStringLiteral("kiv/ding"),
                      object(QStringLiteral("image/png"), QStringLiteral("a.png"))
                          + object(QStringLiteral("audio/x-wav"), QStringLiteral("snd/ding.wav")))) },
                { QStringLiteral("sounds/a.png"), KivoraTest::pngStrip(16, 16) },
                { QStringLiteral("sounds/snd/ding.wav"), wave } }));

        // No unpack folder: the icon fails.
        QTest::ignoreMessage(QtDebugMsg,
            "Iconset::load(): Couldn't load audio/x-wav (snd/ding.wav) audio for the kiv/ding icon for the Test set "
            "iconset. unpack path is empty");
        QTest::ignoreMessage(QtWarningMsg, "can't load icon because of unknown type");
        Iconset without;
        QVERIFY(!without.load(path));
        // The icon's png is fine, but a sound that cannot be unpacked drops the whole icon and
        // makes load() report false.
        QVERIFY(!without.icon(QStringLiteral("kiv/ding")));

        // An unpack folder that cannot be written to: no sound, and no path to a missing file.
        IconSharedObject::instance()->setUnpackPath(tmp.filePath(QStringLiteral("no/such/folder")));
        QTest::ignoreMessage(QtWarningMsg, "can't load icon because of unknown type");
        Iconset unwritable;
        QVERIFY(!unwritable.load(path));
        QVERIFY(!unwritable.icon(QStringLiteral("kiv/ding")));

        const QString unpack = tmp.filePath(QStringLiteral("tmp-sounds"));
        QVERIFY(QDir().mkpath(unpack));
        IconSharedObject::instance()->setUnpackPath(unpack);
        Iconset set;
        QVERIFY(set.load(path));
        // The unpacked name is the SHA-1 of the archive's absolute path, a slash and the sound's
        // name as the definition gives it, without the inner "sounds" folder. Equal sound names in
        // different archives therefore get different files. The .wav suffix is kept after the
        // hash.
        const QString hashed = QString::fromLatin1(QCryptographicHash::hash(
            (QFileInfo(path).absoluteFilePath() + QStringLiteral("/snd/ding.wav")).toUtf8(), QCryptographicHash::Sha1)
                                                       .toHex());
        const QString expected = unpack + QLatin1Char('/') + hashed + QStringLiteral(".wav");
        QCOMPARE(set.icon(QStringLiteral("kiv/ding"))->sound(), expected);
        QFile unpacked(expected);
        QVERIFY(unpacked.open(QIODevice::ReadOnly));
        QCOMPARE(unpacked.readAll(), wave);
    }

    void namesCannotLeaveTheSet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << "../outside.png";
        QTest::newRow("nested parent") << "pics/../../outside.png";
        // A marker, because the absolute path is built in the test itself and put in its place
        // there.
        QTest::newRow("absolute") << "%OUTSIDE%";
        QTest::newRow("link to outside") << "link.png";
    }

    void namesCannotLeaveTheSet()
    {
        QFETCH(QString, name);
        const QString outside = tmp.filePath(QStringLiteral("escape/outside.png"));
        // The target really exists, so a refusal cannot be explained by a missing file. The set
        // lies in escape/set-<tag>, which makes ../outside.png point exactly here.
        QVERIFY(writeFile(outside, KivoraTest::pngStrip(16, 16)));
        name.replace(QStringLiteral("%OUTSIDE%"), outside);
        const QString dir = folderSet(QStringLiteral("escape/set-") + QTest::currentDataTag(),
            icondef(namedIcon(QStringLiteral("x"), object(QStringLiteral("image/png"), name))));
        // The pics folder must exist, or pics/../../outside.png would fail to resolve on some
        // systems and the row would prove nothing.
        QDir().mkpath(dir + QStringLiteral("/pics"));
        // Made for each row but used by the last one alone. The name itself stays within the set,
        // so the link's target has to be looked at.
        QFile::link(outside, dir + QStringLiteral("/link.png"));
        // A name that leads outside is reported in the same words as a file that is not there.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("%1 is not found in %2").arg(name, dir)));
        QTest::ignoreMessage(QtWarningMsg, "can't load icon because of unknown type");
        Iconset set;
        QVERIFY(!set.load(dir));
        QVERIFY(set.isEmpty());
    }

    // The same boundary for sounds: both icons have a good picture, and "out" is dropped solely
    // because its sound lies one folder up, where the file does exist.
    void soundsInFoldersStayInside()
    {
        const QString outside = tmp.filePath(QStringLiteral("snd-escape/outside.wav"));
        QVERIFY(writeFile(outside, "RIFF"));
        const QString dir = folderSet(QStringLiteral("snd-escape/set"),
            icondef(namedIcon(QStringLiteral("in"),
                        object(QStringLiteral("image/png"), QStringLiteral("a.png"))
                            + object(QStringLiteral("audio/x-wav"), QStringLiteral("in.wav")))
                + namedIcon(QStringLiteral("out"),
                    object(QStringLiteral("image/png"), QStringLiteral("a.png"))
                        + object(QStringLiteral("audio/x-wav"), QStringLiteral("../outside.wav")))),
            { { QStringLiteral("a.png"), KivoraTest::pngStrip(16, 16) }, { QStringLiteral("in.wav"), "RIFF" } });
        QTest::ignoreMessage(QtWarningMsg, "can't load icon because of unknown type");
        Iconset set;
        QVERIFY(!set.load(dir));
        // A sound in a folder set is used where it lies, as an absolute path, so no unpack folder
        // is set for this test.
        QCOMPARE(
            set.icon(QStringLiteral("in"))->sound(), QFileInfo(dir).absoluteFilePath() + QStringLiteral("/in.wav"));
        QVERIFY(!set.icon(QStringLiteral("out")));
    }

    // A graphic child serves as a picture just as an object does, and a sound child supplies the
    // sound.
    void graphicAndSoundChildrenTakePart()
    {
        const QString dir = folderSet(QStringLiteral("children"),
            icondef(QStringLiteral("<icon><x xmlns='name'>graphic-only</x>"
                                   "<graphic mime='image/png'>a.png</graphic></icon>"
                                   "<icon><x xmlns='name'>with-sound</x><object mime='image/png'>a.png</object>"
                                   "<sound mime='audio/x-wav'>s.wav</sound></icon>"
                                   "<icon><x xmlns='name'>odd-sound</x><object mime='image/png'>a.png</object>"
                                   "<sound mime='audio/x-unknown'>s.xyz</sound></icon>")),
            { { QStringLiteral("a.png"), KivoraTest::pngStrip(16, 16) }, { QStringLiteral("s.wav"), "RIFF" } });
        Iconset set;
        QVERIFY(set.load(dir));
        QVERIFY(!set.icon(QStringLiteral("graphic-only"))->iconImage().pixmap().isNull());
        QVERIFY(set.icon(QStringLiteral("with-sound"))->sound().endsWith(QLatin1String("/s.wav")));
        // A sound of an unknown type is passed over: the icon stays, its sound is null and load()
        // still succeeds. A known type whose file cannot be used costs the icon instead, as
        // soundsInFoldersStayInside() shows.
        QVERIFY(set.icon(QStringLiteral("odd-sound"))->sound().isNull());
    }

    // A theme may name a file without its suffix, so "smile" has to be matched to a picture on
    // disk. Entries with no text or no file are skipped with a warning, and unlike a failed icon
    // in icondef.xml they do not make load() report false.
    void kdeEmoticonThemes()
    {
        const QString dir = tmp.filePath(QStringLiteral("kde/emoticons/Foo"));
        QVERIFY(writeFile(dir + QStringLiteral("/emoticons.xml"),
            "<messaging-emoticon-map>"
            "<emoticon file='smile'><string>:)</string><string>:-)</string></emoticon>"
            "<emoticon file='big.svg'><string>:big:</string></emoticon>"
            "<emoticon file='silent'></emoticon>"
            "<emoticon file='nowhere'><string>:?</string></emoticon>"
            "</messaging-emoticon-map>"));
        QVERIFY(writeFile(dir + QStringLiteral("/smile.png"), KivoraTest::pngStrip(16, 16, { Qt::yellow })));
        QVERIFY(writeFile(dir + QStringLiteral("/smile.gif"), KivoraTest::gif(4, 4, { 0, 1 }, 5, -1)));
        QVERIFY(writeFile(dir + QStringLiteral("/big.svg"), KivoraTest::svgSquare(28)));
        QTest::ignoreMessage(QtWarningMsg, "text is empty for emoticon: silent");
        QTest::ignoreMessage(QtWarningMsg, "file not found for emoticon: nowhere");
        Iconset set;
        QVERIFY(set.load(dir, Iconset::KdeEmoticons));
        // A KDE theme takes both id and name from its own folder, without the parent that other
        // folder sets have in their id.
        QCOMPARE(set.id(), QStringLiteral("Foo"));
        QCOMPARE(set.name(), QStringLiteral("Foo"));
        QCOMPARE(set.description(), QStringLiteral("KDE Emoticons"));
        QCOMPARE(set.count(), 2);
        // Both smile.png and smile.gif exist, and the png is taken. The icon keeps the name as
        // written in the theme, so the next one is found as big.svg, suffix included.
        QCOMPARE(set.icon(QStringLiteral("smile"))->mime(), QStringLiteral("image/png"));
        QVERIFY(set.icon(QStringLiteral("smile"))->regExp().match(QStringLiteral(":-)")).hasMatch());
        QVERIFY(set.icon(QStringLiteral("big.svg"))->isScalable());
        // The two pictures measure 16 and 28, and the set reports the larger.
        QCOMPARE(set.iconSize(), 28);
    }

    // Four threads load the same 60 unnamed icons at once. Names must be unique across sets and
    // not just within one, or icons from different sets would collide when looked up by name.
    void generatedNamesStayDistinctAcrossThreads()
    {
        QString body;
        for (int i = 0; i < 60; ++i)
            body += QStringLiteral("<icon><object mime='image/png'>a.png</object></icon>");
        const QString dir = folderSet(
            QStringLiteral("threads"), icondef(body), { { QStringLiteral("a.png"), KivoraTest::pngStrip(16, 16) } });
        // Set before any worker starts. The icons are created inside the workers, yet the check
        // below requires them to belong to this thread, which goes on after the workers have
        // ended.
        Anim::setMainThread(QThread::currentThread());
        // Sized in advance so that each worker fills its own element and the list never has to
        // move while threads are using it.
        QList<Iconset> sets(4);
        std::vector<std::thread> workers;
        // t is captured by value because the loop changes it while workers run; sets can be
        // captured by reference because it outlives the joins below.
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&sets, t, dir]() { sets[t].load(dir); });
        // Joining makes the loaded sets readable here, and destroying a std::thread that was not
        // joined would end the program.
        for (std::thread &worker : workers)
            worker.join();
        QSet<QString> names;
        for (const Iconset &set : std::as_const(sets)) {
            QCOMPARE(set.count(), 60);
            for (const KivIcon *icon : set) {
                names.insert(icon->name());
                QCOMPARE(icon->thread(), QThread::currentThread());
            }
        }
        // Equal names collapse in the set, so 4 times 60 gives 240 only if no name was handed out
        // twice.
        QCOMPARE(names.size(), 240);
    }
};

class IconsetFactoryTest : public QObject {
    Q_OBJECT

private:
    // Builds a set with a single 16x16 icon of one colour, without files. The icon is a local
    // variable, so the set must keep a copy of its own for the result to be usable.
    static Iconset setOf(const QString &name, const QColor &colour)
    {
        Iconset set;
        KivIcon icon;
        icon.setName(name);
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        icon.setImage(IconImage(image));
        set.setIcon(name, icon);
        return set;
    }

private slots:
    // Registered sets would otherwise stay in the factory and win the lookups of the next test or
    // data row.
    void cleanup() { IconsetFactory::reset(); }

    void firstRegisteredWins_data()
    {
        QTest::addColumn<bool>("redFirst");
        QTest::newRow("red first") << true;
        QTest::newRow("blue first") << false;
    }

    // Both sets offer the same name. Adding the first one again at the end must not change the
    // winner, and running both orders rules out a result that depends on the colour and not on the
    // order.
    void firstRegisteredWins()
    {
        QFETCH(bool, redFirst);
        const Iconset red = setOf(QStringLiteral("status/online"), Qt::red);
        const Iconset blue = setOf(QStringLiteral("status/online"), Qt::blue);
        (redFirst ? red : blue).addToFactory();
        (redFirst ? blue : red).addToFactory();
        (redFirst ? red : blue).addToFactory();
        QCOMPARE(
            colourOf(IconsetFactory::iconPtr(QStringLiteral("status/online"))), QColor(redFirst ? Qt::red : Qt::blue));
    }

    void lookups()
    {
        Iconset set = setOf(QStringLiteral("kiv/a"), Qt::green);
        set.addToFactory();
        // Registers a copy of a set that is already in the factory. The lookups below must still
        // work with both.
        Iconset(set).addToFactory();
        KivIcon later;
        later.setName(QStringLiteral("kiv/later"));
        // Added to the set after it was registered and still found, so registration does not
        // freeze the list of icons.
        set.setIcon(QStringLiteral("kiv/later"), later);
        QVERIFY(IconsetFactory::iconPtr(QStringLiteral("kiv/later")));

        // From here on a real warning fails the test, so the empty name must be turned down
        // without one. The lines about icons not found begin with "WARNING:" but are debug
        // messages, so they do not count.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QVERIFY(!IconsetFactory::iconPtr(QString()));
        QTest::ignoreMessage(QtDebugMsg, "WARNING: IconsetFactory::icon(\"kiv/none\"): icon not found");
        QVERIFY(!IconsetFactory::iconPtr(QStringLiteral("kiv/none")));
        // Declared a second time because one declaration covers one message, and iconPixmap() logs
        // the failed lookup again.
        QTest::ignoreMessage(QtDebugMsg, "WARNING: IconsetFactory::icon(\"kiv/none\"): icon not found");
        QVERIFY(IconsetFactory::iconPixmap(QStringLiteral("kiv/none")).isNull());
        // A bitmap icon is not enlarged to the asked size; scalablePixmapsFollowTheAskedSize()
        // shows the opposite for an svg.
        QCOMPARE(IconsetFactory::iconPixmap(QStringLiteral("kiv/a"), QSize(32, 32)).size(), QSize(16, 16));
        QCOMPARE(IconsetFactory::icon(QStringLiteral("kiv/a")).name(), QStringLiteral("kiv/a"));
    }

    void scalablePixmapsFollowTheAskedSize()
    {
        Iconset set;
        KivIcon icon;
        QVERIFY(icon.loadFromData(QStringLiteral("image/svg+xml"), KivoraTest::svgSquare(16), false, true));
        set.setIcon(QStringLiteral("kiv/topic"), icon);
        set.addToFactory();
        QCOMPARE(IconsetFactory::iconPixmap(QStringLiteral("kiv/topic")).size(), QSize(16, 16));
        QCOMPARE(IconsetFactory::iconPixmap(QStringLiteral("kiv/topic"), QSize(32, 32)).size(), QSize(32, 32));
    }

    // The set is a temporary that is gone after the first statement, so from then on the icon
    // lives through the factory. A reset must forget the name at once but leave the icon intact
    // for a caller still working with its pointer.
    void pointersOutliveAResetInTheRunningCall()
    {
        setOf(QStringLiteral("kiv/kept"), Qt::cyan).addToFactory();
        const KivIcon *taken = IconsetFactory::iconPtr(QStringLiteral("kiv/kept"));
        QVERIFY(taken);
        IconsetFactory::reset();
        QCOMPARE(taken->name(), QStringLiteral("kiv/kept"));
        QCOMPARE(colourOf(taken), QColor(Qt::cyan));
        QTest::ignoreMessage(QtDebugMsg, "WARNING: IconsetFactory::icon(\"kiv/kept\"): icon not found");
        QVERIFY(!IconsetFactory::iconPtr(QStringLiteral("kiv/kept")));
    }
};

// Both test classes use Q_OBJECT inside a .cpp file, so the generated moc code is included at the
// very end, where their full definitions are known.
KIVORA_TEST(IconsetTest)
KIVORA_TEST(IconsetFactoryTest)
#include "tst_iconset.moc"
