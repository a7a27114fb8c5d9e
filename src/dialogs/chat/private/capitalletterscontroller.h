#pragma once

#include <QtCore/QObject>

class QTextEdit;

// Capitalises the first letter of a sentence typed at the end of an editor's text, and
// inverts the letter case of the selection or the whole text on request.
class CapitalLettersController : public QObject {
    Q_OBJECT

public:
    explicit CapitalLettersController(QTextEdit *edit);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    void replaceChar(int position, QChar character);

public slots:
    void textChanged(int position, int charsRemoved, int charsAdded);
    void changeCase();

private:
    QTextEdit *edit;
    bool enabled_ = true;
};
