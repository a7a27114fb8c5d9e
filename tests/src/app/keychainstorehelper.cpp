#include "passwordstore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

// Stores the password read from standard input in the keychain under the service and key
// given, as the program does, and exits 0 once the keychain took it. A test process keeps
// talking to the first keychain it reached, so a test with a keychain of its own fills it
// from here.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    const QString password = QTextStream(stdin).readLine();
    PasswordStore store(arguments.at(1), QString());
    QObject::connect(&store, &PasswordStore::stored, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&store, &PasswordStore::failed, &app, [](const QString &, const QString &message) {
        QTextStream(stderr) << message << '\n';
        QCoreApplication::exit(1);
    });
    store.store(arguments.at(2), password);
    return app.exec();
}
