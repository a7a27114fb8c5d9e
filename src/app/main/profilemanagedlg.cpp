/*
 * Keeps a list widget in step with the profiles on disk, its current row being the one each action
 * works on. Adding hands over to ProfileNewDlg and then closes this dialog, while renaming and
 * removing leave it open. Those two look first whether the profile is running, then ask the user,
 * then do the disk work inside whileProfileIdle(). A row changes only after the work on disk has
 * succeeded. The opener reads currentProfile() once exec() has returned, so the current row is the
 * dialog's real result.
 */
#include "profilemanagedlg.h"

#include "activeprofiles.h"
#include "profileiconbutton.h"
#include "profilenewdlg.h"
#include "profiles.h"
#include "programdirs.h"
#include "windowhelpers.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

ProfileManageDlg::ProfileManageDlg(const QString &select, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProfileManage"));
    setModal(true);
    resize(400, 300);
    setWindowTitle(appCaption(tr("Manage Profiles")));

    lbx_profiles = new QListWidget(this);
    lbx_profiles->setObjectName(QStringLiteral("lbx_profiles"));
    auto *pb_new = profileIconButton(tr("&Add"), QStringLiteral("kiv/addContact"), "pb_new", this);
    auto *pb_rename = new QPushButton(tr("&Rename"), this);
    pb_rename->setObjectName(QStringLiteral("pb_rename"));
    // Kept as a member, unlike the other two buttons, because updateSelection() switches it on and
    // off.
    pb_delete = profileIconButton(tr("Rem&ove"), QStringLiteral("kiv/remove"), "pb_delete", this);
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    auto *side = new QVBoxLayout;
    side->addWidget(pb_new);
    side->addWidget(pb_rename);
    side->addWidget(pb_delete);
    side->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(lbx_profiles);
    top->addLayout(side);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(line);
    layout->addWidget(buttonBox);

    connect(pb_new, &QPushButton::clicked, this, &ProfileManageDlg::slotProfileNew);
    connect(pb_rename, &QPushButton::clicked, this, &ProfileManageDlg::slotProfileRename);
    connect(pb_delete, &QPushButton::clicked, this, &ProfileManageDlg::slotProfileDelete);
    // Close carries the reject role, so the box reports it as rejected(). The chooser ignores the
    // result code and asks for currentProfile() instead.
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lbx_profiles, &QListWidget::currentRowChanged, this, &ProfileManageDlg::updateSelection);

    const QStringList names = listProfiles();
    // The row just added is at count() - 1: if the third name matches, count() is 3 and row 2
    // becomes current. A name that isn't in the list selects nothing here.
    for (const QString &name : names) {
        lbx_profiles->addItem(name);
        if (name == select)
            lbx_profiles->setCurrentRow(lbx_profiles->count() - 1);
    }
    // Needed when no row was selected above: currentRowChanged has then not fired, and the remove
    // button would still be enabled.
    updateSelection();
}

QString ProfileManageDlg::currentProfile() const
{
    const QListWidgetItem *item = lbx_profiles->currentItem();
    return item ? item->text() : QString();
}

void ProfileManageDlg::updateSelection()
{
    // Only removal follows the selection. Renaming stays clickable and returns early when there is
    // no current row.
    pb_delete->setEnabled(lbx_profiles->currentItem() != nullptr);
}

void ProfileManageDlg::slotProfileNew()
{
    ProfileNewDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog has already created the profile on disk when it is accepted, so only the row is
    // missing.
    lbx_profiles->addItem(dialog.name());
    // Must come before close(), since the chooser takes the name to select from the current row.
    lbx_profiles->setCurrentRow(lbx_profiles->count() - 1);
    // Back in the chooser, which reloads with the new profile selected.
    close();
}

