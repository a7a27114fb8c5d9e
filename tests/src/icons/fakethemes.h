#pragma once

#include "kivthemeprovider.h"
#include "theme.h"
#include "theme_p.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <functional>

namespace KivoraTest {

// How a fake theme answers an asynchronous load.
enum class FakeAnswer {
    AtOnce, // the completion runs before load returns
    Later, // from the event loop
    Held, // when the test calls answerHeld()
    NotStarted, // load returns false
};

struct FakeThemeSpec {
    QString name;
    QString version;
    QString description;
    QString creation;
    QString homeUrl;
    QStringList authors;
    QStringList styles;
    QString style;
    bool loads = true;
    bool hasPreview = false;
    FakeAnswer answer = FakeAnswer::AtOnce;
    // Runs inside a threaded (synchronous) load, on the pool thread.
    std::function<void()> duringThreadedLoad;
};

class FakeThemePrivate : public ThemePrivate {
public:
    FakeThemePrivate(KivThemeProvider *provider, const QString &id, const FakeThemeSpec &spec);

    bool exists() override { return !filePath.isEmpty(); }
    bool load(const QString &style, std::function<void(bool)> loadCallback) override;
    bool load(const QString &style) override;
    bool hasPreview() const override { return spec.hasPreview; }

    FakeThemeSpec spec;
    std::function<void(bool)> held;
};

// A provider of made-up themes; what it answers is set by the test.
class FakeThemeProvider : public KivThemeProvider {
    Q_OBJECT

public:
    FakeThemeProvider(const QByteArray &type, QObject *controller = nullptr);

    const char *type() const override { return typeName.constData(); }
    Theme theme(const QString &id) override;
    QStringList themeIds() const override { return ids; }
    LoadRestult loadCurrent() override;
    void unloadCurrent() override;
    void cancelCurrentLoading() override { ++cancelCount; }
    Theme current() const override { return currentTheme; }
    void setCurrentTheme(const QString &id, const QString &style) override;
    bool threadedLoading() const override { return threaded; }
    QString displayName() const override { return QString::fromLatin1(typeName); }
    QString description() const override { return QString(); }

    void addTheme(const QString &id, const FakeThemeSpec &spec);
    // Runs every held completion, once.
    void answerHeld(bool success);

    QByteArray typeName;
    QStringList ids;
    QHash<QString, FakeThemeSpec> specs;
    bool threaded = false;
    LoadRestult loadResult = LoadSuccess;
    Theme currentTheme;
    // Every theme made on the GUI thread, so held answers can be run.
    QList<QExplicitlySharedDataPointer<FakeThemePrivate>> made;
    int loadCount = 0;
    int cancelCount = 0;
    int unloadCount = 0;
    QString chosenId;
    QString chosenStyle;
};

} // namespace KivoraTest
