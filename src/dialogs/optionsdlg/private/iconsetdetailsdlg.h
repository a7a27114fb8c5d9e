#pragma once

#include <QtWidgets/QDialog>

class Iconset;
class IconsetDisplay;
class KivTextView;
class OptionsDlgHost;
class QDialogButtonBox;
class QLabel;
class URLLabel;

// What an iconset says about itself beside all its icons. It only shows; it deletes
// itself when closed and is not a child of the options window.
class IconsetDetailsDlg : public QDialog {
    Q_OBJECT

public:
    IconsetDetailsDlg(OptionsDlgHost *controller, QWidget *parent, const char *name, bool modal);
    ~IconsetDetailsDlg() override;

    void displayIconset(const Iconset &iconset);

private:
    OptionsDlgHost *controller;
    QLabel *lb_name2, *lb_name, *lb_version2, *lb_version, *lb_date2, *lb_date, *lb_home2, *lb_desc2, *lb_desc,
        *lb_authors;
    URLLabel *lb_home;
    KivTextView *ptv_authors;
    IconsetDisplay *isd_iconset;
    QDialogButtonBox *buttonBox;
};
