/*
 * Scrambles a password by XOR with a repeating key, four hexadecimal digits per UTF-16 unit, and
 * reverses it with the same key. It also decides whether the keychain is used instead.
 */
#include "passwordscrambler.h"

#include "kivoptions.h"
#include "programdirs.h"

QString encodePassword(const QString &password, const QString &key)
{
    // An empty key means unchanged text in both directions, and keeps the modulo below from
    // dividing by zero.
    if (key.isEmpty())
        return password;
    QString result;
    result.reserve(password.length() * 4);
    for (int i = 0; i < password.length(); ++i) {
        // "a" (0x61) with key unit "k" (0x6b) gives 0x0a, written "000a"; the fixed width lets
        // decoding cut the text without separators.
        const ushort value = password.at(i).unicode() ^ key.at(i % key.length()).unicode();
        result += QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
    }
    return result;
}

QString decodePassword(const QString &scrambled, const QString &key)
{
    if (key.isEmpty())
        return scrambled;
    QString result;
    int keyIndex = 0;
    // A tail of fewer than four digits is ignored.
    for (int start = 0; start + 4 <= scrambled.length(); start += 4) {
        ushort value = 0;
        for (int i = 0; i < 4; ++i) {
            // A character that is not a hexadecimal digit counts as 0.
            int nibble = 0;
            const char c = scrambled.at(start + i).toLatin1();
            if (c >= '0' && c <= '9')
                nibble = c - '0';
            else if (c >= 'a' && c <= 'f')
                nibble = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                nibble = c - 'A' + 10;
            value = static_cast<ushort>((value << 4) | nibble);
        }
        result += QChar(static_cast<ushort>(value ^ key.at(keyIndex).unicode()));
        keyIndex = (keyIndex + 1) % key.length();
    }
    return result;
}

bool isKeychainEnabled()
{
    if (ProgramInfo::portableMode())
        return false;
    return KivOptions::instance()->getOption(QStringLiteral("options.keychain.enabled"), true).toBool();
}
