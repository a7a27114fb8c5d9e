#include "kivmain.h"

#include "activeprofiles.h"
#include "kivcli.h"
#include "kivcon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "processquit.h"
#include "profileopendlg.h"
#include "profiles.h"
#include "programdirs.h"
#include "translationmanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QLocale>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <utility>

namespace {

const QString lastProfileKey = QStringLiteral("last_profile");
const QString lastLangKey = QStringLiteral("last_lang");
const QString autoOpenKey = QStringLiteral("auto_open");

// Closes the modal window on top; false when none is open. Whatever opened it comes back
// from its exec() before the session goes, not into deleted objects.
bool dismissModalWindow()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->done(QDialog::Rejected);
    else
        modal->close();
    return true;
}

void dismissModalWindows()
{
    // Bounded: a window that refuses to close must not hold the end.
    for (int i = 0; i < 10 && dismissModalWindow(); ++i) { }
}

} // namespace

KivMain::KivMain(const QMap<QString, QString> &options, QObject *parent)
    : QObject(parent)
    , options_(options)
{
    // The old store is only read, as the defaults of the home file.
    const QSettings old(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kivteam.org"), QStringLiteral("Kiv"));
    const QSettings home(homeSettingsFile(), QSettings::IniFormat);
    lastProfile_ = home.value(lastProfileKey, old.value(lastProfileKey).toString()).toString();
    lastLang_ = home.value(lastLangKey, old.value(lastLangKey).toString()).toString();
    autoOpen_ = home.value(autoOpenKey, old.value(autoOpenKey, false).toBool()).toBool();

    // SIGTERM or SIGINT with no session running (the profile chooser is open): nothing
    // to log off, the program just ends. A running controller takes the signal itself.
    connect(XMPP::ProcessQuit::instance(), &XMPP::ProcessQuit::quit, this, [this] {
        if (!controller_)
            emit quit();
    });
    // The desktop's log-out (or anything that calls exit()) ends the application's
    // loop without asking the controller first.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &KivMain::finishSession);
}

KivMain::~KivMain()
{
    delete controller_;
}

QString KivMain::homeSettingsFile()
{
    return ProgramInfo::baseDir(ProgramInfo::ConfigDir) + QStringLiteral("/kivrc");
}

void KivMain::storeHomeSettings()
{
    QSettings home(homeSettingsFile(), QSettings::IniFormat);
    home.setValue(lastProfileKey, lastProfile_);
    home.setValue(lastLangKey, lastLang_);
    home.setValue(autoOpenKey, autoOpen_);
}

bool KivMain::handOverToRunningInstance()
{
    if (!autoOpen_ && options_.isEmpty())
        return false;
    const bool remote = options_.contains(QStringLiteral("remote"));
    if (options_.contains(QStringLiteral("help")) || options_.contains(QStringLiteral("version"))
        || options_.contains(QStringLiteral("choose-profile")))
        return remote;

    ActiveProfiles *profiles = ActiveProfiles::instance();
    if (!profiles->anyProfileRunning())
        return remote;
    QString target;
    if (options_.contains(QStringLiteral("profile"))) {
        target = options_.value(QStringLiteral("profile"));
        if (!profiles->isProfileRunning(target))
            return remote;
    }

    const bool hasUri = options_.contains(QStringLiteral("uri"));
    const bool hasStatus = options_.contains(QStringLiteral("status"));
    if (hasUri)
        profiles->sendOpenUri(target, options_.value(QStringLiteral("uri")));
    if (hasStatus)
        profiles->sendSetStatus(
            target, options_.value(QStringLiteral("status")), options_.value(QStringLiteral("status-message")));
    if (options_.contains(QStringLiteral("receive-next-event")))
        profiles->sendRecvNextEvent(target);
    if (!hasUri && !hasStatus)
        profiles->sendRaise(target, true);
    if (options_.contains(QStringLiteral("quit")))
        profiles->sendQuit(target);
    return true;
}

KivMain::Step KivMain::decideStartup()
{
    if (lastLang_.isEmpty())
        lastLang_ = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
    TranslationManager::instance()->loadTranslation(lastLang_);

    Step step = Step::Bail;
    const QString profileOption = options_.value(QStringLiteral("profile"));
    if (options_.contains(QStringLiteral("help"))) {
        KivCli().showUsageBox(78);
    } else if (options_.contains(QStringLiteral("version"))) {
        KivCli().showVersionBox();
    } else if (options_.contains(QStringLiteral("choose-profile"))) {
        step = Step::ChooseProfile;
    } else if (options_.contains(QStringLiteral("profile")) && isExistingProfile(profileOption)) {
        ProgramInfo::setActiveProfileName(profileOption);
        step = Step::SessionStart;
    } else if (autoOpen_ && !lastProfile_.isEmpty() && isExistingProfile(lastProfile_)) {
        ProgramInfo::setActiveProfileName(lastProfile_);
        step = Step::SessionStart;
    } else {
        const QStringList profiles = listProfiles();
        if (!lastProfile_.isEmpty() && !profiles.isEmpty()) {
            step = Step::ChooseProfile;
        } else if (profiles.size() == 1) {
            ProgramInfo::setActiveProfileName(profiles.first());
            step = Step::SessionStart;
        } else if (profiles.size() > 1) {
            step = Step::ChooseProfile;
        } else {
            const QString name = QStringLiteral("default");
            // Another first start may create it at the same moment: that counts as created.
            if (!isExistingProfile(name) && !createProfile(name) && !isExistingProfile(name)) {
                QMessageBox::critical(nullptr, tr("Error"), tr("There was an error creating the default profile."));
            } else {
                ProgramInfo::setActiveProfileName(name);
                lastProfile_ = name;
                autoOpen_ = true;
                step = Step::SessionStart;
            }
        }
    }
    schedule(step);
    return step;
}

void KivMain::schedule(Step step)
{
    switch (step) {
    case Step::Bail:
        QTimer::singleShot(0, this, &KivMain::bail);
        break;
    case Step::ChooseProfile:
        QTimer::singleShot(0, this, &KivMain::chooseProfile);
        break;
    case Step::SessionStart:
        QTimer::singleShot(0, this, &KivMain::sessionStart);
        break;
    }
}

void KivMain::chooseProfile()
{
    delete controller_;
    controller_ = nullptr;
    KivIconset::instance()->loadSystem();

    QString chosen;
    while (true) {
        TranslationManager *translations = TranslationManager::instance();
        ProfileOpenDlg dialog(lastProfile_, translations->availableTranslations(), translations->currentLanguage());
        dialog.setAutoOpen(autoOpen_);
        const int result = dialog.exec();
        autoOpen_ = dialog.autoOpen();
        if (result == ProfileOpenDlg::LanguageChosen) {
            lastLang_ = dialog.chosenLanguage();
            translations->loadTranslation(lastLang_);
            lastProfile_ = dialog.selectedProfile();
            storeHomeSettings();
            continue;
        }
        if (result != QDialog::Accepted)
            break;
        const QString name = dialog.selectedProfile();
        if (ActiveProfiles::instance()->claimProfile(name)) {
            chosen = name;
            break;
        }
        QMessageBox question(QMessageBox::Question, tr("Profile already in use"),
            tr("The \"%1\" profile is already in use.\nWould you like to activate that session now?").arg(name),
            QMessageBox::Cancel);
        QPushButton *activate = question.addButton(tr("Activate"), QMessageBox::AcceptRole);
        question.exec();
        if (question.clickedButton() == activate) {
            lastProfile_ = name;
            storeHomeSettings();
            ActiveProfiles::instance()->sendRaise(name, true);
            emit quit();
            return;
        }
    }

    if (chosen.isEmpty()) {
        emit quit();
        return;
    }
    lastProfile_ = chosen;
    storeHomeSettings();
    ProgramInfo::setActiveProfileName(chosen);
    sessionStart();
}

void KivMain::sessionStart()
{
    const QString profile = ProgramInfo::activeProfileName();
    ActiveProfiles *profiles = ActiveProfiles::instance();
    if (!profiles->claimProfile(profile)) {
        if (!profiles->sendRaise(profile, true))
            QMessageBox::critical(
                nullptr, tr("Error"), tr("Cannot open this profile - it is already running, but not responding"));
        emit quit();
        return;
    }

    KivOptions::reset();
    controller_ = new KivCon;
    // A request to end that comes while the profile starts (a signal read in a message
    // box's loop) is kept until the start is over: the controller is still being built.
    connect(controller_, &KivCon::quit, this, &KivMain::sessionQuit);
    starting_ = true;
    const bool started = controller_->init();
    starting_ = false;
    if (!started) {
        pendingQuit_ = -1;
        delete controller_;
        controller_ = nullptr;
        emit quit();
        return;
    }
    if (pendingQuit_ >= 0)
        sessionQuit(std::exchange(pendingQuit_, -1));
    // A later session of this process (after a change of profile) must not repeat them.
    if (options_.contains(QStringLiteral("uri")))
        emit profiles->openUriRequested(options_.take(QStringLiteral("uri")));
    if (options_.contains(QStringLiteral("status")) || options_.contains(QStringLiteral("status-message"))) {
        const QString status = options_.take(QStringLiteral("status"));
        const QString message = options_.take(QStringLiteral("status-message"));
        emit profiles->setStatusRequested(status, message);
    }
}

void KivMain::sessionQuit(int code)
{
    if (starting_) {
        pendingQuit_ = code;
        // A message box of the start (an old configuration found) would hold it.
        if (code == 0)
            dismissModalWindows();
        return;
    }
    if (code == 0)
        QTimer::singleShot(0, this, &KivMain::bail);
    else if (code == 1)
        QTimer::singleShot(0, this, &KivMain::chooseProfile);
}

void KivMain::bail()
{
    if (!controller_) {
        emit quit();
        return;
    }
    // Several ways out may ask at once (a signal, the desktop, the main window): one end.
    if (ending_)
        return;
    ending_ = true;
    // A question still open (the password of an account, say) is answered no.
    dismissModalWindows();
    // Every account logs off first; the controller goes once the last one is off.
    controller_->gracefulDeinit([this] { QTimer::singleShot(0, this, [this] { endSession(0); }); });
}

void KivMain::endSession(int attempt)
{
    if (!controller_)
        return;
    // A window opened while the accounts logged off has its loop on the stack: it is
    // closed, and the controller goes once that loop has returned.
    if (attempt < 50 && dismissModalWindow()) {
        QTimer::singleShot(0, this, [this, attempt] { endSession(attempt + 1); });
        return;
    }
    delete controller_;
    controller_ = nullptr;
    ending_ = false;
    qDebug("graceful deinit finished");
    emit quit();
}

void KivMain::finishSession()
{
    if (!controller_)
        return;
    // The application's event loop is over, yet the accounts still have to log off: the
    // end of the session runs in a loop of its own. The contact list gives up on a silent
    // server, so this ends.
    QEventLoop loop;
    connect(this, &KivMain::quit, &loop, &QEventLoop::quit);
    controller_->aboutToQuit();
    if (controller_)
        loop.exec();
}
