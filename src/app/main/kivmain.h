#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

class KivCon;

// The start-up object: remembers the last profile, language and automatic-open choice,
// decides from the command line which profile to open, hands it to a new controller and
// ends the session by quitting or by going back to the profile chooser.
class KivMain : public QObject {
    Q_OBJECT

public:
    enum class Step { Bail, ChooseProfile, SessionStart };

    explicit KivMain(const QMap<QString, QString> &options, QObject *parent = nullptr);
    ~KivMain() override;

    // True when the command line was for a running copy and went to it (or must be
    // dropped under "remote"): the program then ends at once.
    bool handOverToRunningInstance();
    // Picks the first step and schedules it on the event loop.
    Step decideStartup();
    void storeHomeSettings();

    // The home settings file ("kivrc" in the configuration folder).
    static QString homeSettingsFile();

    QString lastProfile() const { return lastProfile_; }
    QString lastLang() const { return lastLang_; }
    bool autoOpen() const { return autoOpen_; }
    KivCon *controller() const { return controller_; }
    QMap<QString, QString> options() const { return options_; }

signals:
    void quit();

public slots:
    void chooseProfile();
    void sessionStart();
    void sessionQuit(int code);
    void bail();

private:
    void schedule(Step step);
    // The application's event loop ended while a session runs.
    void finishSession();
    // The last step of the end: the controller goes, the program quits.
    void endSession(int attempt);

    QString lastProfile_;
    QString lastLang_;
    bool autoOpen_ = false;
    QMap<QString, QString> options_;
    KivCon *controller_ = nullptr;
    // The running session is on its way out.
    bool ending_ = false;
    // Inside the controller's init(), and the quit code it asked for meanwhile (-1: none).
    bool starting_ = false;
    int pendingQuit_ = -1;
};
