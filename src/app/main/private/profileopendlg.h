#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

class IconButton;
class QCheckBox;
class QComboBox;
class QGroupBox;

// Chooses the profile to open and the language. Ends accepted (open), rejected (quit)
// or with LanguageChosen: the caller loads chosenLanguage() and shows it again.
class ProfileOpenDlg : public QDialog {
    Q_OBJECT

public:
    using LanguageList = QList<QPair<QString, QString>>;
    enum { LanguageChosen = 10 };

    ProfileOpenDlg(const QString &lastProfile, const LanguageList &languages, const QString &currentLanguage,
        QWidget *parent = nullptr);

    QString selectedProfile() const;
    bool autoOpen() const;
    void setAutoOpen(bool on);
    // Empty until the user picked another language.
    QString chosenLanguage() const;

    void reloadProfiles(const QString &select);

public slots:
    void manageProfiles();
    void langChange(int index);

private:
    QGroupBox *gb_open;
    QComboBox *cb_profile;
    QCheckBox *ck_auto;
    QComboBox *cb_lang;
    IconButton *pb_open;
    IconButton *pb_profiles;
    LanguageList languages_;
    int languageIndex_ = 0;
    QString chosenLanguage_;
};

// A label that tiles its pixmap over its whole width: the stretched edges of the logo.
class StretchLogoLabel : public QLabel {
    Q_OBJECT

public:
    StretchLogoLabel(const QPixmap &pixmap, QWidget *replaced);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap pixmap_;
};