// Asks for names until one works, the user cancels or the profile turns out to be in use.
void ProfileManageDlg::slotProfileRename()
{
    QListWidgetItem *item = lbx_profiles->currentItem();
    if (!item)
        return;
    const QString oldName = item->text();
    const QString title = appCaption(tr("Rename Profile"));
    const QString inUse = tr("The \"%1\" profile is open in a running copy of the program, so it cannot be renamed. "
                             "Quit that copy first.")
                              .arg(oldName);
    ActiveProfiles *profiles = ActiveProfiles::instance();
    // Spares the user from typing a name in vain. It holds nothing, so the profile may still be
    // opened while the input box is up; whileProfileIdle() below decides.
    if (profiles->isProfileRunning(oldName)) {
        QMessageBox::warning(this, title, inUse);
        return;
    }
    const QString label = tr("Please enter a new name for the profile.  Keep it simple.") + QLatin1Char('\n')
        + tr("Only use letters or numbers.  No punctuation or spaces.");
    // Lives outside the loop so that a refused name is offered again for correction.
    QString entered;
    while (true) {
        bool ok = false;
        entered = QInputDialog::getText(this, title, label, QLineEdit::Normal, entered, &ok);
        // Cancel is told by this flag, not by the text: an empty entry confirmed with OK goes on
        // to the checks.
        if (!ok)
            return;
        if (isExistingProfile(entered)) {
            QMessageBox::warning(
                this, title, tr("There is already another profile with this name.  Please choose another."));
            continue;
        }
        // Held while its folders move, so that no start opens it half renamed.
        bool renamed = false;
        // Two answers come back: the return value says whether the work could run at all, and the
        // captured flag whether the rename succeeded. The return value has to be tested first,
        // since the flag is false in both kinds of failure.
        if (!profiles->whileProfileIdle(oldName, [&] { renamed = renameProfile(oldName, entered); })) {
            QMessageBox::warning(this, title, inUse);
            return;
        }
        if (renamed) {
            item->setText(entered);
            return;
        }
        // No return here: the loop asks again with the refused name filled in.
        QMessageBox::warning(
            this, title, tr("Unable to rename the profile.  Please do not use any special characters."));
    }
}

// Deletes only after the running check, two separate confirmations and a second check by
// whileProfileIdle().
void ProfileManageDlg::slotProfileDelete()
{
    QListWidgetItem *item = lbx_profiles->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    QStringList folders;
    // The three kinds can lead to the same path, for instance when they share one base folder.
    // Three equal paths become one entry, so a folder is shown and deleted once.
    for (int kind : { ProgramInfo::ConfigDir, ProgramInfo::DataDir, ProgramInfo::CacheDir }) {
        const QString folder = ProgramInfo::profilesPath(kind) + QLatin1Char('/') + name;
        if (!folders.contains(folder))
            folders.append(folder);
    }

    const QString title = appCaption(tr("Delete Profile"));
    const QString inUse = tr("The \"%1\" profile is open in a running copy of the program, so it cannot be deleted. "
                             "Quit that copy first.")
                              .arg(name);
    ActiveProfiles *profiles = ActiveProfiles::instance();
    if (profiles->isProfileRunning(name)) {
        QMessageBox::warning(this, title, inUse);
        return;
    }
    QMessageBox question(QMessageBox::Warning, title,
        tr("<qt>Are you sure you want to delete the \"<b>%1</b>\" profile?  This will delete all of the profile's "
           "message history as well as associated settings!</qt>")
            .arg(name.toHtmlEscaped()));
    question.addButton(tr("No, I changed my mind"), QMessageBox::RejectRole);
    QPushButton *deleteIt = question.addButton(tr("Delete it!"), QMessageBox::AcceptRole);
    question.exec();
    // With buttons of our own the result is told by the button itself. Escape or closing the
    // window yields another button or none, and so counts as no.
    if (question.clickedButton() != deleteIt)
        return;

    // Escaped copies for the rich text only. The deletion must use the plain paths in folders,
    // since a name with an ampersand would differ here.
    QStringList shown;
    for (const QString &folder : std::as_const(folders))
        shown.append(folder.toHtmlEscaped());
    QMessageBox last(QMessageBox::Warning, title,
        tr("<qt>As a precaution, you are being asked one last time if this is what you really want.  The following "
           "folders will be deleted!<br><br>\n<b>%1</b><br><br>\nProceed?")
            .arg(shown.join(QStringLiteral("<br>"))),
        QMessageBox::Yes | QMessageBox::No, this);
    last.setDefaultButton(QMessageBox::NoButton);
    if (last.exec() != QMessageBox::Yes)
        return;

    bool deleted = false;
    // Asked again because a copy may have opened the profile while the two questions were up.
    if (!profiles->whileProfileIdle(name, [&] { deleted = deleteProfileFolders(folders); })) {
        QMessageBox::warning(this, title, inUse);
        return;
    }
    if (deleted) {
        // Deleting the item also takes its row out of the list widget. The button is then
        // refreshed, as the last row may have gone.
        delete item;
        updateSelection();
    } else {
        // The row stays, so the removal can be tried again; some of the folders may already be
        // gone.
        QMessageBox::critical(this, appCaption(QStringLiteral("Error")),
            tr("Unable to delete the folders completely.  Ensure you have the proper permission."));
    }
}
