#include "simplecli.h"

#include <QtCore/QDebug>

void SimpleCli::addSwitch(const QByteArray &name, const QString &help)
{
    OptionDef def;
    def.name = name;
    def.help = help;
    argdefs[name] = def;
    aliases[name] = name;
}

void SimpleCli::addValueOption(const QByteArray &name, const QString &valuePlaceholder, const QString &help)
{
    OptionDef def;
    def.name = name;
    def.takesValue = true;
    def.help = help;
    def.valuePlaceholder = valuePlaceholder;
    argdefs[name] = def;
    aliases[name] = name;
}

void SimpleCli::addAlias(const QByteArray &alias, const QByteArray &name)
{
    auto it = argdefs.find(name);
    if (it == argdefs.end()) {
        qDebug("CLI: cannot add alias '%s' because name '%s' does not exist", alias.constData(), name.constData());
        return;
    }
    it->aliases.append(alias);
    aliases[alias] = name;
    if (alias.length() == 1 && it->shortName.isNull())
        it->shortName = QLatin1Char(alias.at(0));
}

QHash<QByteArray, QByteArray> SimpleCli::parse(
    int argc, char *argv[], const QList<QByteArray> &stopOptions, int *leadingArgCount) const
{
    QHash<QByteArray, QByteArray> result;
    int lastUsed = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const int equals = arg.indexOf('=');
        QByteArray name = equals >= 0 ? arg.left(equals) : arg;
        QByteArray value = equals >= 0 ? arg.mid(equals + 1) : QByteArray();
        if (equals >= 0 && value.isNull())
            value = QByteArray(""); // "--name=" carries an empty value, not a missing one

        bool positional = false;
        if (name.startsWith("--"))
            name.remove(0, 2);
        else if (name.startsWith('-') || name.startsWith('/'))
            name.remove(0, 1);
        else
            positional = true;

        if (positional) {
            if (i == 1 && name.startsWith("xmpp:")) {
                name = "uri";
                value = arg;
            } else {
                value = name;
                name = QByteArray();
            }
        } else if (auto alias = aliases.constFind(name); alias != aliases.constEnd()) {
            name = alias.value();
            const OptionDef &def = argdefs[name];
            if (def.takesValue && value.isNull() && i + 1 < argc) {
                value = QByteArray(argv[++i]);
            } else if (!def.takesValue && !value.isNull()) {
                continue;
            }
        }

        if (result.contains(name))
            qDebug("CLI: Ignoring next value ('%s') for '%s' arg.", value.constData(), name.constData());
        else
            result.insert(name, value);

        if (stopOptions.contains(name))
            break;
        lastUsed = i;
    }
    if (leadingArgCount)
        *leadingArgCount = lastUsed + 1;
    return result;
}

QString SimpleCli::helpText(int width) const
{
    int maxLength = 0;
    bool hasShort = false;
    for (const OptionDef &def : argdefs) {
        int length = def.name.length();
        if (def.takesValue)
            length += 1 + def.valuePlaceholder.length();
        maxLength = qMax(maxLength, length);
        hasShort = hasShort || !def.shortName.isNull();
    }

    QString text;
    for (const OptionDef &def : argdefs) {
        QString line = QStringLiteral("  ");
        if (hasShort) {
            if (def.shortName.isNull())
                line += QStringLiteral("    ");
            else
                line += QLatin1Char('-') + def.shortName + QStringLiteral(", ");
        }
        QString namePart = QString::fromLatin1(def.name);
        if (def.takesValue)
            namePart += QLatin1Char('=') + def.valuePlaceholder;
        line += QStringLiteral("--") + namePart;
        line += QString(maxLength + 2 - namePart.length(), QLatin1Char(' '));
        line += def.help;
        text += wrapText(line, width, maxLength + (hasShort ? 12 : 8), 0);
    }
    return text;
}

QString SimpleCli::wrapText(const QString &text, int width, int margin, int firstMargin)
{
    QString output;
    int indent = firstMargin < 0 ? margin : firstMargin;
    int start = 0;
    while (true) {
        const int room = width - indent;
        int breakAt = text.length();
        if (start + room < text.length()) {
            breakAt = text.lastIndexOf(QLatin1Char(' '), start + room);
            if (breakAt < start) {
                breakAt = text.indexOf(QLatin1Char(' '), start + room);
                if (breakAt < 0)
                    breakAt = text.length();
            }
        }
        output += QString(indent, QLatin1Char(' ')) + text.mid(start, breakAt - start) + QLatin1Char('\n');
        indent = margin;
        start = breakAt + 1;
        if (breakAt >= text.length())
            break;
    }
    return output;
}
