#pragma once

#include <QtCore/QDate>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>

class QCalendarWidget;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QToolButton;

namespace SigilboxNamespace {

// A line edit with small buttons inside its right end and a popup under it.
class LineEditWidget : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int optimalLength READ optimalLength WRITE setOptimalLength)
    Q_PROPERTY(QString rxValidator READ rxValidator WRITE setRxValidator)

public:
    explicit LineEditWidget(QWidget *parent = nullptr);

    void addWidget(QWidget *w);
    void setPopup(QWidget *content);
    QFrame *popup() const { return popup_; }
    int optimalLength() const { return optimalLength_; }
    void setOptimalLength(int length) { optimalLength_ = length; }
    QString rxValidator() const { return rxValidator_; }
    void setRxValidator(const QString &pattern);
    QSize sizeHint() const override;

public slots:
    void showPopup();
    void hidePopup();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QList<QWidget *> widgets;
    QFrame *popup_ = nullptr;
    int optimalLength_ = 0;
    QString rxValidator_;
};

// A read-only date field with a calendar drop-down and "never" for no date.
class DateWidget : public LineEditWidget {
    Q_OBJECT
    Q_PROPERTY(QDate date READ date WRITE setDate)

public:
    explicit DateWidget(QWidget *parent = nullptr);
    QDate date() const;
    void setDate(const QDate &date);
    QCalendarWidget *calendar() const { return calendar_; }

public slots:
    void closeCalendar(const QDate &date);
    void calendarSetDate();
    void disableExpiration();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QToolButton *calendarButton;
    QToolButton *clearButton;
    QCalendarWidget *calendar_;
};

// Name, address, comment, type, length, expiration and passphrase of a new key pair.
class AddKeyDlg : public QDialog {
    Q_OBJECT

public:
    explicit AddKeyDlg(QWidget *parent = nullptr);

    int type() const;
    int length() const;
    QString name() const;
    QString email() const;
    QString comment() const;
    QDate expiration() const;
    QString passphrase() const;
    // GnuPG's unattended key-generation parameters for the entered values.
    QString parameterText() const;

public slots:
    void checkPass();
    void fillLenght(const QString &type);

private:
    QLineEdit *lineName;
    QLineEdit *lineEmail;
    QLineEdit *lineComment;
    QComboBox *cmbType;
    QComboBox *cmbLength;
    DateWidget *dateExpiration;
    QLineEdit *linePass;
    QLineEdit *linePass2;
    QLabel *problem;
    QDialogButtonBox *btnBox;
};

} // namespace SigilboxNamespace
