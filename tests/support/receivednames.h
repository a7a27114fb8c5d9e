#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

namespace KivoraTest {

// The cases of where a received file lands: the name the peer offers, the one the user is
// asked to save under, whether another file takes that name while the bytes arrive, and
// the name the file lands under in the chosen folder.
inline void addReceivedNameRows()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("landed");
    QTest::newRow("path parts stay out of the folder") << "../kivora-escape.bin"
                                                       << "kivora-escape.bin" << false << "kivora-escape.bin";
    QTest::newRow("a name taken meanwhile gets a free one") << "kivora-clash.bin"
                                                            << "kivora-clash.bin" << true << "kivora-clash (1).bin";
    QTest::newRow("a name that shows nothing gets one to see")
        << QStringLiteral("\u200b \u200b.txt") << "unnamed.txt" << false << "unnamed.txt";
}

// The names a peer may offer that look empty or hidden, or that a common file system keeps
// for itself, and the name each is shown and proposed under.
inline void addOfferedNameRows()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("unnamed");
    QTest::newRow("ideographic and no-break blanks")
        << QStringLiteral("\u3000\u00a0\u2007") << QStringLiteral("unnamed");
    QTest::newRow("zero-width spaces") << QStringLiteral("\u200b\u200b\u200b") << QStringLiteral("unnamed");
    QTest::newRow("invisible formats and fillers")
        << QStringLiteral("\u2060\ufeff\u3164\u115f\u00ad") << QStringLiteral("unnamed");
    QTest::newRow("marks on nothing") << QStringLiteral("\u0301\u0308") << QStringLiteral("unnamed");
    QTest::newRow("three dots") << QStringLiteral("...") << QStringLiteral("unnamed");
    QTest::newRow("four dots") << QStringLiteral("....") << QStringLiteral("unnamed");
    QTest::newRow("dots and blanks") << QStringLiteral(". . .") << QStringLiteral("unnamed");
    QTest::newRow("a blank stem keeps its extension") << QStringLiteral("   .pdf") << QStringLiteral("unnamed.pdf");
    QTest::newRow("an invisible stem keeps its extensions")
        << QStringLiteral("\u200b\u2060.tar.gz") << QStringLiteral("unnamed.tar.gz");
    QTest::newRow("a zero-width space inside goes")
        << QStringLiteral("in\u200bvoice.pdf") << QStringLiteral("invoice.pdf");
    QTest::newRow("a trailing dot") << QStringLiteral("report.pdf.") << QStringLiteral("report.pdf");
    QTest::newRow("a trailing blank") << QStringLiteral("report.pdf ") << QStringLiteral("report.pdf");
    QTest::newRow("trailing dots, blanks and a no-break blank")
        << QStringLiteral("notes . .\u00a0") << QStringLiteral("notes");
    QTest::newRow("a device name") << QStringLiteral("CON") << QStringLiteral("_CON");
    QTest::newRow("a device name with an extension") << QStringLiteral("con.txt") << QStringLiteral("_con.txt");
    QTest::newRow("a device name before a blank") << QStringLiteral("aux .log") << QStringLiteral("_aux .log");
    QTest::newRow("a device name with a trailing dot") << QStringLiteral("NUL.") << QStringLiteral("_NUL");
    QTest::newRow("the printer with two extensions") << QStringLiteral("Prn.tar.gz") << QStringLiteral("_Prn.tar.gz");
    QTest::newRow("a serial port") << QStringLiteral("COM1") << QStringLiteral("_COM1");
    QTest::newRow("a parallel port") << QStringLiteral("lpt9.doc") << QStringLiteral("_lpt9.doc");
    QTest::newRow("a port of superscript number") << QStringLiteral("COM\u00b2") << QStringLiteral("_COM\u00b2");
    QTest::newRow("a longer name with a device in it")
        << QStringLiteral("CONSOLE.txt") << QStringLiteral("CONSOLE.txt");
    QTest::newRow("a port number past nine") << QStringLiteral("COM10") << QStringLiteral("COM10");
    // Scripts and emoji keep what they need.
    QTest::newRow("joiners and a variation selector stay")
        << QStringLiteral("\U0001F469\u200d\U0001F4BB notes\u2764\ufe0f.txt")
        << QStringLiteral("\U0001F469\u200d\U0001F4BB notes\u2764\ufe0f.txt");
    QTest::newRow("a combining accent at the end stays")
        << QStringLiteral("cafe\u0301") << QStringLiteral("cafe\u0301");
    QTest::newRow("a hidden file as offered") << QStringLiteral(".profile") << QStringLiteral(".profile");
    QTest::newRow("dots before a name") << QStringLiteral("....boot.ini") << QStringLiteral("....boot.ini");
}

template<typename T> T fetchReceivedName(const char *column)
{
    return *static_cast<T *>(QTest::qData(column, ::qMetaTypeId<T>()));
}

// The current row of addReceivedNameRows(), with the folder "inbox" to receive into and
// the peer's file "source.bin" beside it.
struct ReceivedNameCase {
    QString offered = fetchReceivedName<QString>("offered");
    QString proposed = fetchReceivedName<QString>("proposed");
    bool taken = fetchReceivedName<bool>("taken");
    QString landed = fetchReceivedName<QString>("landed");
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("inbox"));
    QString source = dir.filePath(QStringLiteral("source.bin"));
    QByteArray data;

    // False when the folder or the file could not be made.
    bool prepare(int size)
    {
        data.resize(size);
        QRandomGenerator generator { quint32(size) };
        for (char &c : data)
            c = char(generator.bounded(256));
        QFile file(source);
        return dir.isValid() && QDir().mkpath(folder) && file.open(QIODevice::WriteOnly)
            && file.write(data) == data.size();
    }
    QString chosen() const { return QDir(folder).filePath(proposed); }
    QString landedPath() const { return QDir(folder).filePath(landed); }
    // Nothing but the peer's file beside the folder: no name led out of it.
    bool onlySourceBeside() const
    {
        return QDir(dir.path()).entryList(QDir::Files) == QStringList { QStringLiteral("source.bin") };
    }
};

} // namespace KivoraTest
