/*
 * Declares the logging and file watching helpers. A message handed to the one Logger is meant for
 * the registered AbstractLogDevice objects, each identified by its name. DirWatch and FileWatch
 * each follow one path and emit changed without saying what changed, so the receiver has to look
 * for itself.
 */
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace QCA {

class AbstractLogDevice : public QObject {
    Q_OBJECT
public:
    QString name() const;
    // Both log methods have a default body, so a device overrides just the kind of message it
    // handles.
    virtual void logTextMessage(const QString &message, int severity);
    virtual void logBinaryMessage(const QByteArray &blob, int severity);

protected:
    explicit AbstractLogDevice(const QString &name, QObject *parent = nullptr);
    ~AbstractLogDevice() override;

private:
    QString m_name;
};

// The library's log. Callers check level() before building a message, so text that
// nobody will read is never made.
class Logger : public QObject {
    Q_OBJECT
public:
    // Smaller numbers are more severe. At the default level Notice (6), a caller that tests
    // severity <= level() builds a Warning (5) and skips a Debug message (8).
    enum Severity {
        Quiet = 0,
        Emergency = 1,
        Alert = 2,
        Critical = 3,
        Error = 4,
        Warning = 5,
        Notice = 6,
        Information = 7,
        Debug = 8
    };

    Severity level() const { return m_level; }
    void setLevel(Severity level);
    void logTextMessage(const QString &message, Severity severity = Information);
    void logBinaryMessage(const QByteArray &blob, Severity severity = Information);
    void registerLogDevice(AbstractLogDevice *logger);
    void unregisterLogDevice(const QString &loggerName);
    QStringList currentLogDevices() const;

private:
    // With a private constructor and destructor, this friend function is the way to obtain the
    // logger.
    friend Logger *logger();
    Logger();
    ~Logger() override;

    QList<AbstractLogDevice *> m_devices;
    Severity m_level = Notice;
};

Logger *logger();

// Reports changes to the entries of a directory.
class DirWatch : public QObject {
    Q_OBJECT
public:
    explicit DirWatch(const QString &dir = QString(), QObject *parent = nullptr);
    ~DirWatch() override;

    QString dirName() const;
    void setDirName(const QString &dir);

Q_SIGNALS:
    void changed();

private:
    class Private;
    Private *d;
};

// Reports changes of one file, including its creation and removal.
class FileWatch : public QObject {
    Q_OBJECT
public:
    explicit FileWatch(const QString &file = QString(), QObject *parent = nullptr);
    ~FileWatch() override;

    QString fileName() const;
    void setFileName(const QString &file);

Q_SIGNALS:
    void changed();

private:
    class Private;
    Private *d;
};

} // namespace QCA
