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
