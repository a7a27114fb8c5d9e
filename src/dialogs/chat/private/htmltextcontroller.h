#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QBrush>
#include <QtGui/QFont>

class QTextEdit;

// The character formats of a message editor: which are active at the cursor, and the
// formatting menu that switches them for the selection or the text typed next.
class HTMLTextController : public QObject {
    Q_OBJECT

public:
    enum Format {
        Normal = 0,
        Bold = 1,
        Italic = 2,
        Underline = 4,
        Font = 8,
        TextColor = 16,
        BackgroundColor = 32,
        StrikeOut = 64
    };

    explicit HTMLTextController(QTextEdit *edit);

    void doMenu();
    void setFont(const QFont &font);
    QList<Format> state() const;
    void resetFormat();
    // Applies a menu choice; checked is the entry's state after the click.
    void applyFormat(Format format, bool checked);

    QString cssString;

private:
    QTextEdit *edit;
    QFont baseFont;
    QFont chosenFont;
    QBrush initialBackground;
    QBrush chosenBackground;
    QBrush initialForeground;
    QBrush chosenForeground;
};
