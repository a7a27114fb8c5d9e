#pragma once

#include <QtWidgets/QDialog>

class QPushButton;
class QTextEdit;

// Where the user types one XML element for the console to send.
class XmlPrompt : public QDialog {
    Q_OBJECT
public:
    explicit XmlPrompt(QWidget *parent = nullptr);
    ~XmlPrompt() override;

    QTextEdit *textEdit() const;
    QPushButton *transmitButton() const;

signals:
    void textReady(const QString &text);

public slots:
    void doTransmit();

private:
    QTextEdit *te;
    QPushButton *pb_transmit;
};
