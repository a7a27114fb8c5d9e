#pragma once

#include <QtCore/QString>

// The scrambling that older option files used for passwords. It hides nothing from anyone
// who has the file: it is kept only to read those files. Passwords are stored in the
// system keychain (PasswordStore).
QString encodePassword(const QString &password, const QString &key);
QString decodePassword(const QString &scrambled, const QString &key);
// Whether passwords go to the system keychain: never in portable mode, else as the user chose.
bool isKeychainEnabled();
