#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

// A generic command-line parser: a derived class defines the options in its constructor,
// the program entry turns the arguments into option values and the help option prints
// the formatted list.
class SimpleCli : public QObject {
    Q_OBJECT

public:
    struct OptionDef {
        QByteArray name;
        QList<QByteArray> aliases;
        QChar shortName;
        bool takesValue = false;
        QString help;
        QString valuePlaceholder;
    };

    void addSwitch(const QByteArray &name, const QString &help = QString());
    void addValueOption(const QByteArray &name, const QString &valuePlaceholder, const QString &help = QString());
    void addAlias(const QByteArray &alias, const QByteArray &name);

    // Parsing stops after any of stopOptions; leadingArgCount then tells how many argv
    // entries came before it, so nothing from there on reaches the application object.
    QHash<QByteArray, QByteArray> parse(
        int argc, char *argv[], const QList<QByteArray> &stopOptions = {}, int *leadingArgCount = nullptr) const;
    QString helpText(int width = 78) const;
    static QString wrapText(const QString &text, int width, int margin = 0, int firstMargin = -1);

private:
    QMap<QByteArray, OptionDef> argdefs;
    QMap<QByteArray, QByteArray> aliases;
};
