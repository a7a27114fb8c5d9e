/*
 * Offers the existing profiles in a box, with the last one preselected, and ends accepted for Open
 * or rejected for Quit. The list is read once at construction; the caller sets the automatic-open
 * box beforehand and reads both choices afterwards.
 */
#include "profileopendlg.h"

#include "profiles.h"
#include "programinfo.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

ProfileOpenDlg::ProfileOpenDlg(const QString &lastProfile, QWidget *parent)
    : QDialog(parent)
    , profiles_(new QComboBox(this))
    , autoOpen_(
          new QCheckBox(tr("&Automatically open this profile when %1 is run").arg(ProgramInfo::programName()), this))
{
    setWindowTitle(tr("%1 - Profile").arg(ProgramInfo::programName()));
    profiles_->setObjectName(QStringLiteral("cb_profile"));
    autoOpen_->setObjectName(QStringLiteral("ck_auto"));
    profiles_->addItems(listProfiles());
    // An unknown or empty last profile gives -1, and the first entry, current since the box was
    // filled, stays selected.
    const int last = profiles_->findText(lastProfile);
    if (last >= 0)
        profiles_->setCurrentIndex(last);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *open = buttons->addButton(tr("&Open"), QDialogButtonBox::AcceptRole);
    open->setObjectName(QStringLiteral("pb_open"));
    open->setDefault(true);
    // With no profiles only quitting is left, so Open can't return an empty selection.
    open->setEnabled(profiles_->count() > 0);
    buttons->addButton(tr("&Quit"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("pb_close"));
    // The box reports its buttons by role, so Open arrives as accepted() and Quit as rejected().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(tr("Profile:"), profiles_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(autoOpen_);
    layout->addWidget(buttons);
}

QString ProfileOpenDlg::selectedProfile() const
{
    return profiles_->currentText();
}

bool ProfileOpenDlg::autoOpen() const
{
    return autoOpen_->isChecked();
}

void ProfileOpenDlg::setAutoOpen(bool on)
{
    autoOpen_->setChecked(on);
}
