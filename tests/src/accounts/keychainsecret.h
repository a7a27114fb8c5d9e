#pragma once

#include "passwordstore.h"

#include <QtCore/QString>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// What the program's keychain keeps under that key, read as the accounts read it: empty
// when it keeps nothing there, "(no answer)" when it did not answer in time.
inline QString readKeychainSecret(const QString &key)
{
    PasswordStore store(QStringLiteral("xmpp"), QString());
    QSignalSpy read(&store, &PasswordStore::passwordRead);
    QSignalSpy notFound(&store, &PasswordStore::notFound);
    QSignalSpy failed(&store, &PasswordStore::failed);
    store.read(key);
    if (!QTest::qWaitFor([&] { return read.count() + notFound.count() + failed.count() > 0; }, 10000))
        return QStringLiteral("(no answer)");
    return read.isEmpty() ? QString() : read.first().at(1).toString();
}
