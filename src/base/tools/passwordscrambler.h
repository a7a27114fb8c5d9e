#pragma once

#include <QtCore/QString>

// The scrambling of passwords in the accounts file, where they live when the system
// keychain is off, and where older files kept them. It hides nothing from anyone who has
// the file, only from a glance at it: the file itself is the user's alone. With the
// keychain on, passwords are stored there (PasswordStore).
QString encodePassword(const QString &password, const QString &key);
QString decodePassword(const QString &scrambled, const QString &key);
// Whether passwords go to the system keychain: never in portable mode, else as the user chose.
bool isKeychainEnabled();
