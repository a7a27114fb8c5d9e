// Saves an option file over and over, printing the number of each finished save, until killed.
#include "optionstree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString file = args.at(1);
    qulonglong counter = args.at(2).toULongLong();
    for (;; ++counter) {
        OptionsTree tree;
        tree.setOption(QStringLiteral("counter"), counter);
        // Enough content that writing the file takes a while.
        for (int i = 0; i < 400; ++i)
            tree.setOption(
                QStringLiteral("payload.p%1").arg(i), QStringLiteral("value %1 of save %2").arg(i).arg(counter));
        if (!tree.saveOptions(file, QStringLiteral("options"), QString(), QString()))
            return 1;
        std::printf("%llu\n", counter);
        std::fflush(stdout);
    }
}
